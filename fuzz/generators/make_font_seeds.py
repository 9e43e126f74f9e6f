#!/usr/bin/env python3
"""Writes the generated seeds of the font target into fuzz/corpus/font/gen-*.ttf:
TrueType files of rectangular glyphs whose sizes stand at the glyph page's
limits and one pixel past them, at the pixel size the target asks for.

The limits (kyrgx/ImageFont.cpp): a glyph wider or higher than 8 times the
size is left out; a row of the atlas holds glyphs while each one's width and
its empty column fit within 1024 pixels; a glyph whose row and empty row would
end below 16384 pixels is cut from a full page. The target reads the pixel
size from the byte in the middle of the file (1 + byte % 300), so each file
is padded to put the size there. Each font has one pixel to the unit at its
size, so that a glyph's rectangle is its bitmap to the pixel.

Run it again after changing it: it removes the gen-* seeds of the font
target and writes them anew. Python 3, no modules beyond the standard library.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
FOLDER = os.path.join(os.path.dirname(HERE), "corpus", "font")


def checksum(data):
    data += b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def rectangle(x0, y0, x1, y1):
    """A glyph of one closed contour, the rectangle's four on-curve corners."""
    points = [(x0, y0), (x0, y1), (x1, y1), (x1, y0)]
    data = struct.pack(">hhhhh", 1, x0, y0, x1, y1)
    data += struct.pack(">HH", len(points) - 1, 0)  # last point of the contour, no instructions
    data += bytes([0x01] * len(points))  # on curve, 16-bit deltas
    last = 0
    for x, _ in points:
        data += struct.pack(">h", x - last)
        last = x
    last = 0
    for _, y in points:
        data += struct.pack(">h", y - last)
        last = y
    return data + b"\0" * (-len(data) % 4)


def cmap4(first, count):
    """Code points first .. first + count - 1 to glyphs 1 .. count."""
    end = first + count - 1
    body = struct.pack(">HH", end, 0xFFFF)  # end codes, the last segment closing the table
    body += b"\0\0"  # reserved pad
    body += struct.pack(">HH", first, 0xFFFF)  # start codes
    body += struct.pack(">hh", 1 - first, 1)  # deltas
    body += struct.pack(">HH", 0, 0)  # range offsets
    # Two segments: search range 4, entry selector 1, range shift 0.
    return struct.pack(">HHHHHHH", 4, 14 + len(body), 0, 4, 4, 1, 0) + body


def cmap12(groups):
    """Groups (first, last, first glyph) of code points up to U+10FFFF."""
    body = b"".join(struct.pack(">III", a, b, g) for a, b, g in groups)
    return struct.pack(">HHIII", 12, 0, 16 + len(body), 0, len(groups)) + body


def font(glyphs, pixel_size, first=0x41, high_groups=None):
    """A font of the rectangles (x0, y0, x1, y1) in pixels at pixel_size,
    mapped from the code point first on; high_groups maps code points of a
    format 12 table to glyphs as well."""
    upem = max(16, pixel_size)
    unit = upem // pixel_size  # units to the pixel
    outlines = [b""] + [rectangle(*(v * unit for v in g)) for g in glyphs]
    loca = [0]
    for g in outlines:
        loca.append(loca[-1] + len(g))
    widest = max(g[2] for g in glyphs) * unit
    tallest = max(g[3] for g in glyphs) * unit
    lowest = min(g[1] for g in glyphs) * unit
    tables = {}
    tables[b"head"] = struct.pack(">IIIIHHQQhhhhHHhhh", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0, upem, 0, 0,
                                  0, lowest, widest, tallest, 0, 1, 2, 1, 0)
    ascender = min(tallest, 32767)
    tables[b"hhea"] = struct.pack(">IhhhHhhhhhhhhhhhH", 0x00010000, ascender, lowest, 0, min(widest + unit, 65535),
                                  0, 0, widest, 1, 0, 0, 0, 0, 0, 0, 0, len(outlines))
    tables[b"maxp"] = struct.pack(">IHHHHHHHHHHHHHH", 0x00010000, len(outlines), 4, 1, 0, 0, 2, 0, 0, 0, 0, 0,
                                  0, 0, 0)
    tables[b"hmtx"] = struct.pack(">Hh", unit, 0) + b"".join(
        struct.pack(">Hh", min(g[2] * unit + unit, 65535), g[0] * unit) for g in glyphs)
    tables[b"loca"] = b"".join(struct.pack(">I", o) for o in loca)
    tables[b"glyf"] = b"".join(outlines)
    subtables = [(3, 1, cmap4(first, len(glyphs)))]
    if high_groups:
        subtables.append((3, 10, cmap12(high_groups)))
    directory = struct.pack(">HH", 0, len(subtables))
    offset = 4 + 8 * len(subtables)
    data = b""
    for platform, encoding, table in subtables:
        directory += struct.pack(">HHI", platform, encoding, offset + len(data))
        data += table
    tables[b"cmap"] = directory + data
    tags = sorted(tables)
    out = struct.pack(">IHHHH", 0x00010000, len(tags), 32, 2, len(tags) * 16 - 32)
    offset = 12 + 16 * len(tags)
    body = b""
    for tag in tags:
        table = tables[tag]
        out += tag + struct.pack(">III", checksum(table), offset + len(body), len(table))
        body += table + b"\0" * (-len(table) % 4)
    return out + body


