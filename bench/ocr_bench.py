#!/usr/bin/env python3
"""Searchable scans: tessaly printing to a printer with OCR on, beside ocrmypdf, in one run on this machine.

On generated 300-dpi scans (bench/make_scans.py: two columns of known text, noise, slight skew) it measures
  - word recall: the share of the ground truth's words found, in order (longest common subsequence), in the
    text a reader extracts: `mutool draw -F txt` from tessaly's XPS, `pdftotext` from ocrmypdf's PDF;
  - pages per second: median wall time of REPEATS whole runs (tessaly over all pages into one document;
    ocrmypdf over the same pages as one PDF made by img2pdf beforehand, not timed), and peak memory;
  - that nothing visible changes: every page rendered by both XPS readers at 96 dpi, with the text layer and
    without (the same pages on a printer without OCR), differs in no pixel; and the pages validate against
    the XPS schemas.
Prints a Markdown report. Not a test and not part of CI.

    bench/ocr_bench.py [path/to/build]       (default: build/release)
    PAGES=20 REPEATS=5 bench/ocr_bench.py
Needs ocrmypdf, img2pdf, poppler-utils, mupdf-tools, libgxps-utils, libxml2-utils, imagemagick, unzip.
"""
import glob
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(ROOT, "build", "release")
PAGES = int(os.environ.get("PAGES", "10"))
REPEATS = int(os.environ.get("REPEATS", "3"))
OUT = os.path.join(ROOT, "bench", "out", "ocr")
SCANS = os.path.join(OUT, "scans")
PRINTER = "Searchable"


def die(message):
    print("ocr_bench: " + message, file=sys.stderr)
    sys.exit(2)


def run(argv, env=None, ok=(0,)):
    result = subprocess.run(argv, env=env, capture_output=True, text=True)
    if result.returncode not in ok:
        die("%s failed (%d): %s" % (" ".join(argv[:3]), result.returncode, result.stderr.strip()[-500:]))
    return result


def timed(argv, env=None, ok=(0,)):
    """Wall seconds and peak resident kilobytes of one whole run."""
    start = time.monotonic()
    result = run(["/usr/bin/time", "-f", "%M"] + argv, env=env, ok=ok)
    seconds = time.monotonic() - start
    return seconds, int(result.stderr.strip().splitlines()[-1])


def words(text):
    return [w for w in (re.sub(r"[^0-9a-z]", "", w.lower()) for w in text.split()) if w]


def recall(truth, found):
    """Words of truth found in order in found: the longest common subsequence over len(truth)."""
    previous = [0] * (len(found) + 1)
    for t in truth:
        current = [0]
        for j, f in enumerate(found):
            current.append(previous[j] + 1 if t == f else max(previous[j + 1], current[j]))
        previous = current
    return previous[-1] / len(truth) if truth else 1.0


