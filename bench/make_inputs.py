#!/usr/bin/env python3
"""Makes the input sets of the peer benchmark (bench/compare_peers.sh), once, into a corpus folder.

    bench/make_inputs.py CORPUS [SET ...]      sets: jpeg g4 png lzw big huge small memory (default: all)

The pages look like what users convert: photographs with fine detail and grain, scanned text, charts. Flat
gradients would flatter every tool (they compress to almost nothing), so none are used. Every page differs
from every other, so no tool can share one image between pages. Generation stays cheap on two cores: the
expensive pictures (plasma, text rendering) are made a few times and each page is derived from them by cheap
changes (rolls, crops, a few shapes, a different choice of text lines).

Each set has a folder of its name in CORPUS, but for the memory set's page-counts. A set is made in a
temporary folder and renamed into place when complete, so an interrupted run never leaves a half set that a
later run would take as done; delete a set's folder to make it again.
Needs python3, ImageMagick's convert and libtiff's ppm2tiff and tiffcp (all from scripts/setup).
"""

import concurrent.futures
import os
import random
import shutil
import struct
import subprocess
import sys
import textwrap
import zlib

CONVERT = "/usr/bin/convert"  # ImageMagick itself, not a wrapper that may come earlier on PATH
FONT_DIRS = ["/usr/share/fonts/truetype/liberation2", "/usr/share/fonts/truetype/dejavu"]
A4_300DPI = (2480, 3508)
A4_200DPI = (1654, 2339)
A4_150DPI = (1240, 1754)
WORKERS = os.cpu_count() or 1

WORDS = """the of and to in is that for it as was with be by on not this are or from at which but have an
they were there been one all their has would when if so no will more its about other into some could them
what then only than time these may first any like now such new over also after most years made many state
where before through back much well people good work part report page number survey data results figure
table section method sample value river north south water field house street market council church school
during between within against under around among toward measured recorded observed reported""".split()


def font(*names):
    """The first of the named font files found in FONT_DIRS."""
    for name in names:
        for folder in FONT_DIRS:
            path = os.path.join(folder, name)
            if os.path.exists(path):
                return path
    raise SystemExit(f"make_inputs: none of the fonts {', '.join(names)} found (run scripts/setup)")


def serif_font():
    return font("LiberationSerif-Regular.ttf", "DejaVuSerif.ttf")


def sans_font():
    return font("LiberationSans-Regular.ttf", "DejaVuSans.ttf")


def run(*args, **kwargs):
    # One thread per ImageMagick process: the pages are already made in parallel.
    env = dict(os.environ, MAGICK_THREAD_LIMIT="1")
    return subprocess.run([str(a) for a in args], check=True, env=env, **kwargs)


def in_parallel(function, items):
    with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
        for _ in pool.map(function, items):
            pass  # pool.map re-raises a worker's failure here


def random_shapes(rng, width, height, count):
    """ImageMagick draw primitives with sharp edges: the hard contrast edges photographs have and plasma lacks."""
    shapes = []
    for _ in range(count):
        colour = f"rgba({rng.randrange(256)},{rng.randrange(256)},{rng.randrange(256)},{rng.uniform(0.4, 1):.2f})"
        x, y = rng.randrange(width), rng.randrange(height)
        kind = rng.randrange(3)
        if kind == 0:
            shapes += ["-fill", colour, "-stroke", "none", "-draw",
                       f"rectangle {x},{y} {x + rng.randrange(20, 400)},{y + rng.randrange(20, 400)}"]
        elif kind == 1:
            shapes += ["-fill", colour, "-stroke", "none", "-draw",
                       f"circle {x},{y} {x + rng.randrange(10, 200)},{y}"]
        else:
            shapes += ["-fill", "none", "-stroke", colour, "-strokewidth", str(rng.randrange(1, 6)), "-draw",
                       f"line {x},{y} {rng.randrange(width)},{rng.randrange(height)}"]
    return shapes + ["-stroke", "none"]


