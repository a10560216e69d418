#!/usr/bin/env python3
# Prints the rows of kFoldRuns in options/case_fold.cpp: Unicode simple case folding (CaseFolding.txt
# statuses C and S) for the Unicode version of this Python's unicodedata, as runs of code points that fold by
# the same distance. A code point's simple folding is its full folding when that is one code point; else its
# lower-case form when that is one code point with the same full folding (the S rows: U+1E9E to U+00DF, the
# Greek capitals with prosgegrammeni); else none.
import sys
import unicodedata

pairs = []
for cp in range(0x110000):
    if 0xD800 <= cp <= 0xDFFF:
        continue
    c = chr(cp)
    full = c.casefold()
    target = None
    if len(full) == 1:
        if full != c:
            target = ord(full)
    else:
        lower = c.lower()
        if len(lower) == 1 and lower != c and lower.casefold() == full:
            target = ord(lower)
    if target is not None:
        pairs.append((cp, target))

runs = []  # [first, last, delta, stride]; stride 0 while the run has one code point
for cp, target in pairs:
    delta = target - cp
    if runs:
        first, last, run_delta, stride = runs[-1]
        if delta == run_delta and stride in (0, 1) and cp == last + 1:
            runs[-1] = [first, cp, delta, 1]
            continue
        if delta == run_delta and stride in (0, 2) and cp == last + 2:
            runs[-1] = [first, cp, delta, 2]
            continue
    runs.append([cp, cp, delta, 0])

print(f"// Unicode {unicodedata.unidata_version}: {len(pairs)} foldings in {len(runs)} runs", file=sys.stderr)
for first, last, delta, stride in runs:
    print("    {0x%04X, 0x%04X, %d, %d}," % (first, last, delta, max(stride, 1)))