def asked_at(data, pixel_size):
    """The file padded so that the target asks for pixel_size: the middle
    byte of the whole is pixel_size - 1 (FreeType reads no further than the
    tables)."""
    assert 1 <= pixel_size <= 256
    n = len(data)
    padding = bytearray(n + 2)
    padding[(2 * n + 2) // 2 - n] = pixel_size - 1
    return data + bytes(padding)


def seeds():
    out = {}
    # The largest glyph kept is 8 times the size wide or high; one pixel more
    # and it is left out. At 16 pixels: 128.
    out["scale-limit-16px"] = (16, [(0, 0, 128, 10), (0, 0, 10, 128), (0, 0, 128, 128), (2, -3, 12, 9)])
    out["scale-past-16px"] = (16, [(0, 0, 129, 10), (0, 0, 10, 129), (0, 0, 128, 128), (2, -3, 12, 9)])
    out["scale-limit-1px"] = (1, [(0, 0, 8, 1), (0, 0, 1, 8), (0, 0, 9, 1), (0, 0, 1, 9)])
    out["scale-limit-2px"] = (2, [(0, 0, 16, 16), (0, -1, 17, 1), (0, 0, 1, 1)])
    # A row holds a glyph and its empty column within 1024 pixels: 1023 wide
    # alone, or 511 and 511; a pixel more starts a new row. At 128 pixels a
    # glyph may be 1024 wide, which no row holds with its column.
    out["row-one-glyph-1023"] = (128, [(0, 0, 1023, 4), (0, 0, 1, 4), (0, 0, 5, 5)])
    out["row-two-glyphs-511"] = (128, [(0, 0, 511, 4), (0, 0, 511, 6), (0, 0, 1, 1), (0, 0, 1022, 2)])
    out["row-past-512"] = (128, [(0, 0, 511, 4), (0, 0, 512, 6), (0, 0, 1, 1)])
    out["row-glyph-1024"] = (128, [(0, 0, 1024, 3), (0, 0, 2, 2), (0, 0, 1023, 1)])
    out["row-glyph-1025"] = (128, [(0, 0, 1025, 3), (0, 0, 2, 2)])
    out["row-with-bearing"] = (128, [(7, -5, 518, 4), (3, 0, 514, 6), (0, 0, 1, 1)])
    # Rows of 2048 (a glyph 2047 high and the empty row) fill 16384 pixels
    # with eight; a glyph in a ninth row is cut, and so is an eighth row one
    # pixel higher. Each row is a wide glyph of few pixels and a narrow tall
    # one beside it (1020, its column, 2 and its column: 1024), so that the
    # next wide glyph starts a row. (A glyph one pixel wide or high renders
    # without pixels at this size, and takes no place.)
    row = [(0, 0, 1020, 2), (0, 0, 2, 2047)]
    out["page-height-limit-256px"] = (256, row * 8 + [(0, 0, 1020, 2), (0, 0, 3, 3)])
    out["page-height-past-256px"] = (256, row * 7 + [(0, 0, 1020, 2), (0, 0, 2, 2048), (0, 0, 2, 2)])
    out["page-height-short-256px"] = (256, row * 7 + [(0, 0, 1020, 2), (0, 0, 2, 2046), (0, 0, 1000, 2)])
    # The largest size, and the highest code point (U+10FFFF) in a format 12
    # table beside a glyph of the first page: 4352 pages.
    highest = [(0x41, 0x42, 1), (0x1F600, 0x1F600, 2), (0x10FFFF, 0x10FFFF, 3)]
    out["highest-code-point-16px"] = (16, [(0, 0, 128, 8), (0, 0, 8, 8), (1, 1, 7, 7)], highest)
    out["largest-size-256px"] = (256, [(0, 0, 2048, 20), (0, 0, 20, 2048), (0, 0, 2049, 1)])
    return out


def main():
    os.makedirs(FOLDER, exist_ok=True)
    for old in os.listdir(FOLDER):
        if old.startswith("gen-"):
            os.remove(os.path.join(FOLDER, old))
    made = seeds()
    for name, shape in sorted(made.items()):
        size, glyphs = shape[0], shape[1]
        groups = shape[2] if len(shape) > 2 else None
        with open(os.path.join(FOLDER, "gen-%s.ttf" % name), "wb") as f:
            f.write(asked_at(font(glyphs, size, high_groups=groups), size))
    print("%-20s %4d seeds" % ("font", len(made)))


if __name__ == "__main__":
    main()
