#!/usr/bin/env python3
"""Generated scans for the OCR benchmark: A4 pages at 300 dpi with a known text in two columns, rendered by
ImageMagick in Liberation Serif, then given what a scanner adds (a slight skew and noise) and stored as 8-bit
grey PNG stating 300 dpi. Beside each page, its ground truth: the words in reading order (the left column,
then the right one), one line of text per column.

    bench/make_scans.py OUT_DIR [PAGES]      (default 10 pages)
"""
import os
import random
import subprocess
import sys

WORDS = (
    "the of and to in is that for it as was with be by on not he this are or his from at which but have an they "
    "you were her she there been one all we their has would when if so no will more other its some what into time "
    "only could new them man these two may first then do any like my now over such our even most made after also "
    "did many before must through back years where much your way well down should because each just those people "
    "how too little state good very make world still own see men work long get here between both life being under "
    "never day same another know while last might us great old year off come since against go came right used take "
    "three printer document paper scanner archive search window column letter answer number account morning "
    "question history company evening station harbour village garden market council river bridge kitchen summer "
    "winter budget engine signal silver marble orange yellow purple monday friday between against measure picture"
).split()

WIDTH, HEIGHT, DPI = 2480, 3508, 300
MARGIN, GUTTER = 180, 100
CHARS_PER_LINE = 44  # of 11-point Liberation Serif in a column's width
LINE_PITCH = 56      # pixels from baseline to baseline: 11 points with 1.2 line spacing at 300 dpi


def wrap(text, width):
    lines, line = [], ""
    for word in text.split():
        if line and len(line) + 1 + len(word) > width:
            lines.append(line)
            line = word
        else:
            line = word if not line else line + " " + word
    if line:
        lines.append(line)
    return lines


def column_text(rng, words):
    chosen = [rng.choice(WORDS) for _ in range(words)]
    # Sentences: a capital after each full stop, as a page of prose has.
    out, start = [], True
    for i, w in enumerate(chosen):
        out.append(w.capitalize() if start else w)
        start = rng.random() < 0.08
        if start:
            out[-1] += "."
    return " ".join(out)


def main():
    out = sys.argv[1]
    pages = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    os.makedirs(out, exist_ok=True)
    rng = random.Random(20261217)
    col_width = (WIDTH - 2 * MARGIN - GUTTER) // 2
    for page in range(1, pages + 1):
        name = os.path.join(out, "scan-%03d" % page)
        if os.path.exists(name + ".png") and os.path.exists(name + ".txt"):
            continue
        columns = [column_text(rng, 330), column_text(rng, 330)]
        # ImageMagick 6 cannot wrap a long caption (it measures it as one line first, past its width limit),
        # so the lines are broken here and drawn by a vector-graphics script.
        mvg = ["viewbox 0 0 %d %d" % (WIDTH, HEIGHT), "fill white", "rectangle 0,0 %d,%d" % (WIDTH, HEIGHT),
               "fill black", "font-family 'Liberation Serif'", "font-size %.1f" % (11 * DPI / 72.0)]
        for i, text in enumerate(columns):
            x = MARGIN + i * (col_width + GUTTER)
            for n, line in enumerate(wrap(text, CHARS_PER_LINE)):
                mvg.append("text %d,%d '%s'" % (x, MARGIN + 46 + n * LINE_PITCH, line))
        with open(name + ".mvg", "w") as f:
            f.write("\n".join(mvg) + "\n")
        angle = rng.uniform(-0.8, 0.8)
        subprocess.run(
            ["convert", "-size", "%dx%d" % (WIDTH, HEIGHT), "mvg:" + name + ".mvg",
             "-background", "white", "-rotate", "%.2f" % angle, "-gravity", "center",
             "-crop", "%dx%d+0+0" % (WIDTH, HEIGHT), "+repage",
             "-attenuate", "0.25", "+noise", "Gaussian", "-colorspace", "Gray", "-depth", "8",
             "-density", str(DPI), "-units", "PixelsPerInch", name + ".png"],
            check=True)
        os.remove(name + ".mvg")
        with open(name + ".txt", "w") as f:
            f.write(columns[0] + "\n" + columns[1] + "\n")


if __name__ == "__main__":
    main()