def make_photo_bases(folder, count):
    """A few photographic pictures a bit larger than an A4 page at 300 dpi: plasma for large-scale colour,
    sharp shapes for edges, Gaussian noise for the grain of a camera sensor. Kept as ImageMagick's memory
    mapped cache so that deriving a page does not decode a picture again."""
    width, height = 2600, 3700

    def make(seed):
        rng = random.Random(seed)
        run(CONVERT, "-seed", seed, "-size", f"{width // 2}x{height // 2}", "plasma:fractal",
            "-resize", f"{width}x{height}!", *random_shapes(rng, width, height, 60),
            "-attenuate", "0.45", "+noise", "Gaussian", os.path.join(folder, f"base{seed}.mpc"))

    in_parallel(make, range(count))
    return [os.path.join(folder, f"base{seed}.mpc") for seed in range(count)], (width, height)


def derived_photo(bases, size, page, extent):
    """Arguments that cut page number `page` out of one of the bases: a page-dependent roll, mirrored on odd
    pages, with a few shapes of its own."""
    rng = random.Random(1000 + page)
    width, height = size
    args = [bases[page % len(bases)], "-roll", f"+{rng.randrange(width)}+{rng.randrange(height)}",
            "-crop", f"{extent[0]}x{extent[1]}+0+0", "+repage"]
    if page % 2:
        args.append("-flop")
    return args + random_shapes(rng, extent[0], extent[1], 6)


def make_jpeg_pages(folder, scratch, numbers):
    """Photographic A4 pages at 300 dpi, JPEG quality 85 (about 1.9 MB each), as a camera or a photo scan
    gives them: folder/page001.jpg, ... for the given page numbers."""
    bases, size = make_photo_bases(scratch, 3)

    def page(number):
        run(CONVERT, *derived_photo(bases, size, number, A4_300DPI), "-quality", "85",
            "-density", "300", "-units", "PixelsPerInch", os.path.join(folder, f"page{number:03}.jpg"))

    in_parallel(page, numbers)


def make_jpeg(folder, scratch):
    make_jpeg_pages(folder, scratch, range(1, 101))


def make_lzw(folder, scratch):
    """20 photographic A4 pages at 150 dpi in one LZW TIFF with horizontal differencing, as image editors
    and scanners write colour TIFFs."""
    bases, size = make_photo_bases(scratch, 2)

    def page(number):
        run(CONVERT, *derived_photo(bases, size, number, A4_150DPI), "-alpha", "off", "-depth", "8",
            "-density", "150", "-units", "PixelsPerInch", "-compress", "LZW", "-define", "tiff:predictor=2",
            os.path.join(scratch, f"page{number:02}.tif"))

    in_parallel(page, range(1, 21))
    run("tiffcp", "-c", "lzw:2", *[os.path.join(scratch, f"page{n:02}.tif") for n in range(1, 21)],
        os.path.join(folder, "colour.tif"))


# Scanned text. ImageMagick renders sheets of text lines with the look of a scan (soft edges, then
# thresholded with noise, so strokes are ragged); every page is then put together from lines of those sheets
# in its own order, with its own specks of dust, as 1-bit rows. That keeps 100 pages cheap while every page
# is different text.
LINE_PITCH = 53  # rows per text line: 11 pt at 300 dpi with normal leading
LINES_PER_SHEET = 64
TEXT_LEFT = 220


def text_lines(rng, count):
    """`count` lines of running text wrapped to a column; about one in six ends a paragraph (short line)."""
    lines = []
    while len(lines) < count:
        words = " ".join(rng.choice(WORDS) for _ in range(rng.randrange(40, 160)))
        paragraph = textwrap.wrap(words.capitalize() + ".", 92)
        lines += [(text, index == len(paragraph) - 1) for index, text in enumerate(paragraph)]
    return lines[:count]


def render_text_sheet(path, lines, seed):
    args = [CONVERT, "-seed", seed, "-size", f"{A4_300DPI[0]}x{LINES_PER_SHEET * LINE_PITCH}", "xc:white",
            "-font", serif_font(), "-density", "300", "-pointsize", "11", "-fill", "black"]
    for row, (text, _) in enumerate(lines):
        args += ["-annotate", f"+{TEXT_LEFT}+{row * LINE_PITCH + 40}", text]
    args += ["-blur", "0x0.7", "-attenuate", "0.6", "+noise", "Gaussian", "-threshold", "60%", "pbm:" + path]
    run(*args)


