#!/usr/bin/env python3
"""Writes the generated seeds of the image target into fuzz/corpus/image/gen-*.

Each seed is a small, well-formed file that takes one branch of its format or
one field to a bound the decoder sets (at it, or one past): PNGs of every
colour type and bit depth, each row with another of the five filters, plain
and interlaced (down to 1 x 1), with palettes (short ones in interlaced
files at 1, 2 and 4 bits) and transparency, chunks the format does not
allow (critical ones it does not define, transparency out of its place or
size), and streams a byte longer and shorter than the rows; JPEGs baseline
and progressive (first and refining passes over DC and AC coefficients),
grey and colour, subsampled, with restart markers; BMPs of every bit depth and
header, run-length coded, with colour masks, bottom-up and top-down, and of
a side of 0.
Run it again after changing it: it removes the gen-* seeds of the image
target and writes them anew. Python 3, no modules beyond the standard library.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(os.path.dirname(HERE), "corpus", "image")


def write(name, data):
    with open(os.path.join(OUT, "gen-" + name), "wb") as f:
        f.write(data)


def pattern(width, height, channels, seed=0):
    """Samples 0-255 that vary across the image in steps and ramps, so that
    every filter, predictor and coefficient has something to do."""
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            for c in range(channels):
                v = (x * (37 + 11 * c) + y * (53 + 7 * c) + (x * y) % (13 + c) * 9 + seed * 29 + c * 71) % 256
                if (x // 3 + y // 2 + c) % 4 == 0:
                    v = 255 - v
                row.append(v)
        rows.append(row)
    return rows


# ---- PNG -----------------------------------------------------------------

PNG = b"\x89PNG\r\n\x1a\n"


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filtered(raw, prior, kind, bpp):
    """The row of bytes raw with the filter kind (0-4) applied; prior is the
    row above (zeros for the first row of a pass)."""
    out = bytearray([kind])
    for i, x in enumerate(raw):
        a = raw[i - bpp] if i >= bpp else 0
        b = prior[i]
        c = prior[i - bpp] if i >= bpp else 0
        predictor = [0, a, b, (a + b) // 2, paeth(a, b, c)][kind]
        out.append((x - predictor) & 0xFF)
    return bytes(out)


CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def pack_row(samples, depth, padding=0):
    """The samples packed big end first; the bits of the last byte past the
    last sample are set when padding is 1 (no sample, whatever they hold)."""
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    if depth == 8:
        return bytes(samples)
    out = bytearray()
    per = 8 // depth
    for i in range(0, len(samples), per):
        byte = 0
        group = samples[i:i + per]
        for j, s in enumerate(group):
            byte |= s << (8 - depth * (j + 1))
        if padding:
            byte |= (1 << (8 - depth * len(group))) - 1
        out.append(byte)
    return bytes(out)


def png_samples(width, height, colour, depth, seed=0):
    """Rows of samples of the depth: indices for a palette, else values."""
    channels = CHANNELS[colour]
    top = (1 << depth) - 1
    rows = pattern(width, height, channels, seed)
    if depth == 16:
        return [[(v << 8) | ((v * 7 + i) & 0xFF) for i, v in enumerate(row)] for row in rows]
    return [[v * top // 255 if depth < 8 else v for v in row] for row in rows]


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def png(width, height, colour, depth, interlace=0, palette=None, trns=None, seed=0, filters=None, extra=b"",
        samples=None, padding=0, rows_extra=0):
    """A PNG whose rows (of each pass) take the filters 0, 1, 2, 3, 4 in turn
    (or filters), of the samples given or a pattern; the bits past a row's
    last sample set when padding is 1; its stream holding rows_extra bytes
    more than its rows (fewer when negative)."""
    channels = CHANNELS[colour]
    samples = samples or png_samples(width, height, colour, depth, seed)
    if palette is not None:
        samples = [[v % len(palette) for v in row] for row in samples]
    bpp = max(1, depth * channels // 8)
    kinds = filters or [0, 1, 2, 3, 4]
    data = bytearray()
    n = 0
    passes = ADAM7 if interlace else [(0, 0, 1, 1)]
    for x0, y0, dx, dy in passes:
        columns = list(range(x0, width, dx))
        if not columns:
            continue
        prior = None
        for y in range(y0, height, dy):
            raw = pack_row([samples[y][x * channels + c] for x in columns for c in range(channels)], depth, padding)
            prior = prior or bytes(len(raw))
            data += filtered(raw, prior, kinds[n % len(kinds)], bpp)
            n += 1
            prior = raw
    data = data + bytes(rows_extra) if rows_extra >= 0 else data[:rows_extra]
    out = PNG + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace))
    if palette is not None:
        out += chunk(b"PLTE", b"".join(bytes(p) for p in palette))
    if trns is not None:
        out += chunk(b"tRNS", trns)
    out += extra + chunk(b"IDAT", zlib.compress(bytes(data), 9)) + chunk(b"IEND", b"")
    return out


def make_pngs():
    depths = {0: [1, 2, 4, 8, 16], 2: [8, 16], 3: [1, 2, 4, 8], 4: [8, 16], 6: [8, 16]}
    for colour, ds in depths.items():
        for depth in ds:
            palette = None
            if colour == 3:
                palette = [((i * 67) % 256, (i * 151) % 256, (255 - i * 29) % 256) for i in range(1 << depth)]
            for interlace in (0, 1):
                # 11 x 7: odd, not a multiple of any pass's step, every pass present
                write("png-c%d-d%d%s.png" % (colour, depth, "-adam7" if interlace else ""),
                      png(11, 7, colour, depth, interlace, palette))
    # Each filter alone on every row, at 8 bits RGB and 16 bits grey + alpha,
    # and at 1 bit (a byte to the left of less than a pixel).
    for kind in range(5):
        write("png-filter%d-rgb8.png" % kind, png(9, 5, 2, 8, filters=[kind], seed=kind))
        write("png-filter%d-ga16.png" % kind, png(5, 4, 4, 16, filters=[kind], seed=kind))
        write("png-filter%d-grey1.png" % kind, png(13, 4, 0, 1, filters=[kind], seed=kind))
    # Paeth ties: rows of two pixels whose second takes the left (a), above
    # (b) and upper-left (c) samples at each tie of the predictor's
    # distances (a = b, |b - c| = |a + b - 2c| < |a - c|, |a - c| =
    # |a + b - 2c| < |b - c|, all three), each around several levels.
    rows = [[128, 0]]
    for c_level in (128, 40, 230):
        for d, e in ((5, 5), (5, -5), (-10, 5), (5, -10), (0, 0), (-3, 6), (6, -3), (-7, -7)):
            c = rows[-1][0]
            rows[-1][1] = max(0, min(255, c + e))  # b, above the next row's second pixel
            rows.append([max(0, min(255, c + d)), 0])
        rows.append([c_level, 0])
    write("png-paeth-ties.png", png(2, len(rows), 0, 8, filters=[4], samples=rows))
    write("png-paeth-ties-rgb16.png",
          png(2, len(rows), 2, 16, filters=[4], samples=[[v * 257 for v in row for _ in range(3)] for row in rows]))
    # Transparency: a grey, an RGB colour key (8 and 16 bits) and palette
    # alphas, fewer than, as many as and more than the palette's entries.
    grey8 = png_samples(6, 4, 0, 8)
    write("png-trns-grey8.png", png(6, 4, 0, 8, trns=struct.pack(">H", grey8[1][2])))
    grey2 = png_samples(7, 3, 0, 2)
    write("png-trns-grey2.png", png(7, 3, 0, 2, trns=struct.pack(">H", grey2[0][1])))
    grey16 = png_samples(4, 3, 0, 16)
    write("png-trns-grey16.png", png(4, 3, 0, 16, trns=struct.pack(">H", grey16[2][1])))
    rgb8 = png_samples(5, 3, 2, 8)
    write("png-trns-rgb8.png", png(5, 3, 2, 8, trns=struct.pack(">HHH", *rgb8[1][3:6])))
    rgb16 = png_samples(4, 3, 2, 16)
    write("png-trns-rgb16.png", png(4, 3, 2, 16, trns=struct.pack(">HHH", *rgb16[0][0:3])))
    write("png-trns-grey8-adam7.png", png(9, 9, 0, 8, interlace=1, trns=struct.pack(">H", grey8[0][0])))
    pal4 = [(i * 17, 255 - i * 17, (i * 90) % 256) for i in range(16)]
    write("png-trns-palette-short.png", png(7, 3, 3, 4, palette=pal4, trns=bytes([0, 128, 255, 7])))
    write("png-trns-palette-full.png", png(7, 3, 3, 4, palette=pal4, trns=bytes(range(0, 256, 16))))
    write("png-trns-palette-long.png", png(7, 3, 3, 4, palette=pal4, trns=bytes(17)))
    # Palettes of 1 and 256 entries, one of 257 (against the format), and a
    # pixel past a short palette.
    write("png-palette1.png", png(5, 2, 3, 1, palette=[(9, 99, 199)]))
    pal256 = [(i, (i * 7) % 256, 255 - i) for i in range(256)]
    write("png-palette256.png", png(16, 16, 3, 8, palette=pal256))
    write("png-palette257.png", png(4, 2, 3, 8, palette=pal256 + [(1, 2, 3)]))
    short = png(5, 2, 3, 4, palette=pal4[:3])  # pixels % 3: within it, up to its last entry
    write("png-palette3-4bit.png", short)
    # The palette given as a chunk of its own, so the pixels are not cut to it:
    # 0-15, one past it and the highest the depth holds.
    short_palette = chunk(b"PLTE", b"".join(bytes(p) for p in pal4[:3]))
    write("png-palette3-4bit-past.png",
          png(8, 2, 3, 4, extra=short_palette, samples=[list(range(8)), list(range(8, 16))]))
    write("png-palette3-4bit-past-adam7.png",
          png(9, 9, 3, 4, interlace=1, extra=short_palette,
              samples=[[3 if (x, y) == (3, 5) else (x + y) % 3 for x in range(9)] for y in range(9)]))
    # Short palettes (fewer entries than the depth reaches) in interlaced
    # files, valid throughout: 35 rows, so that each pass has five rows or
    # more and each row of a pass the next filter, and widths of 13 and of
    # one whose first pass ends a pixel into its second byte (a pass's
    # columns rounded down would shorten its rows), every pass holding
    # pixels. A pattern of every entry, the bits past each row's last pixel
    # set so that even a palette of one entry gives every filter (Average's
    # halving among them) odd bytes to undo; and pixels of entry 0 but a
    # few of entry 1, whose rows hold bytes of 0 that a misread row would
    # take for filters, and the filter bytes 1-4 for pixels past the
    # palette.
    for depth, entries, wide in ((1, 1, 65), (2, 3, 33), (4, 11, 17)):
        palette = [((i * 83) % 256, (i * 29 + 7) % 256, (200 - i * 13) % 256) for i in range(entries)]
        for width in (13, wide):
            write("png-palette%d-%dbit-adam7-%dx35.png" % (entries, depth, width),
                  png(width, 35, 3, depth, interlace=1, palette=palette, seed=depth, padding=1))
    for depth, entries, wide in ((1, 1, 65), (2, 2, 33), (4, 2, 17)):
        palette = [((i * 83) % 256, (i * 29 + 7) % 256, (200 - i * 13) % 256) for i in range(entries)]
        sparse = [[1 if entries > 1 and (x * 7 + y * 3) % 23 == 0 else 0 for x in range(wide)] for y in range(35)]
        for width in (13, wide):
            write("png-palette%d-%dbit-adam7-%dx35-sparse.png" % (entries, depth, width),
                  png(width, 35, 3, depth, interlace=1, palette=palette, samples=[r[:width] for r in sparse]))
    # "CgBI", after which the decoder would take a stream without its zlib
    # header: before the header, after it and after the data; and a critical
    # chunk the format does not define.
    plain = png(5, 3, 2, 8)
    cgbi = chunk(b"CgBI", b"\x50\x00\x20\x06")
    write("png-cgbi-first.png", plain[:8] + cgbi + plain[8:])
    write("png-cgbi-after-header.png", plain[:33] + cgbi + plain[33:])
    write("png-cgbi-after-data.png", plain[:-12] + cgbi + plain[-12:])
    write("png-critical-unknown.png", plain[:33] + chunk(b"QRST", b"") + plain[33:])
    # Transparency the format does not allow: a grey key of 1 byte, a key
    # for grey with alpha, an RGB key of 300 bytes, alphas before the
    # palette, a key after the data and a second key.
    write("png-trns-grey16-1-byte.png", png(4, 3, 0, 16, trns=b"\x01"))
    write("png-trns-ga16.png", png(4, 3, 4, 16, trns=b"\x00\x01"))
    write("png-trns-rgb16-300-bytes.png", png(4, 3, 2, 16, trns=bytes(300)))
    indexed = png(7, 3, 3, 4, palette=pal4)
    write("png-trns-before-palette.png", indexed[:33] + chunk(b"tRNS", bytes([0, 128])) + indexed[33:])
    keyed = png(4, 3, 0, 16)
    write("png-trns-after-data.png", keyed[:-12] + chunk(b"tRNS", struct.pack(">H", grey16[2][1])) + keyed[-12:])
    write("png-trns-twice.png", png(4, 3, 0, 16, trns=struct.pack(">H", grey16[2][1]),
                                    extra=chunk(b"tRNS", struct.pack(">H", grey16[0][0]))))
    # Interlaced images narrower or lower than 8 pixels: passes of rows but
    # no columns, which store nothing, and passes of neither; a pixel past a
    # short palette in the last pass, behind such a pass.
    for width, height in ((1, 1), (2, 5), (3, 8), (4, 3), (5, 1), (7, 2)):
        write("png-adam7-%dx%d-grey4.png" % (width, height), png(width, height, 0, 4, interlace=1))
        write("png-adam7-%dx%d-rgba16.png" % (width, height), png(width, height, 6, 16, interlace=1))
    write("png-palette3-2bit-adam7-3x9-past.png",
          png(3, 9, 3, 2, interlace=1, extra=chunk(b"PLTE", b"".join(bytes(p) for p in pal4[:3])),
              samples=[[3 if (x, y) == (1, 7) else (x + y) % 3 for x in range(3)] for y in range(9)]))
    # Streams that hold one byte more and one byte fewer than the rows.
    for extra in (1, -1):
        write("png-rows%+d.png" % extra, png(7, 5, 2, 8, rows_extra=extra))
        write("png-rows%+d-adam7.png" % extra, png(7, 5, 2, 8, interlace=1, rows_extra=extra))
    # A palette in an RGB file (a suggestion the decoder passes over), and an
    # ancillary chunk before the data.
    write("png-rgb8-suggested-palette.png", png(4, 3, 2, 8, palette=pal4))
    write("png-text-chunk.png", png(3, 3, 6, 8, extra=chunk(b"tEXt", b"Comment\x00seed")))
    # Bit depths one past what each colour type allows.
    for colour, depth in ((0, 3), (2, 4), (3, 16), (4, 4), (6, 1), (0, 32)):
        write("png-c%d-d%d-invalid.png" % (colour, depth),
              PNG + chunk(b"IHDR", struct.pack(">IIBBBBB", 2, 2, depth, colour, 0, 0, 0)) +
              chunk(b"IDAT", zlib.compress(bytes(16))) + chunk(b"IEND", b""))
    # A filter type one past the last (5), and interlace method 2.
    write("png-filter5.png",
          PNG + chunk(b"IHDR", struct.pack(">IIBBBBB", 3, 2, 8, 0, 0, 0, 0)) +
          chunk(b"IDAT", zlib.compress(bytes([5, 1, 2, 3, 0, 4, 5, 6]))) + chunk(b"IEND", b""))
    write("png-interlace2.png",
          PNG + chunk(b"IHDR", struct.pack(">IIBBBBB", 3, 2, 8, 0, 0, 0, 2)) +
          chunk(b"IDAT", zlib.compress(bytes([0, 1, 2, 3, 0, 4, 5, 6]))) + chunk(b"IEND", b""))


# ---- JPEG ----------------------------------------------------------------

ZIGZAG = [0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6, 7, 14,
          21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53,
          60, 61, 54, 47, 55, 62, 63]

COS = [[math.cos((2 * x + 1) * u * math.pi / 16) for x in range(8)] for u in range(8)]


def fdct(block):
    """The 64 coefficients (natural order) of 64 samples already less 128."""
    out = [0.0] * 64
    for v in range(8):
        for u in range(8):
            s = 0.0
            for y in range(8):
                for x in range(8):
                    s += block[y * 8 + x] * COS[u][x] * COS[v][y]
            cu = math.sqrt(0.5) if u == 0 else 1.0
            cv = math.sqrt(0.5) if v == 0 else 1.0
            out[v * 8 + u] = 0.25 * cu * cv * s
    return out


# Quantisation: small steps, so that AC coefficients take several bits
# (each refinement has something to refine).
QUANT = [[max(1, 2 + (i // 8 + i % 8) // 2) for i in range(64)], [max(1, 3 + (i // 8 + i % 8)) for i in range(64)]]


class Huffman:
    """A table giving each of the symbols a code of one length, the shortest
    that leaves the code of all ones unused (which the format forbids)."""

    def __init__(self, symbols):
        self.symbols = sorted(symbols)
        length = 1
        while (1 << length) - 1 < len(self.symbols):
            length += 1
        self.counts = [0] * 17
        self.counts[length] = len(self.symbols)
        self.codes = {symbol: (code, length) for code, symbol in enumerate(self.symbols)}

    def segment(self, kind):
        return bytes([kind]) + bytes(self.counts[1:17]) + bytes(self.symbols)


class Bits:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def put(self, value, count):
        for i in range(count - 1, -1, -1):
            self.acc = self.acc << 1 | (value >> i & 1)
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                if self.acc == 0xFF:
                    self.out.append(0)
                self.acc = 0
                self.n = 0

    def code(self, table, symbol):
        code, length = table.codes[symbol]
        self.put(code, length)

    def flush(self):
        if self.n:
            self.put((1 << (8 - self.n)) - 1, 8 - self.n)
        data = bytes(self.out)
        self.out = bytearray()
        return data


def category(v):
    v = abs(v)
    n = 0
    while v:
        n += 1
        v >>= 1
    return n


def magnitude(v, n):
    return v if v >= 0 else v + (1 << n) - 1


def segment(marker, data):
    return bytes([0xFF, marker]) + struct.pack(">H", len(data) + 2) + data


def ycbcr(rgb):
    r, g, b = rgb
    return [0.299 * r + 0.587 * g + 0.114 * b, 128 - 0.168736 * r - 0.331264 * g + 0.5 * b,
            128 + 0.5 * r - 0.418688 * g - 0.081312 * b]


class Frame:
    """The quantised coefficients of an image's components, by block."""

    def __init__(self, width, height, sampling, seed=0, rgb_ids=False, jfif=True, adobe=None):
        self.width, self.height = width, height
        self.jfif, self.adobe = jfif, adobe  # adobe: (transform, version)
        self.sampling = sampling  # [(h, v)] per component
        self.ids = [ord("R"), ord("G"), ord("B"), ord("K")][:len(sampling)] if rgb_ids else list(range(1, len(sampling) + 1))
        n = len(sampling)
        self.hmax = max(h for h, v in sampling)
        self.vmax = max(v for h, v in sampling)
        self.mcux = -(-width // (8 * self.hmax))
        self.mcuy = -(-height // (8 * self.vmax))
        pixels = pattern(width, height, 3 if n >= 3 else 1, seed)
        planes = []
        for c in range(n):
            plane = []
            for y in range(height):
                row = []
                for x in range(width):
                    if n == 1:
                        row.append(pixels[y][x])
                    elif rgb_ids or c == 3:
                        row.append(pixels[y][x * 3 + min(c, 2)])
                    else:
                        row.append(ycbcr(pixels[y][x * 3:x * 3 + 3])[c])
                plane.append(row)
            planes.append(plane)
        self.blocks = []  # per component: {(row, col): coefficients in zigzag order}
        self.quant = []
        for c, (h, v) in enumerate(sampling):
            table = QUANT[0 if c == 0 else 1]
            self.quant.append(0 if c == 0 else 1)
            wide, high = self.mcux * h, self.mcuy * v
            cw = -(-width * h // self.hmax)
            ch = -(-height * v // self.vmax)
            sx, sy = self.hmax // h, self.vmax // v
            blocks = {}
            for by in range(high):
                for bx in range(wide):
                    samples = []
                    for y in range(8):
                        for x in range(8):
                            # the component's sample: the mean of the pixels it
                            # covers, the edge repeated past the image
                            px = min(bx * 8 + x, cw - 1)
                            py = min(by * 8 + y, ch - 1)
                            total = 0.0
                            for yy in range(sy):
                                for xx in range(sx):
                                    total += planes[c][min(py * sy + yy, height - 1)][min(px * sx + xx, width - 1)]
                            samples.append(total / (sx * sy) - 128)
                    coefficients = fdct(samples)
                    blocks[(by, bx)] = [int(round(coefficients[ZIGZAG[k]] / table[ZIGZAG[k]])) for k in range(64)]
            self.blocks.append(blocks)

    def coded_size(self, c):
        h, v = self.sampling[c]
        cw = -(-self.width * h // self.hmax)
        ch = -(-self.height * v // self.vmax)
        return -(-cw // 8), -(-ch // 8)

    def units(self, components):
        """The blocks of a scan of the components, MCU by MCU: [(c, row, col)]
        per MCU."""
        if len(components) == 1:
            c = components[0]
            wide, high = self.coded_size(c)
            return [[(c, y, x)] for y in range(high) for x in range(wide)]
        out = []
        for my in range(self.mcuy):
            for mx in range(self.mcux):
                unit = []
                for c in components:
                    h, v = self.sampling[c]
                    unit += [(c, my * v + y, mx * h + x) for y in range(v) for x in range(h)]
                out.append(unit)
        return out

    def headers(self, marker, restart=0):
        out = b"\xff\xd8"
        if self.jfif:
            out += segment(0xE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00")
        if self.adobe is not None:
            transform, version = self.adobe
            out += segment(0xEE, b"Adobe" + struct.pack(">HHHB", version, 0, 0, transform))
        for t in sorted(set(self.quant)):
            out += segment(0xDB, bytes([t]) + bytes(QUANT[t][ZIGZAG[k]] for k in range(64)))
        comps = b"".join(bytes([self.ids[c], h << 4 | v, self.quant[c]]) for c, (h, v) in enumerate(self.sampling))
        out += segment(marker, bytes([8]) + struct.pack(">HHB", self.height, self.width, len(self.sampling)) + comps)
        if restart:
            out += segment(0xDD, struct.pack(">H", restart))
        return out


def scan_header(frame, components, tables, ss, se, ah, al):
    return segment(0xDA, bytes([len(components)]) + b"".join(
        bytes([frame.ids[c], tables[c]]) for c in components) + bytes([ss, se, ah << 4 | al]))


def coded(frame, components, restart, encode_unit, finish=None):
    """The coded data of a scan: encode_unit(bits, unit) for each MCU,
    restart markers every `restart` MCUs; finish(bits) before each flush."""
    bits = Bits()
    data = bytearray()
    units = frame.units(components)
    for i, unit in enumerate(units):
        if restart and i and i % restart == 0:
            if finish:
                finish(bits)
            data += bits.flush() + bytes([0xFF, 0xD0 + (i // restart - 1) % 8])
            encode_unit(bits, unit, True)
        else:
            encode_unit(bits, unit, i == 0)
    if finish:
        finish(bits)
    return bytes(data + bits.flush())


AC_SYMBOLS = [r << 4 | s for r in range(16) for s in range(1, 11)] + [r << 4 for r in range(15)] + [0xF0]


def baseline(frame, restart=0, interleaved=True, marker=0xC0, table=None, order=None):
    """A sequential JPEG, its components in one scan or a scan each; the
    first component's Huffman tables are 0 (or table), the others' 1."""
    dc = Huffman(range(12))
    ac = Huffman(AC_SYMBOLS)
    out = frame.headers(marker, restart)
    n = len(frame.sampling)
    # DC table 0 and AC table 0 for the first component, 1 for the others.
    ids = [table if table is not None and c == 0 else min(c, 1) for c in range(n)]
    for t in sorted(set(ids)):
        out += segment(0xC4, dc.segment(t)) + segment(0xC4, ac.segment(0x10 | t))
    groups = [order or list(range(n))] if interleaved else [[c] for c in (order or range(n))]
    for group in groups:
        prediction = {}

        def unit(bits, blocks, reset):
            if reset:
                prediction.clear()
            for c, y, x in blocks:
                q = frame.blocks[c][(y, x)]
                diff = q[0] - prediction.get(c, 0)
                prediction[c] = q[0]
                bits.code(dc, category(diff))
                bits.put(magnitude(diff, category(diff)), category(diff))
                run = 0
                for k in range(1, 64):
                    if q[k] == 0:
                        run += 1
                        continue
                    while run > 15:
                        bits.code(ac, 0xF0)
                        run -= 16
                    s = category(q[k])
                    bits.code(ac, run << 4 | s)
                    bits.put(magnitude(q[k], s), s)
                    run = 0
                if run:
                    bits.code(ac, 0x00)

        tables = {c: ids[c] << 4 | ids[c] for c in range(n)}
        out += scan_header(frame, group, tables, 0, 63, 0, 0) + coded(frame, group, restart, unit)
    return out + b"\xff\xd9"


def progressive(frame, restart=0, script=None):
    """A progressive JPEG of the scans (components, Ss, Se, Ah, Al), each
    coded as the format's progressive procedure codes it, with EOB runs."""
    n = len(frame.sampling)
    dc = Huffman(range(16))
    eob = [r << 4 for r in range(15)]
    ac = Huffman(sorted(set(AC_SYMBOLS + eob)))
    out = frame.headers(0xC2, restart)
    out += segment(0xC4, dc.segment(0x00)) + segment(0xC4, ac.segment(0x10))
    script = script or ([(list(range(n)), 0, 0, 0, 1)] +
                        [([c], 1, 5, 0, 2) for c in range(n)] + [([c], 6, 63, 0, 2) for c in range(n)] +
                        [(list(range(n)), 0, 0, 1, 0)] +
                        [([c], 1, 63, 2, 1) for c in range(n)] + [([c], 1, 63, 1, 0) for c in range(n)])
    for components, ss, se, ah, al in script:
        state = {"eobrun": 0, "pending": [], "pred": {}}

        def emit_eobrun(bits):
            if state["eobrun"]:
                r = state["eobrun"].bit_length() - 1
                bits.code(ac, r << 4)
                bits.put(state["eobrun"] - (1 << r), r)
                state["eobrun"] = 0
                for b in state["pending"]:
                    bits.put(b, 1)
                state["pending"] = []

        def value(q, k):
            v = q[k]
            return (v >> al) if v >= 0 else -((-v) >> al)

        def unit(bits, blocks, reset):
            if reset:
                emit_eobrun(bits)
                state["pred"].clear()
            for c, y, x in blocks:
                q = frame.blocks[c][(y, x)]
                if ss == 0:
                    if ah == 0:
                        v = q[0] >> al  # arithmetic shift, as the format's point transform of DC
                        diff = v - state["pred"].get(c, 0)
                        state["pred"][c] = v
                        bits.code(dc, category(diff))
                        bits.put(magnitude(diff, category(diff)), category(diff))
                    else:
                        bits.put(q[0] >> al & 1, 1)
                    continue
                if ah == 0:
                    run = 0
                    for k in range(ss, se + 1):
                        v = value(q, k)
                        if v == 0:
                            run += 1
                            continue
                        emit_eobrun(bits)
                        while run > 15:
                            bits.code(ac, 0xF0)
                            run -= 16
                        s = category(v)
                        bits.code(ac, run << 4 | s)
                        bits.put(magnitude(v, s), s)
                        run = 0
                    if run:
                        state["eobrun"] += 1
                        if state["eobrun"] == 0x7FFF:
                            emit_eobrun(bits)
                    continue
                # Refinement: the absolute values at this point transform.
                absolute = [abs(q[k]) >> al for k in range(64)]
                last_new = max([k for k in range(ss, se + 1) if absolute[k] == 1] or [-1])
                run = 0
                corrections = []
                for k in range(ss, se + 1):
                    a = absolute[k]
                    if a == 0:
                        run += 1
                        continue
                    # Runs of 16 zeros, but those an end of band can take.
                    while run > 15 and k <= last_new:
                        emit_eobrun(bits)
                        bits.code(ac, 0xF0)
                        run -= 16
                        for b in corrections:
                            bits.put(b, 1)
                        corrections = []
                    if a > 1:  # already nonzero: a correction bit
                        corrections.append(a & 1)
                        continue
                    # newly nonzero
                    emit_eobrun(bits)
                    bits.code(ac, run << 4 | 1)
                    bits.put(1 if q[k] > 0 else 0, 1)
                    for b in corrections:
                        bits.put(b, 1)
                    corrections = []
                    run = 0
                if run > 0 or corrections:
                    state["eobrun"] += 1
                    state["pending"] += corrections
                    if state["eobrun"] == 0x7FFF or len(state["pending"]) > 900:
                        emit_eobrun(bits)

        tables = {c: 0x00 for c in range(n)}
        out += scan_header(frame, components, tables, ss, se, ah, al)
        out += coded(frame, components, restart, unit, finish=emit_eobrun)
    return out + b"\xff\xd9"


def make_jpegs():
    grey = [(1, 1)]
    # Grey, sequential and progressive, at sizes whole and cut by the edges.
    for w, h in ((16, 8), (13, 11), (9, 17), (1, 1), (8, 1)):
        f = Frame(w, h, grey, seed=w)
        write("jpeg-grey-%dx%d.jpg" % (w, h), baseline(f))
        write("jpeg-grey-progressive-%dx%d.jpg" % (w, h), progressive(f))
    f = Frame(13, 11, grey, seed=3)
    write("jpeg-grey-extended-13x11.jpg", baseline(f, marker=0xC1))
    write("jpeg-grey-restart1-13x11.jpg", baseline(f, restart=1))
    write("jpeg-grey-progressive-restart2-13x11.jpg", progressive(f, restart=2))
    # A grey sampling factor of 2 x 2: the only component, its own MCU.
    write("jpeg-grey-sampled22-13x11.jpg", baseline(Frame(13, 11, [(2, 2)], seed=5)))
    # Colour: each subsampling the decoder reads, interleaved and in a scan
    # for each component, with and without restart markers.
    for name, sampling in (("444", [(1, 1)] * 3), ("422", [(2, 1), (1, 1), (1, 1)]),
                           ("440", [(1, 2), (1, 1), (1, 1)]), ("420", [(2, 2), (1, 1), (1, 1)]),
                           ("411", [(4, 1), (1, 1), (1, 1)]), ("410", [(4, 2), (1, 1), (1, 1)]),
                           ("4x4", [(4, 4), (1, 1), (1, 1)]), ("chroma2", [(1, 1), (2, 2), (2, 2)])):
        f = Frame(19, 13, sampling, seed=len(name))
        write("jpeg-%s-19x13.jpg" % name, baseline(f))
        write("jpeg-%s-progressive-19x13.jpg" % name, progressive(f))
    f = Frame(21, 10, [(2, 2), (1, 1), (1, 1)], seed=9)
    write("jpeg-420-separate-scans-21x10.jpg", baseline(f, interleaved=False))
    write("jpeg-420-restart1-21x10.jpg", baseline(f, restart=1))
    write("jpeg-420-restart3-separate-21x10.jpg", baseline(f, restart=3, interleaved=False))
    # A restart after every block of a scan of one component: inside the
    # chroma scans too (2 x 1 blocks each), where the interval of 3 falls
    # past their end.
    write("jpeg-420-restart1-separate-21x10.jpg", baseline(f, restart=1, interleaved=False))
    write("jpeg-420-progressive-restart1-21x10.jpg", progressive(f, restart=1))
    # Bytes that are no image data where a marker belongs: before the end
    # marker, and between a scan and the next one. libjpeg passes over them
    # with a warning, having decoded every block before them.
    stray = b"\x12\x34\x56\x78"
    f = Frame(19, 13, [(2, 1), (1, 1), (1, 1)], seed=10)
    write("jpeg-422-stray-before-end-19x13.jpg", baseline(f)[:-2] + stray + b"\xff\xd9")
    separate = baseline(f, interleaved=False)
    second = separate.index(b"\xff\xda", separate.index(b"\xff\xda") + 2)
    write("jpeg-422-stray-between-scans-19x13.jpg", separate[:second] + stray + separate[second:])
    # Coded data cut short in the last row of coding units, the end marker
    # right after: libjpeg decodes the rest from zeros with a warning, and
    # the rows above are the file's.
    def cut(data):
        sos = data.index(b"\xff\xda")
        start = sos + 2 + struct.unpack(">H", data[sos + 2:sos + 4])[0]
        return data[:start + (len(data) - 2 - start) * 9 // 10] + b"\xff\xd9"

    write("jpeg-grey-cut-short-9x17.jpg", cut(baseline(Frame(9, 17, grey, seed=20))))
    write("jpeg-422-cut-short-19x13.jpg", cut(baseline(f)))
    # Components in a scan, and scans of components, in another order than
    # the frame's: the format has a scan list them in the frame's order.
    f = Frame(11, 9, [(1, 1)] * 3, seed=8)
    write("jpeg-444-scan-order-swapped.jpg", baseline(f, order=[1, 0, 2]))
    write("jpeg-444-scans-reversed.jpg", baseline(f, interleaved=False, order=[2, 1, 0]))
    # Coding units of 10 blocks (the format's most) and of 11.
    write("jpeg-mcu10-19x13.jpg", baseline(Frame(19, 13, [(2, 4), (1, 1), (1, 1)], seed=12)))
    write("jpeg-mcu11-19x13.jpg", baseline(Frame(19, 13, [(4, 2), (2, 1), (1, 1)], seed=13)))
    # Colour markers: Adobe's transforms for three and four components, with
    # and without JFIF's, and an Adobe marker of a version past 255.
    four = [(1, 1)] * 4
    write("jpeg-cmyk-adobe0-11x9.jpg", baseline(Frame(11, 9, four, seed=14, rgb_ids=True, jfif=False,
                                                       adobe=(0, 100))))
    write("jpeg-ycck-adobe2-11x9.jpg", baseline(Frame(11, 9, four, seed=15, jfif=False, adobe=(2, 100))))
    write("jpeg-4-no-adobe-11x9.jpg", baseline(Frame(11, 9, four, seed=16)))
    write("jpeg-ycck-adobe2-version256-11x9.jpg",
          baseline(Frame(11, 9, four, seed=15, jfif=False, adobe=(2, 256))))
    write("jpeg-rgb-adobe0-11x9.jpg", baseline(Frame(11, 9, [(1, 1)] * 3, seed=17, rgb_ids=True, jfif=False,
                                                     adobe=(0, 100))))
    write("jpeg-ycc-adobe0-jfif-11x9.jpg", baseline(Frame(11, 9, [(1, 1)] * 3, seed=18, adobe=(0, 100))))
    write("jpeg-rgb-ids-11x9.jpg", baseline(Frame(11, 9, [(1, 1)] * 3, seed=4, rgb_ids=True)))
    # Sampling factors not whole fractions of the largest (3 against 2), and
    # one past the format's 4.
    write("jpeg-sampling3-19x13.jpg", baseline(Frame(19, 13, [(3, 1), (2, 1), (1, 1)], seed=2)))
    fifth = bytearray(baseline(Frame(8, 8, grey)))
    at = fifth.index(b"\xff\xc0") + 4 + 6 + 1
    fifth[at] = 0x51
    write("jpeg-sampling5.jpg", bytes(fifth))
    # Progressive scripts: DC alone in first and refining passes down two
    # bits, AC in three bands each refined twice, an EOB run across many
    # blocks (a flat image), and a separate scan per component for DC.
    f = Frame(24, 16, grey, seed=11)
    write("jpeg-grey-progressive-dc-refined-twice.jpg",
          progressive(f, script=[([0], 0, 0, 0, 2), ([0], 0, 0, 2, 1), ([0], 0, 0, 1, 0), ([0], 1, 63, 0, 0)]))
    write("jpeg-grey-progressive-bands.jpg",
          progressive(f, script=[([0], 0, 0, 0, 0), ([0], 1, 2, 0, 3), ([0], 3, 9, 0, 3), ([0], 10, 63, 0, 3),
                                 ([0], 1, 2, 3, 2), ([0], 3, 9, 3, 2), ([0], 10, 63, 3, 2),
                                 ([0], 1, 63, 2, 1), ([0], 1, 63, 1, 0)]))
    flat = Frame(64, 16, grey, seed=0)
    for blocks in flat.blocks:
        for key, q in blocks.items():
            blocks[key] = [q[0]] + [0] * 63 if key[1] % 5 else q
    write("jpeg-grey-progressive-eob-runs-64x16.jpg", progressive(flat))
    f = Frame(19, 13, [(2, 2), (1, 1), (1, 1)], seed=7)
    write("jpeg-420-progressive-dc-separate.jpg",
          progressive(f, script=[([c], 0, 0, 0, 1) for c in range(3)] + [([c], 0, 0, 1, 0) for c in range(3)] +
                      [([c], 1, 63, 0, 1) for c in range(3)] + [([c], 1, 63, 1, 0) for c in range(3)]))
    # A component whose samples no scan gives: the third has no scan at all
    # (the format has every component's image made by the scans; libjpeg
    # gives it zero coefficients, the decoder refuses the file).
    write("jpeg-444-progressive-no-scan-of-3.jpg",
          progressive(Frame(11, 9, [(1, 1)] * 3, seed=19),
                      script=[([0, 1], 0, 0, 0, 0), ([0], 1, 63, 0, 0), ([1], 1, 63, 0, 0)]))
    # Table ids: the quantisation and Huffman tables at their last id (3) and
    # one past it (4), and a restart interval of 65535.
    q3 = bytearray(baseline(Frame(8, 8, grey, seed=1)))
    at = q3.index(b"\xff\xdb") + 4
    q3[at] = 3
    at = q3.index(b"\xff\xc0") + 4 + 6 + 2
    q3[at] = 3
    write("jpeg-quant-table3.jpg", bytes(q3))
    q4 = bytearray(q3)
    q4[q4.index(b"\xff\xdb") + 4] = 4
    q4[q4.index(b"\xff\xc0") + 4 + 6 + 2] = 4
    write("jpeg-quant-table4.jpg", bytes(q4))
    # A refinement whose run of zeros passes the end of its band (1 to 5):
    # the format forbids it, libjpeg puts the coefficient on the next one
    # (zigzag 6, quantised by 200), the decoder drops it; the oracle judges
    # this file by block means alone.
    ac = Huffman(sorted(set(AC_SYMBOLS + [r << 4 for r in range(15)])))
    dc = Huffman(range(16))
    quant = [1] * 64
    quant[ZIGZAG[6]] = 200
    bits = Bits()
    bits.code(ac, 0x51)  # five zeros, then a newly nonzero coefficient: past the band
    bits.put(1, 1)
    refine = bits.flush()

    def eob():
        bits.code(ac, 0x00)
        return bits.flush()

    def dc_zero():
        bits.code(dc, 0)
        return bits.flush()

    write("jpeg-grey-refinement-past-band.jpg",
          b"\xff\xd8" + segment(0xDB, bytes([0]) + bytes(quant[ZIGZAG[k]] for k in range(64))) +
          segment(0xC2, bytes([8]) + struct.pack(">HHB", 8, 8, 1) + bytes([1, 0x11, 0])) +
          segment(0xC4, dc.segment(0x00)) + segment(0xC4, ac.segment(0x10)) +
          scan_header(Frame(1, 1, grey), [0], {0: 0}, 0, 0, 0, 0) + dc_zero() +
          scan_header(Frame(1, 1, grey), [0], {0: 0}, 1, 5, 0, 1) + eob() +
          scan_header(Frame(1, 1, grey), [0], {0: 0}, 6, 63, 0, 0) + eob() +
          scan_header(Frame(1, 1, grey), [0], {0: 0}, 1, 5, 1, 0) + refine + b"\xff\xd9")
    # Quantisation tables of 16-bit entries (precision 1) and of precision 2,
    # which the format lacks.
    for precision in (1, 2):
        plain = baseline(Frame(8, 8, grey, seed=3))
        at = plain.index(b"\xff\xdb")
        table = b"".join(struct.pack(">H", QUANT[0][ZIGZAG[k]]) for k in range(64))
        write("jpeg-quant-precision%d.jpg" % precision,
              plain[:at] + segment(0xDB, bytes([precision << 4]) + table) + plain[at + 4 + 65:])
    write("jpeg-huffman-table3.jpg", baseline(Frame(8, 8, grey, seed=2), table=3))
    write("jpeg-huffman-table4.jpg", baseline(Frame(8, 8, grey, seed=2), table=4))
    write("jpeg-grey-restart65535-13x11.jpg", baseline(Frame(13, 11, grey, seed=6), restart=65535))
    # Quantisation tables defined anew between the scans of a progressive
    # frame: table 0 given other values (doubled) after the first scan of the
    # component using it, which the format forbids (libjpeg keeps the values
    # of the component's first scan, the decoder refuses the file); table 0
    # given its own values again; table 1 given other values before the
    # first scan of the two components using it, which both decoders take.
    def quantisation(table, factor):
        return segment(0xDB, bytes([table]) + bytes(min(255, QUANT[table][ZIGZAG[k]] * factor) for k in range(64)))

    def before_scan(data, scan, extra):
        at = -1
        for _ in range(scan):
            at = data.index(b"\xff\xda", at + 1)
        return data[:at] + extra + data[at:]

    # A fill byte before the first stuffed zero of the coded data (0xFF 0xFF
    # 0x00): the format has fill bytes only before a marker; libjpeg reads
    # these as one 0xFF of data without a word, the decoder refuses them.
    plain = baseline(Frame(19, 13, [(4, 1), (1, 1), (1, 1)], seed=3))
    stuffed = plain.index(b"\xff\x00", plain.index(b"\xff\xda"))
    write("jpeg-411-fill-before-stuffed-zero-19x13.jpg", plain[:stuffed] + b"\xff" + plain[stuffed:])
    f = Frame(19, 13, [(2, 2), (1, 1), (1, 1)], seed=21)
    write("jpeg-420-progressive-quant0-changed.jpg", before_scan(progressive(f), 2, quantisation(0, 2)))
    write("jpeg-420-progressive-quant0-repeated.jpg", before_scan(progressive(f), 2, quantisation(0, 1)))
    luma_first = ([([0], 0, 0, 0, 0), ([1, 2], 0, 0, 0, 0)] + [([c], 1, 63, 0, 0) for c in range(3)])
    write("jpeg-420-progressive-quant1-before-chroma.jpg",
          before_scan(progressive(f, script=luma_first), 2, quantisation(1, 2)))


# ---- BMP -----------------------------------------------------------------


def bmp(width, height, bits, pixels, header=40, compression=0, masks=b"", palette=b"", top_down=False,
        rows=None, data=None, planes=1):
    """A BMP of the pixel values (palette indices or packed pixels, rows top
    first), each row padded to 4 bytes, bottom-up unless top_down."""
    stride = (width * bits + 31) // 32 * 4
    if data is None:
        rows = rows or []
        if not rows:
            for y in range(height):
                values = pixels[y]
                if bits < 8:
                    row = pack_row(values, bits)
                elif bits == 8:
                    row = bytes(values)
                else:
                    row = b"".join(v.to_bytes(bits // 8, "little") for v in values)
                rows.append(row + bytes(stride - len(row)))
        data = b"".join(rows if top_down else reversed(rows))
    offset = 14 + header + len(masks) + len(palette)
    if header == 12:
        info = struct.pack("<IHHHH", 12, width, height, planes, bits)
    else:
        info = struct.pack("<IiiHHIIiiII", header, width, -height if top_down else height, planes, bits,
                           compression, len(data), 2835, 2835, len(palette) // 4, 0)
        info += masks[:header - 40] if header > 40 else b""
        info = info[:header] + bytes(max(0, header - len(info)))
        masks = masks[max(0, header - 40):] if header > 40 else masks
        offset = 14 + header + len(masks) + len(palette)
    return b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + info + masks + palette + data


def make_bmps():
    w, h = 7, 3
    for bits in (1, 4, 8):
        entries = 1 << bits
        palette = b"".join(bytes([(i * 53) % 256, (i * 97) % 256, 255 - (i * 31) % 256, 0]) for i in range(entries))
        values = [[(x * 3 + y * 5) % entries for x in range(w)] for y in range(h)]
        for top in (False, True):
            write("bmp-%d%s.bmp" % (bits, "-topdown" if top else ""), bmp(w, h, bits, values, palette=palette,
                                                                            top_down=top))
        # A palette of one entry, and of fewer entries than the bits reach.
        write("bmp-%d-palette1.bmp" % bits, bmp(5, 2, bits, [[0] * 5] * 2, palette=palette[:4]))
        write("bmp-%d-palette-short.bmp" % bits,
              bmp(5, 2, bits, [[x % 2 for x in range(5)]] * 2, palette=palette[:8]))
        for header in (108, 124):
            write("bmp-%d-v%d.bmp" % (bits, header), bmp(w, h, bits, values, header=header, palette=palette))
    # 256 entries in a 4-bit file, and 257 in an 8-bit one.
    big = b"".join(bytes([i, 255 - i, i // 2, 0]) for i in range(256))
    write("bmp-8-palette256.bmp", bmp(4, 2, 8, [[0, 255, 128, 7]] * 2, palette=big))
    write("bmp-8-palette257.bmp", bmp(4, 2, 8, [[0, 255, 128, 7]] * 2, palette=big + b"\x01\x02\x03\x00"))
    # 16 and 32 bits, plain and with colour masks, each header size.
    v16 = [[(x * 2113 + y * 977) & 0x7FFF for x in range(5)] for y in range(3)]
    v32 = [[(x * 0x1F3A5 + y * 0x9E3779B1) & 0xFFFFFFFF for x in range(5)] for y in range(3)]
    for top in (False, True):
        suffix = "-topdown" if top else ""
        write("bmp-16%s.bmp" % suffix, bmp(5, 3, 16, v16, top_down=top))
        write("bmp-24%s.bmp" % suffix, bmp(5, 3, 24, [[(x * 0x10305 + y * 0x70503) & 0xFFFFFF for x in range(5)]
                                                     for y in range(3)], top_down=top))
        write("bmp-32%s.bmp" % suffix, bmp(5, 3, 32, v32, top_down=top))
    write("bmp-32-no-alpha.bmp", bmp(5, 3, 32, [[v & 0xFFFFFF for v in row] for row in v32]))
    masks565 = struct.pack("<III", 0xF800, 0x07E0, 0x001F)
    masks444 = struct.pack("<IIII", 0x0F00, 0x00F0, 0x000F, 0xF000)
    write("bmp-16-565.bmp", bmp(5, 3, 16, v16, compression=3, masks=masks565))
    write("bmp-16-565-topdown.bmp", bmp(5, 3, 16, v16, compression=3, masks=masks565, top_down=True))
    write("bmp-16-4444-v108.bmp", bmp(5, 3, 16, v16, header=108, compression=3, masks=masks444))
    write("bmp-16-1555-v124.bmp", bmp(5, 3, 16, v16, header=124, compression=3,
                                      masks=struct.pack("<IIII", 0x7C00, 0x03E0, 0x001F, 0x8000)))
    for name, m in (("bgra", (0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)),
                    ("rgba", (0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF)),
                    ("101010", (0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000)),
                    ("3bit", (0x00000007, 0x00000038, 0x000001C0, 0))):
        write("bmp-32-%s-v124.bmp" % name, bmp(5, 3, 32, v32, header=124, compression=3,
                                               masks=struct.pack("<IIII", *m)))
        write("bmp-32-%s-v40.bmp" % name, bmp(5, 3, 32, v32, compression=3, masks=struct.pack("<III", *m[:3])))
    write("bmp-32-fields-v56.bmp", bmp(5, 3, 32, v32, header=56, compression=3,
                                       masks=struct.pack("<IIII", 0xFF0000, 0xFF00, 0xFF, 0xFF000000)))
    write("bmp-32-alphabitfields.bmp", bmp(5, 3, 32, v32, compression=6,
                                           masks=struct.pack("<IIII", 0xFF0000, 0xFF00, 0xFF, 0xFF000000)))
    # Header sizes: the core header (12) at 24 bits, and sizes one past the
    # ones the decoder reads.
    write("bmp-24-core.bmp", bmp(5, 3, 24, [[(x * 0x30201 + y * 0x10101) & 0xFFFFFF for x in range(5)]
                                           for y in range(3)], header=12))
    for header in (13, 41, 57, 109, 125, 64):
        write("bmp-24-header%d.bmp" % header, bmp(3, 2, 24, [[0x102030, 0x405060, 0x708090]] * 2,
                                                  header=header))
    # Run-length coding: 8 bits (runs, absolute runs, end of line, delta,
    # end of bitmap) and 4 bits.
    pal16 = b"".join(bytes([i * 16, 255 - i * 16, i * 7, 0]) for i in range(16))
    rle8 = bytes([3, 1, 0, 3, 2, 3, 4, 0, 1, 5, 0, 0,  # row: 1 1 1, absolute 2 3 4, 5
                  0, 2, 2, 0, 3, 7, 0, 0,  # delta right 2, then 7 7 7
                  7, 9, 0, 1])  # 9 x7, end of bitmap
    write("bmp-rle8.bmp", bmp(7, 3, 8, None, compression=1, palette=pal16, data=rle8))
    rle4 = bytes([7, 0x12, 0, 0, 0, 4, 0x34, 0x56, 3, 0xAB, 0, 0, 0, 2, 1, 0, 6, 0x0F, 0, 1])
    write("bmp-rle4.bmp", bmp(7, 3, 4, None, compression=2, palette=pal16, data=rle4))
    write("bmp-rle8-topdown.bmp", bmp(7, 3, 8, None, compression=1, palette=pal16, data=rle8, top_down=True))
    # Planes other than 1, and bit depths one past those read (2, 64).
    write("bmp-24-planes2.bmp", bmp(2, 2, 24, [[1, 2]] * 2, planes=2))
    write("bmp-2bit.bmp", bmp(4, 2, 2, [[0, 1, 2, 3]] * 2, palette=pal16[:16]))
    write("bmp-64bit.bmp", bmp(2, 1, 64, [[1, 2]]))
    # A side of 0: no row to read, however many the other side declares
    # (rows of 0 bytes at a width of 0), at 4 bits with a palette.
    write("bmp-4-width0.bmp", bmp(0, 1375731712, 4, None, palette=pal16[:28], data=b""))
    write("bmp-4-height0.bmp", bmp(3, 0, 4, None, palette=pal16[:28], data=b""))


if __name__ == "__main__":
    for name in os.listdir(OUT):
        if name.startswith("gen-"):
            os.remove(os.path.join(OUT, name))
    make_pngs()
    make_jpegs()
    make_bmps()