def main():
    tessaly = os.path.join(BUILD, "tessaly")
    admin = os.path.join(BUILD, "tessaly-spooler")
    for tool in (tessaly, admin):
        if not os.access(tool, os.X_OK):
            die("no %s (build it first)" % tool)
    for tool in ("ocrmypdf", "img2pdf", "pdftotext", "pdfseparate", "mutool", "xpstopng", "xmllint", "compare", "unzip"):
        if shutil.which(tool) is None:
            die("missing %s (apt-get install ocrmypdf img2pdf poppler-utils mupdf-tools libgxps-utils "
                "libxml2-utils imagemagick unzip)" % tool)
    run([sys.executable, os.path.join(ROOT, "bench", "make_scans.py"), SCANS, str(PAGES)])
    scans = sorted(glob.glob(os.path.join(SCANS, "scan-*.png")))[:PAGES]
    truths = [words(open(s[:-4] + ".txt").read()) for s in scans]
    work = tempfile.mkdtemp(prefix="ocr-bench-", dir=OUT)
    env = dict(os.environ, TESSALY_HOME=os.path.join(work, "home"))
    run([admin, "start"], env=env)
    run([admin, "add-printer", PRINTER, "--ocr", "eng"], env=env)
    run([admin, "add-printer", "Plain"], env=env)
    listing = os.path.join(work, "inputs.txt")
    with open(listing, "w") as f:
        f.write("\n".join(scans) + "\n")

    # tessaly, with and without the text layer; the first run of each also starts nothing new (spooler up).
    xps = os.path.join(work, "searchable.xps")
    plain = os.path.join(work, "plain.xps")
    # tessaly's exit code is the last file's result: 1 when it was converted.
    run([tessaly, "-printer", "Plain", listing, plain], env=env, ok=(1,))
    ours = [timed([tessaly, "-printer", PRINTER, listing, xps], env=env, ok=(1,)) for _ in range(REPEATS)]

    # ocrmypdf over the same pages, as one PDF; its fastest output (no PDF/A conversion, no optimisation).
    pdf_in = os.path.join(work, "scans.pdf")
    pdf_out = os.path.join(work, "ocrmypdf.pdf")
    run(["img2pdf", "-o", pdf_in] + scans)
    theirs = [timed(["ocrmypdf", "--quiet", "--output-type", "pdf", "--optimize", "0", pdf_in, pdf_out])
              for _ in range(REPEATS)]

    ours_recall, theirs_recall, differing, problems = [], [], [], []
    for n, truth in enumerate(truths, start=1):
        text = run(["mutool", "draw", "-F", "txt", "-o", "-", xps, str(n)]).stdout
        ours_recall.append(recall(truth, words(text)))
        page_pdf = os.path.join(work, "page.pdf")
        run(["pdfseparate", "-f", str(n), "-l", str(n), pdf_out, page_pdf])
        theirs_recall.append(recall(truth, words(run(["pdftotext", page_pdf, "-"]).stdout)))
        for reader in ("mutool", "xpstopng"):
            pictures = []
            for name, package in (("with", xps), ("without", plain)):
                png = os.path.join(work, "%s-%s-%d.png" % (reader, name, n))
                if reader == "mutool":
                    run(["mutool", "draw", "-r", "96", "-o", png, package, str(n)])
                else:
                    # xpstopng names its picture PREFIX-N.png, N padded to the width of the page count.
                    run(["xpstopng", "-r", "96", "-f", str(n), "-l", str(n), package, png[:-4]])
                    made = glob.glob(png[:-4] + "-*.png")
                    if len(made) != 1:
                        die("xpstopng made no picture of page %d" % n)
                    os.replace(made[0], png)
                pictures.append(png)
            diff = subprocess.run(["compare", "-metric", "AE", pictures[0], pictures[1], "null:"],
                                  capture_output=True, text=True)
            if diff.returncode != 0 or diff.stderr.strip() != "0":
                differing.append("page %d (%s: %s)" % (n, reader, diff.stderr.strip()))
    parts = os.path.join(work, "parts")
    run(["unzip", "-q", "-o", xps, "-d", parts])
    pages = sorted(glob.glob(os.path.join(parts, "Documents", "1", "Pages", "*.fpage")))
    schema = subprocess.run(["xmllint", "--noout", "--nonet", "--schema",
                             os.path.join(ROOT, "tests", "data", "xps-schemas", "fixedpage.xsd")] + pages,
                            capture_output=True, text=True)
    if schema.returncode != 0:
        problems.append(schema.stderr.strip()[-500:])

    def summary(runs):
        seconds = statistics.median(r[0] for r in runs)
        return seconds, len(scans) / seconds, max(r[1] for r in runs) / 1024

    o_sec, o_pps, o_mem = summary(ours)
    t_sec, t_pps, t_mem = summary(theirs)
    o_rec = 100 * statistics.mean(ours_recall)
    t_rec = 100 * statistics.mean(theirs_recall)
    cpu = subprocess.run(["nproc"], capture_output=True, text=True).stdout.strip()
    print("## Searchable scans: %d generated A4 pages at 300 dpi, %s cores, median of %d runs\n" % (len(scans), cpu, REPEATS))
    print("| tool | word recall, in order | lowest page | median wall s | pages/s | peak memory MiB |")
    print("|---|---:|---:|---:|---:|---:|")
    print("| tessaly, printer with OCR (`mutool draw -F txt`) | %.2f %% | %.2f %% | %.2f | %.3f | %.0f |"
          % (o_rec, 100 * min(ours_recall), o_sec, o_pps, o_mem))
    print("| ocrmypdf --output-type pdf (`pdftotext`) | %.2f %% | %.2f %% | %.2f | %.3f | %.0f |"
          % (t_rec, 100 * min(theirs_recall), t_sec, t_pps, t_mem))
    print("\ntessaly / ocrmypdf: recall %+.2f points, pages/s x%.2f" % (o_rec - t_rec, o_pps / t_pps))
    print("Pages that render differently with the text layer (both readers, 96 dpi): %s"
          % (", ".join(differing) if differing else "none"))
    print("Schema problems: %s" % ("; ".join(problems) if problems else "none"))
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