def read_pbm(path):
    with open(path, "rb") as file:
        data = file.read()
    fields = data.split(maxsplit=3)  # P4, width, height, raster
    width, height = int(fields[1]), int(fields[2])
    stride = (width + 7) // 8
    raster = fields[3]
    return width, [raster[row * stride:(row + 1) * stride] for row in range(height)]


def compose_text_page(rng, sheet_lines, width, height):
    """One page of paragraphs made of whole text lines (each LINE_PITCH rows) taken from the sheets."""
    stride = (width + 7) // 8
    blank = bytes(stride)
    full = [lines for lines, last in sheet_lines if not last]
    last = [lines for lines, is_last in sheet_lines if is_last]
    rows = [blank] * (rng.randrange(240, 320))
    while True:
        paragraph = rng.randrange(3, 12)
        if len(rows) + (paragraph + 2) * LINE_PITCH > height - 250:
            break
        for _ in range(paragraph):
            rows += rng.choice(full)
        rows += rng.choice(last) + [blank] * LINE_PITCH
    rows += [blank] * (height - len(rows))
    page = bytearray(b"".join(rows[:height]))
    for _ in range(rng.randrange(100, 400)):  # dust and speckle: small black dots anywhere
        row, column = rng.randrange(height - 2), rng.randrange(stride)
        bits = rng.choice([0x18, 0x10, 0x30, 0x3C])
        page[row * stride + column] |= bits
        page[(row + 1) * stride + column] |= bits
    return bytes(page)


def make_text_pages(scratch, pages):
    """`pages` single-page G4 TIFFs of scanned text in scratch (page001.tif, ...); the same calls give the
    same pages."""
    rng = random.Random(4)
    sheets = [text_lines(random.Random(number), LINES_PER_SHEET) for number in range(6)]

    def sheet(number):
        render_text_sheet(os.path.join(scratch, f"sheet{number}.pbm"), sheets[number], number)

    in_parallel(sheet, range(len(sheets)))
    sheet_lines = []
    for number, lines in enumerate(sheets):
        width, rows = read_pbm(os.path.join(scratch, f"sheet{number}.pbm"))
        for index, (_, is_last) in enumerate(lines):
            sheet_lines.append((rows[index * LINE_PITCH:(index + 1) * LINE_PITCH], is_last))

    height = A4_300DPI[1]
    for number in range(1, pages + 1):
        path = os.path.join(scratch, f"page{number:03}")
        with open(path + ".pbm", "wb") as file:
            file.write(b"P4\n%d %d\n" % (width, height) + compose_text_page(rng, sheet_lines, width, height))

    def encode(number):
        # One strip per page, as scanners write G4 pages.
        path = os.path.join(scratch, f"page{number:03}")
        run("ppm2tiff", "-c", "g4", "-R", "300", "-r", str(height), path + ".pbm", path + ".tif")

    in_parallel(encode, range(1, pages + 1))
    return [os.path.join(scratch, f"page{n:03}.tif") for n in range(1, pages + 1)]


def make_g4(folder, scratch):
    run("tiffcp", "-c", "g4", *make_text_pages(scratch, 100), os.path.join(folder, "book.tif"))


def chart_page(rng, number):
    """ImageMagick draw arguments for a report page: a title, a bar chart and a line chart with grid lines,
    axis labels and legends, and a caption."""
    width, height = A4_200DPI
    palette = ["#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b"]
    args = ["-font", sans_font(), "-density", "200", "-fill", "black", "-pointsize", "16",
            "-annotate", "+150+170", f"Quarterly report {2000 + number}: figures {number}.1 and {number}.2"]

    def axes(top, bottom, left, right, maximum):
        out = ["-stroke", "#d0d0d0", "-strokewidth", "1"]
        for step in range(6):
            y = bottom - (bottom - top) * step // 5
            out += ["-draw", f"line {left},{y} {right},{y}"]
        out += ["-stroke", "black", "-strokewidth", "3", "-draw", f"line {left},{top} {left},{bottom}",
                "-draw", f"line {left},{bottom} {right},{bottom}", "-stroke", "none", "-pointsize", "8"]
        for step in range(6):
            y = bottom - (bottom - top) * step // 5
            out += ["-annotate", f"+{left - 110}+{y + 10}", f"{maximum * step // 5:,}"]
        return out

    # Bar chart: three series over eight categories.
    top, bottom, left, right = 300, 1050, 260, 1500
    series = len(palette) // 2
    categories = 8
    maximum = rng.choice([100, 250, 500, 1000, 5000])
    args += axes(top, bottom, left, right, maximum)
    slot = (right - left) // categories
    bar = (slot - 30) // series
    for category in range(categories):
        for index in range(series):
            value = rng.uniform(0.1, 1.0)
            x = left + 15 + category * slot + index * bar
            args += ["-fill", palette[index], "-draw",
                     f"rectangle {x},{bottom - int(value * (bottom - top))} {x + bar - 4},{bottom - 2}"]
        args += ["-fill", "black", "-annotate", f"+{left + category * slot + 20}+{bottom + 45}",
                 f"Q{category % 4 + 1} {2000 + number + category // 4}"]
    for index in range(series):
        args += ["-fill", palette[index], "-draw", f"rectangle {left + 40 + index * 330},1130 "
                 f"{left + 80 + index * 330},1160", "-fill", "black", "-annotate",
                 f"+{left + 95 + index * 330}+1158", f"Region {chr(65 + index)}"]

    # Line chart: three series over 24 months, with markers.
    top, bottom = 1300, 1950
    args += axes(top, bottom, left, right, maximum)
    for index in range(series, len(palette)):
        value = rng.uniform(0.2, 0.8)
        points = []
        for month in range(24):
            value = min(0.98, max(0.02, value + rng.uniform(-0.12, 0.12)))
            points.append((left + 20 + month * (right - left - 40) // 23, bottom - int(value * (bottom - top))))
        args += ["-fill", "none", "-stroke", palette[index], "-strokewidth", "4"]
        for (x0, y0), (x1, y1) in zip(points, points[1:]):
            args += ["-draw", f"line {x0},{y0} {x1},{y1}"]
        args += ["-stroke", "none", "-fill", palette[index]]
        for x, y in points:
            args += ["-draw", f"circle {x},{y} {x + 7},{y}"]
        args += ["-draw", f"rectangle {left + 40 + (index - series) * 330},2030 "
                 f"{left + 80 + (index - series) * 330},2060", "-fill", "black", "-annotate",
                 f"+{left + 95 + (index - series) * 330}+2058", f"Series {index - series + 1}"]
    for month in range(0, 24, 3):
        args += ["-annotate", f"+{left + month * (right - left - 40) // 23}+{bottom + 45}", f"M{month + 1}"]
    caption = " ".join(rng.choice(WORDS) for _ in range(40)).capitalize() + "."
    args += ["-pointsize", "9", "-annotate", "+150+2180", "\n".join(textwrap.wrap(caption, 110))]
    return args


def make_png(folder, scratch):
    """50 A4 chart pages at 200 dpi as palette PNGs (no dithering, as chart exports are)."""
    def page(number):
        rng = random.Random(50 + number)
        run(CONVERT, "-size", f"{A4_200DPI[0]}x{A4_200DPI[1]}", "xc:white", *chart_page(rng, number),
            "+dither", "-colors", "256", "-density", "200", "-units", "PixelsPerInch",
            "PNG8:" + os.path.join(folder, f"chart{number:02}.png"))

    in_parallel(page, range(1, 51))


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def write_png(path, width, height, rows, pixels_per_inch=None, icc=None):
    """An 8-bit RGB PNG from an iterable of rows of raw RGB bytes; filter type None, zlib's default level;
    with an ICC profile when given."""
    with open(path, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n")
        file.write(png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        if icc:
            file.write(png_chunk(b"iCCP", b"sRGB\x00\x00" + zlib.compress(icc)))
        if pixels_per_inch:
            per_metre = round(pixels_per_inch / 0.0254)
            file.write(png_chunk(b"pHYs", struct.pack(">IIB", per_metre, per_metre, 1)))
        compressor = zlib.compressobj(6)
        pending = []
        for row in rows:
            pending.append(compressor.compress(b"\x00" + row))
            if sum(map(len, pending)) > 1 << 20:
                file.write(png_chunk(b"IDAT", b"".join(pending)))
                pending = []
        pending.append(compressor.flush())
        file.write(png_chunk(b"IDAT", b"".join(pending)))
        file.write(png_chunk(b"IEND", b""))


def make_big(folder, scratch):
    """One 10000 x 10000 photographic RGB PNG at 300 dpi (see big_rows)."""
    side, rows = big_rows(scratch)
    write_png(os.path.join(folder, "big.png"), side, side, rows(), 300)


def big_rows(scratch):
    """The rows of the big set's picture: 10000 x 10000 photographic RGB, tiled from four different 2500 x 2500
    cuts of a photographic base so that no row repeats within the reach of the compressor (which would
    flatter it)."""
    bases, size = make_photo_bases(scratch, 1)
    tile = 2500
    tiles = []
    for number in range(4):
        raw = run(CONVERT, *derived_photo(bases, size, number, (tile, tile)), "-depth", "8", "rgb:-",
                  stdout=subprocess.PIPE).stdout
        tiles.append([raw[row * tile * 3:(row + 1) * tile * 3] for row in range(tile)])

    def rows():
        for tile_row in range(4):
            for row in range(tile):
                yield b"".join(tiles[(tile_row + column) % 4][row] for column in range(4))

    return 4 * tile, rows


SRGB_PROFILES = ("/usr/share/color/icc/ghostscript/srgb.icc", "/usr/share/color/icc/sRGB.icc")


def make_huge(folder, scratch):
    """The big set's picture as image editors and converters write it: a PNG with an embedded sRGB ICC profile
    (Ghostscript's, as Ghostscript and ImageMagick embed it), and a 10000 x 10000 LZW TIFF with horizontal
    differencing, 16 rows a strip; plus 70,000 small different bilevel pages in one TIFF, for memory that
    stays flat in the page count."""
    side, rows = big_rows(scratch)
    profile = next((path for path in SRGB_PROFILES if os.path.exists(path)), None)
    if profile is None:
        raise SystemExit("make_inputs: no sRGB ICC profile found (install ghostscript or icc-profiles-free)")
    with open(profile, "rb") as file:
        icc = file.read()
    write_png(os.path.join(folder, "icc.png"), side, side, rows(), 300, icc)
    raw = os.path.join(scratch, "big.ppm")
    with open(raw, "wb") as file:
        file.write(b"P6\n%d %d\n255\n" % (side, side))
        for row in rows():
            file.write(row)
    run("ppm2tiff", "-c", "lzw:2", "-r", "16", "-R", "300", raw, os.path.join(folder, "lzw.tif"))
    os.remove(raw)
    write_bilevel_book(os.path.join(folder, "pages70000.tif"), 70000)


def write_bilevel_book(path, pages):
    """A little-endian TIFF of `pages` uncompressed 1-bit 64 x 64 pages at 300 dpi, each different (its page
    number in its bits), so no page can share another's image."""
    side, row_bytes = 64, 8
    entries = 10
    ifd_size = 2 + 12 * entries + 4
    page_size = ifd_size + 16 + row_bytes * side  # directory, two rationals, pixels
    with open(path, "wb") as file:
        file.write(b"II*\x00" + struct.pack("<I", 8))
        for number in range(pages):
            start = 8 + number * page_size
            resolution = start + ifd_size
            pixels = resolution + 16
            following = start + page_size if number + 1 < pages else 0
            tags = [(256, 3, 1, side), (257, 3, 1, side), (258, 3, 1, 1), (259, 3, 1, 1), (262, 3, 1, 0),
                    (273, 4, 1, pixels), (278, 3, 1, side), (279, 4, 1, row_bytes * side),
                    (282, 5, 1, resolution), (283, 5, 1, resolution + 8)]
            directory = struct.pack("<H", entries)
            for tag, kind, count, value in tags:
                packed = struct.pack("<H", value) + b"\x00\x00" if kind == 3 else struct.pack("<I", value)
                directory += struct.pack("<HHI", tag, kind, count) + packed
            directory += struct.pack("<I", following)
            rows = bytearray(row_bytes * side)
            rows[0:8] = struct.pack("<Q", number)
            for y in range(8, side, 8):
                rows[y * row_bytes + (number + y) % row_bytes] = 0xFF
            file.write(directory + struct.pack("<IIII", 300, 1, 300, 1) + bytes(rows))


def make_small(folder, scratch):
    """500 small pictures (64 x 64), each different: a colour gradient, a block and some noise."""
    side = 64
    for number in range(1, 501):
        rng = random.Random(number)
        top, bottom = [rng.randrange(256) for _ in range(3)], [rng.randrange(256) for _ in range(3)]
        block = (rng.randrange(side), rng.randrange(side), rng.randrange(8, 32))
        block_colour = bytes(rng.randrange(256) for _ in range(3))
        rows = []
        for y in range(side):
            colour = bytes((a * (side - y) + b * y) // side for a, b in zip(top, bottom))
            row = bytearray(colour * side)
            if block[1] <= y < block[1] + block[2]:
                start, end = block[0], min(side, block[0] + block[2])
                row[start * 3:end * 3] = block_colour * (end - start)
            for _ in range(8):
                row[rng.randrange(len(row))] = rng.randrange(256)
            rows.append(bytes(row))
        write_png(os.path.join(folder, f"small{number:03}.png"), side, side, rows)


def make_memory(folder, scratch):
    """Sets of 10 and 300 pages beside the 100-page ones, to show that peak memory does not grow with the
    page count. Every page differs: a page drawn again could be shared, which would flatter the figures.
    JPEG folders of the JPEG set's first pages (relative links) and, for 300, 200 more pages made the same
    way; G4 TIFFs of the first 10 and of 300 text pages (the first 100 those of the G4 set)."""
    jpeg = os.path.join(os.path.dirname(folder), "jpeg")
    for count in (10, 300):
        target = os.path.join(folder, f"jpeg{count}")
        os.mkdir(target)
        for number in range(1, min(count, 100) + 1):
            name = f"page{number:03}.jpg"
            os.symlink(os.path.relpath(os.path.join(jpeg, name), target), os.path.join(target, name))
    make_jpeg_pages(os.path.join(folder, "jpeg300"), scratch, range(101, 301))
    pages = make_text_pages(scratch, 300)
    run("tiffcp", "-c", "g4", *pages[:10], os.path.join(folder, "book10.tif"))
    run("tiffcp", "-c", "g4", *pages, os.path.join(folder, "book300.tif"))


MAKERS = {"jpeg": make_jpeg, "g4": make_g4, "png": make_png, "lzw": make_lzw, "big": make_big,
          "huge": make_huge, "small": make_small, "memory": make_memory}
FOLDERS = {"memory": "page-counts"}


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    corpus = os.path.abspath(sys.argv[1])
    wanted = sys.argv[2:] or list(MAKERS)
    if "memory" in wanted:  # made from the JPEG and G4 sets
        wanted = [name for name in ("jpeg", "g4") if name not in wanted] + wanted
    os.makedirs(corpus, exist_ok=True)
    for name in wanted:
        if name not in MAKERS:
            raise SystemExit(f"make_inputs: unknown set {name} (sets: {' '.join(MAKERS)})")
        final = os.path.join(corpus, FOLDERS.get(name, name))
        if os.path.isdir(final):
            continue
        print(f"make_inputs: making the {name} set...", file=sys.stderr)
        building, scratch = final + ".part", final + ".scratch"
        for path in (building, scratch):
            shutil.rmtree(path, ignore_errors=True)
            os.makedirs(path)
        MAKERS[name](building, scratch)
        shutil.rmtree(scratch)
        os.rename(building, final)


if __name__ == "__main__":
    main()
