#!/usr/bin/env python3
"""Writes the generated seeds of the JSON readers' fuzz targets into
fuzz/corpus/<reader>/gen-*.json (the hand-made seeds beside them stay).

Each reader's fields are written out below with their bounds. For every
number field the seeds hold its bounds from both sides: at the bound and one
past it, as an integer, as a whole float ("10.0", "1.0e+01") and as a
fraction on either side, and the numbers every field meets (negative zero,
exponents past the double range and below it, the ends of the 64-bit range).
Texts take control characters, NUL, U+FFFD, the ends of each UTF-8 length,
escaped lone surrogates and raw bytes that are no UTF-8. Fractions go where
the program writes numbers back. Run it again after changing it: it removes
the gen-* seeds of the readers it writes and writes them anew. Python 3, no
modules beyond the standard library.

Usage: fuzz/generators/make_json_seeds.py [READER...]
"""
import copy as copying
import json
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(os.path.dirname(HERE), "corpus")

FLT_MAX = "3.4028234663852886e+38"  # the largest single-precision number
FLT_MAX_PAST = "3.402823466385289e+38"  # the next double above it
FLT_ROUNDS_TO_MAX = "3.4028235e+38"  # above it, yet rounds to it in single precision
FLT_MIN = "1.1754943508222875e-38"  # the smallest normal single-precision number
FLT_MIN_BELOW = "1.1754943508222874e-38"  # the next double below it
FLT_TRUE_MIN = "1.401298464324817e-45"  # the smallest subnormal one
FLT_ROUNDS_TO_ZERO = "7e-46"  # rounds to zero in single precision


class Raw:
    """A JSON token written as it is: a number's own spelling, an escape the
    JSON library refuses, or bytes that are no UTF-8."""

    def __init__(self, text):
        self.bytes = text if isinstance(text, bytes) else text.encode("utf-8")


def dump(value):
    """The value as JSON bytes, Raw tokens as they are, other texts with
    json.dumps (control characters as \\u escapes, the rest as UTF-8)."""
    if isinstance(value, Raw):
        return value.bytes
    if isinstance(value, dict):
        return b"{" + b",".join(dump(k if isinstance(k, Raw) else str(k)) + b":" + dump(v)
                                for k, v in value.items()) + b"}"
    if isinstance(value, list):
        return b"[" + b",".join(dump(v) for v in value) + b"]"
    return json.dumps(value, ensure_ascii=False).encode("utf-8")


def number_text(x):
    """A number as JSON spells it: whole ones without a point."""
    if isinstance(x, int):
        return str(x)
    return repr(x)


def whole_float(b):
    return "%d.0" % b


def exponent(b):
    return "%.6e" % b  # 100 -> 1.000000e+02


def int_bounds(lo, hi):
    """(name, token) of a whole-number field of [lo, hi]: each bound from
    both sides as integer, whole float, exponent and fraction."""
    out = []
    for side, bound, step in (("min", lo, -1), ("max", hi, 1)):
        past = bound + step
        out += [
            (side, str(bound)),
            (side + "-whole-float", whole_float(bound)),
            (side + "-exponent", exponent(bound)),
            (side + "-past", str(past)),
            (side + "-past-whole-float", whole_float(past)),
            (side + "-past-exponent", exponent(past)),
            (side + "-fraction-inside", number_text(bound - step * 0.5)),
            (side + "-fraction-past", number_text(bound + step * 0.5)),
            (side + "-just-past", number_text(bound + step * 1e-6)),
            (side + "-just-inside", number_text(bound - step * 1e-6)),
        ]
    return out + SPECIAL_NUMBERS


def float_bounds(lo, hi):
    """(name, token) of a floating-point field of [lo, hi] (texts of the
    bounds as JSON spells them)."""
    out = [("min", lo), ("max", hi)]
    for side, bound, step in (("min", lo, -1), ("max", hi, 1)):
        b = float(bound)
        past = b + step * max(abs(b) * 1e-15, 1e-300)
        out += [(side + "-past", repr(past)), (side + "-inside", repr(b - step * max(abs(b) * 1e-15, 1e-300)))]
    return out + SPECIAL_NUMBERS


SPECIAL_NUMBERS = [
    ("negative-zero", "-0"),
    ("negative-zero-float", "-0.0"),
    ("zero-exponent", "0e0"),
    ("largest-double", "1.7976931348623157e308"),
    ("past-double", "1e309"),
    ("past-double-negative", "-1e400"),
    ("below-double", "1e-400"),
    ("smallest-double", "5e-324"),
    ("int64-max", "9223372036854775807"),
    ("int64-max-past", "9223372036854775808"),
    ("int64-min", "-9223372036854775808"),
    ("int64-min-past", "-9223372036854775809"),
    ("uint64-max", "18446744073709551615"),
    ("uint64-max-past", "18446744073709551616"),
    ("two-to-63-float", "9.223372036854775808e18"),
    ("uint32-max", "4294967295"),
    ("uint32-max-past", "4294967296"),
    ("int32-min-past", "-2147483649"),
    ("fraction-tenth", "0.1"),
    ("fraction-third", "0.3333333333333333"),
    ("fraction-nine-digits", "2.90000009"),
]

# Texts: control characters, NUL, the ends of each UTF-8 length, U+FFFD,
# and (Raw) escapes and bytes that the JSON library refuses.
TEXTS = [
    ("control-01", "a\u0001b"),
    ("control-1f", "\u001f"),
    ("controls-escaped", Raw(r'"\b\f\n\r\t\u0000\u001F\u007f"')),
    ("delete", "x\u007f"),
    ("nul", "a\u0000b"),
    ("nul-only", "\u0000"),
    ("c1-controls", "\u0080\u0085\u009f"),
    ("replacement-character", "\ufffd"),
    ("replacement-escaped", Raw(r'"\ufffd\uFFFD"')),
    ("utf8-length-ends", "\u007f\u0080\u07ff\u0800\ud7ff\ue000\uffff\U00010000"),
    ("highest-code-point", "\U0010ffff"),
    ("highest-escaped", Raw(r'"\udbff\udfff"')),
    ("byte-order-mark", "\ufeff"),
    ("lone-high-surrogate", Raw(r'"\ud800"')),
    ("lone-low-surrogate", Raw(r'"\udfff"')),
    ("raw-overlong", Raw(b'"\xc0\x80"')),
    ("raw-overlong-3", Raw(b'"\xe0\x80\xaf"')),
    ("raw-surrogate", Raw(b'"\xed\xa0\x80"')),
    ("raw-past-highest", Raw(b'"\xf4\x90\x80\x80"')),
    ("raw-truncated", Raw(b'"\xe2\x82"')),
    ("raw-lone-continuation", Raw(b'"\x80"')),
    ("raw-ff", Raw(b'"\xff"')),
    ("raw-control", Raw(b'"a\x01b"')),
    ("empty", ""),
]


def texts_with(base):
    """TEXTS, the plain ones following base (a name that is otherwise known)."""
    out = []
    for name, text in TEXTS:
        out.append((name, text if isinstance(text, Raw) or not base else base + text))
    return out


def set_path(document, path, value):
    node = document
    for key in path[:-1]:
        node = node[key]
    node[path[-1]] = value


def copy(document):
    return copying.deepcopy(document)


class Seeds:
    def __init__(self, reader):
        self.reader = reader
        self.files = {}

    def add(self, name, document):
        data = document if isinstance(document, bytes) else dump(document)
        name = "gen-" + re.sub(r"[^A-Za-z0-9.+-]+", "_", name).strip("-_")
        if name in self.files and self.files[name] != data:
            raise SystemExit("%s: two seeds named %s" % (self.reader, name))
        self.files[name] = data

    def vary(self, prefix, template, path, variants):
        """One seed for each variant of the field at path, the rest of the
        template as it is."""
        for name, token in variants:
            document = copy(template)
            set_path(document, path, Raw(token) if isinstance(token, str) and not isinstance(token, Raw)
                     else token)
            self.add("%s-%s" % (prefix, name) if name else prefix, document)

    def vary_text(self, prefix, template, path, base=""):
        for name, text in texts_with(base):
            document = copy(template)
            set_path(document, path, text)
            self.add("%s-%s" % (prefix, name), document)

    def write(self, extension=".json"):
        folder = os.path.join(CORPUS, self.reader)
        os.makedirs(folder, exist_ok=True)
        for old in os.listdir(folder):
            if old.startswith("gen-"):
                os.remove(os.path.join(folder, old))
        for name, data in sorted(self.files.items()):
            with open(os.path.join(folder, name + extension), "wb") as f:
                f.write(data)
        print("%-20s %4d seeds" % (self.reader, len(self.files)))


# ---------------------------------------------------------------------------
# The parameter store's files: every INT of a store at the same variant in one
# seed (the store takes each value on its own, a mistyped one refusing the
# file), each FLOAT likewise, each text and list with every text variant, and
# colours at the ends of 32 and 64 bits.


def store_file(values):
    return {"paramaters": {name: {"value": value} for name, value in values.items()}}


def store_seeds(reader, rules, held=None):
    """Seeds of a store of the rules {name: (kind, ...)}: ("INT", lo, hi),
    ("FLOAT", lo_text, hi_text), ("BOOL",), ("LIST", [entries]), ("STRING",),
    ("COLOR",). held: entries of names the store does not declare, each added
    beside every seed's values."""
    s = Seeds(reader)
    ints = {n: r for n, r in rules.items() if r[0] == "INT"}
    floats = {n: r for n, r in rules.items() if r[0] == "FLOAT"}
    texts = [n for n, r in rules.items() if r[0] in ("STRING", "LIST")]
    colors = [n for n, r in rules.items() if r[0] == "COLOR"]

    def with_held(document):
        if held:
            document["paramaters"].update(copy(held))
        return document

    if ints:
        labels = [name for name, _ in int_bounds(0, 1)]
        for i, label in enumerate(labels):
            s.add("ints-" + label, with_held(store_file(
                {n: Raw(int_bounds(r[1], r[2])[i][1]) for n, r in ints.items()})))
        # Each field alone one past its bounds and as a fraction: the others stay.
        for n, r in ints.items():
            for name, token in int_bounds(r[1], r[2])[:20]:
                if "past" in name or "fraction" in name:
                    s.add("int-%s-%s" % (n, name), with_held(store_file({n: Raw(token)})))
    if floats:
        labels = [name for name, _ in float_bounds("0", "1")]
        for i, label in enumerate(labels):
            s.add("floats-" + label, with_held(store_file(
                {n: Raw(float_bounds(r[1], r[2])[i][1]) for n, r in floats.items()})))
        for n, r in floats.items():
            for token in ("0.30000001192092896", "0.7", "0.123456789", "1e-7", "0.99999994"):
                s.add("float-%s-fraction-%s" % (n, token), with_held(store_file({n: Raw(token)})))
    for name, text in TEXTS:
        # Each text after a known one, and before it.
        for order in ("after", "before"):
            values = {}
            for n in texts:
                kind = rules[n]
                base = kind[1][0] if kind[0] == "LIST" else "Folder"
                values[n] = text if isinstance(text, Raw) else base + text if order == "after" else text + base
            if values and (order == "after" or not isinstance(text, Raw)):
                s.add("texts-%s-%s" % (order, name), with_held(store_file(values)))
    for n, r in rules.items():
        if r[0] == "LIST":
            for entry in r[1]:
                s.add("list-%s-%s" % (n, entry), with_held(store_file({n: entry})))
                for variant, changed in (("upper", entry.upper()), ("lower", entry.lower()),
                                         ("nul", entry + "\u0000"), ("control", entry + "\u0001"),
                                         ("space", entry + " "), ("byte-order-mark", "\ufeff" + entry),
                                         ("replacement", entry + "\ufffd"), ("c1-control", entry + "\u0085")):
                    if changed != entry:
                        s.add("list-%s-%s-%s" % (n, entry, variant), with_held(store_file({n: changed})))
        if r[0] == "BOOL":
            for variant, token in (("true", "true"), ("false", "false"), ("one", "1"), ("zero-float", "0.0"),
                                   ("text", '"true"')):
                s.add("bool-%s-%s" % (n, variant), with_held(store_file({n: Raw(token)})))
    if colors:
        for label, token in (("zero", "0"), ("uint32-max", "4294967295"), ("uint32-max-past", "4294967296"),
                             ("int32-min", "-2147483648"), ("int32-min-past", "-2147483649"),
                             ("minus-one", "-1"), ("int64-max", "9223372036854775807"),
                             ("int64-min", "-9223372036854775808"), ("uint64-max", "18446744073709551615"),
                             ("uint64-past", "18446744073709551616"), ("whole-float", "255.0"),
                             ("fraction", "255.5"), ("exponent", "1e3"), ("negative-zero", "-0")):
            s.add("colors-" + label, with_held(store_file({n: Raw(token) for n in colors})))
    s.add("all-null", with_held(store_file({n: None for n in rules})))
    return s


HISTOGRAM = {
    "channels": ("LIST", ["RGB", "R", "G", "B", "Grayscale"]),
    "displayMode": ("LIST", ["Linear", "Logarithmic"]),
    "showZeros": ("BOOL",),
}

SEQUENCE = {
    "targetDirectory": ("STRING",),
    "filenamePrefix": ("STRING",),
    "indexEnabled": ("BOOL",),
    "index": ("INT", 0, 9999999),
    "timestampEnabled": ("BOOL",),
    "timestampFormat": ("STRING",),
    "imageFiletype": ("STRING",),
    "jpgQuality": ("INT", 0, 100),
    "hotkey": ("STRING",),
    "intervallMinutes": ("INT", 0, 60),
    "intervallSeconds": ("INT", 0, 59),
    "endAfterTimeEnabled": ("BOOL",),
    "endTimeMinutes": ("INT", 0, 60),
    "endTimeSeconds": ("INT", 0, 59),
    "endAfterFramesEnabled": ("BOOL",),
    "endFrames": ("INT", 0, 9999999),
}

MEASURE_SETTINGS = {"lastDirectory": ("STRING",)}

INT64 = (-9223372036854775808, 9223372036854775807)
MEASURE_APPEARANCE = {
    "LineWidth": ("INT", 1, 10),
    "EdgeSize": ("INT", 5, 10),
    "Max-Scaling-Width": ("INT", 200, 600),
    "FontSize": ("INT", 12, 30),
    "LineColor": ("INT",) + INT64,
    "EdgeColor": ("INT",) + INT64,
    "EdgeOverColor": ("INT",) + INT64,
    "AnnotationTextColor": ("INT",) + INT64,
    "AnnotationBackColor": ("INT",) + INT64,
    "AnnotationBorderColor": ("INT",) + INT64,
    "ScaleBarAlignment": ("LIST", ["BottomLeft", "BottomCenter", "BottomRight", "MiddleLeft", "MiddleCenter",
                                   "MiddleRight", "TopLeft", "TopCenter", "TopRight"]),
    "AnnotationBorderEnabled": ("BOOL",),
    "ShowOverlay": ("BOOL",),
    "ShowScaleBar": ("BOOL",),
}

PARAMETER_STORE = {
    "Gain": ("INT", -5, 100),
    "Wide": ("INT",) + INT64,
    "Opacity": ("FLOAT", "0.1", "1.0"),
    "Scale": ("FLOAT", "-1e300", "1e300"),
    "Backdrop": ("BOOL",),
    "Corner": ("LIST", ["Top left", "Top right", "Bottom", "\u00dcber"]),
    "Prefix": ("STRING",),
    "Color": ("COLOR",),
}

OVERLAY_PARAMETERS = {
    "Corner": ("LIST", ["Top left", "Top right", "Bottom"]),
    "Size": ("INT", 10, 10000),
    "Opacity": ("FLOAT", "0.1", "1.0"),
    "Color": ("COLOR",),
    "Circle": ("BOOL",),
}


def overlay_parameter_seeds():
    s = store_seeds("overlay_parameters", OVERLAY_PARAMETERS)
    # Entries held for parameters the script does not declare come back as
    # the file gives them: fractions, huge numbers and texts of every kind.
    held = {
        "Kept": {"type": "FLOAT", "min": Raw("0.1"), "max": Raw("1e308"), "value": Raw("0.30000001192092896")},
        "Tiny": {"type": "float", "value": Raw("5e-324"), "min": Raw("-0.0"), "max": Raw("1.7976931348623157e308")},
        "Big": {"type": "INT", "min": Raw("-9223372036854775808"), "max": Raw("18446744073709551615"),
                "value": Raw("9223372036854775808")},
        "Third": {"type": "Float", "value": Raw("0.3333333333333333")},
    }
    s.add("held-fractions", {"paramaters": {**copy(held), "Size": {"value": 10000}}})
    for name, text in TEXTS:
        s.add("held-text-" + name, {"paramaters": {"Note": {"type": "STRING", "value": text}}})
        if not isinstance(text, Raw):
            s.add("held-name-" + name, {"paramaters": {"Kept" + text: {"type": "INT", "value": 1}}})
    for token in ("0.1", "2.5e-8", "1e300", "-0.0", "0.99999994", "123456.789"):
        s.add("held-float-" + token, {"paramaters": {"Kept": {"type": "FLOAT", "value": Raw(token)}}})
    return s


# ---------------------------------------------------------------------------
# Files with rules of their own.


def window_settings_seeds():
    s = Seeds("window_settings")
    template = {"language": "de-DE", "position-size": {"position": {"x": 32, "y": 24}, "size": {"x": 1280, "y": 700}}}
    for group, lo in (("size", 0), ("position", -1000000)):
        for axis in ("x", "y"):
            s.vary("%s-%s" % (group, axis), template, ["position-size", group, axis], int_bounds(lo, 1000000))
    s.vary_text("language", template, ["language"], "de-DE")
    # Every field at its bounds at once, whole floats and fractions.
    s.add("all-at-bounds-whole-float",
          {"language": "ja-JP", "position-size": {"position": {"x": Raw("-1000000.0"), "y": Raw("1e6")},
                                                  "size": {"x": Raw("1.0e6"), "y": Raw("0.0")}}})
    s.add("all-fractions",
          {"language": "en-US", "position-size": {"position": {"x": Raw("-999999.9"), "y": Raw("-0.1")},
                                                  "size": {"x": Raw("0.999"), "y": Raw("999999.5")}}})
    return s


CAMERAS = ["QAN-V1:63000005", "QGE-C16X-52000003", "QGE-M13-52000004", "QU3-C13B-41000001", "QU3-M50M-41000002"]


def configuration_seeds():
    s = Seeds("configuration")

    def device(name, zoom="1.0", rotation="0.0", h=False, v=False):
        return {"name": name, "scrollZoom": {"horizontal_flip": h, "rotation": Raw(rotation), "vertical_flip": v,
                                             "zoom": Raw(zoom)}}

    def config(devices, folder="/tmp/Bilder"):
        return {"application-settings": {"devices": devices, "image_directory": folder}}

    template = config([device(CAMERAS[3], "1.5", "90.0", True), device(CAMERAS[1], "0.75", "270.0", False, True)])
    # A zoom is a positive finite single; a rotation any finite single.
    zooms = [("zero", "0"), ("negative-zero", "-0.0"), ("smallest-subnormal", FLT_TRUE_MIN),
             ("rounds-to-zero", FLT_ROUNDS_TO_ZERO), ("smallest-normal", FLT_MIN), ("largest", FLT_MAX),
             ("past-largest", FLT_MAX_PAST), ("rounds-to-largest", FLT_ROUNDS_TO_MAX), ("negative", "-1.5"),
             ("tenth", "0.1"), ("third", "0.3333333333333333"), ("nine-digits", "1.23456789"),
             ("whole-float", "2.0"), ("exponent", "2.5e0"), ("past-double", "1e309"), ("below-double", "1e-400"),
             ("true", "true"), ("false", "false"), ("text", '"1.5"'), ("huge-int", "18446744073709551616")]
    rotations = [("negative-zero", "-0.0"), ("largest", FLT_MAX), ("largest-negative", "-" + FLT_MAX),
                 ("past-largest", FLT_MAX_PAST), ("past-largest-negative", "-" + FLT_MAX_PAST),
                 ("rounds-to-largest", FLT_ROUNDS_TO_MAX), ("fraction", "45.5"), ("tenth", "0.1"),
                 ("just-below-full-turn", "359.99999"), ("full-turn", "360"), ("negative", "-90"),
                 ("subnormal", FLT_TRUE_MIN), ("past-double", "-1e309"), ("true", "true")]
    s.vary("zoom", template, ["application-settings", "devices", 0, "scrollZoom", "zoom"], zooms)
    s.vary("rotation", template, ["application-settings", "devices", 0, "scrollZoom", "rotation"], rotations)
    s.vary_text("folder", template, ["application-settings", "image_directory"], "/tmp/Bilder")
    s.vary_text("name", template, ["application-settings", "devices", 0, "name"], CAMERAS[3])
    s.add("every-camera-fractions", config([device(c, z, r, i % 2 == 0, i % 3 == 0) for i, (c, z, r) in enumerate(
        zip(CAMERAS, ("0.1", "1.1", "2.2", "0.3333333333333333", "7.77"), ("0.5", "-179.9", "33.3", "1e-3", "89.99")))]))
    s.add("devices-object-fractions", {"application-settings": {"devices": {
        "b": device(CAMERAS[1], "0.2", "12.34"), "a": device(CAMERAS[4], "3.3", "-0.7")}, "image_directory": ""}})
    return s


def device_settings_seeds():
    s = Seeds("device_settings")
    template = {"binning": "Disabled", "height": "48", "videoformat": "BayerRG12p", "width": "80"}
    # Width 16 to 160 in steps of 8, height 8 to 96 in steps of 8, as texts
    # read with base 0.
    sizes = {
        "width": ["16", "15", "17", "8", "24", "152", "160", "161", "168", "159", "0x10", "0xA0", "0xa1", "0xF",
                  "020", "0240", "0241", "017", "16.0", "160.5", "15.9", "1.6e2", "1e2", " 160", "+16", "-16",
                  "-0", "160\u0000", "1\u00006", "\u000b16", "0x", "9223372036854775807", "9223372036854775808",
                  "-9223372036854775809", "18446744073709551776", "0x00000000000000000a0", "4294967312",
                  "0x1000000A0", "-4294967216"],
        "height": ["8", "7", "9", "0", "16", "88", "96", "97", "104", "95", "0x8", "0x60", "0x61", "010",
                   "0140", "0141", "8.0", "96.5", "7.9", "9.6e1", " \t96", "+96", "-8", "96\u0000x",
                   "\u00018", "0X", "-9223372036854775808", "4294967392", "0x100000060", "-4294967200"],
    }
    for field, values in sizes.items():
        for i, value in enumerate(values):
            document = copy(template)
            document[field] = value
            s.add("%s-%02d" % (field, i), document)
    s.vary_text("videoformat", template, ["videoformat"], "BayerRG12p")
    s.vary_text("binning", template, ["binning"], "Disabled")
    s.vary_text("width-text", template, ["width"], "80")
    for fmt in ("BayerRG8", "BayerRG16", "bayerrg8", "BAYERRG16", "BayerRG12", "Mono8"):
        document = copy(template)
        document["videoformat"] = fmt
        s.add("format-" + fmt, document)
    return s


def microscopes_seeds():
    s = Seeds("microscopes")

    def magnification(name="10x", dots="2.9", places="2", unit="\u00b5m"):
        return {"name": name, "unit": unit, "decimal-planes": Raw(places), "dots-per-unit": Raw(dots)}

    template = {"microscopes": [{"name": "Scope", "magnifications": [magnification(), magnification("40x", "11.6", "3")],
                                 "selected-magnification": "40x"}], "selected-microscope": "Scope"}
    path = ["microscopes", 0, "magnifications", 0]
    s.vary("places", template, path + ["decimal-planes"], int_bounds(0, 6))
    dots = [("smallest-normal", FLT_MIN), ("below-smallest-normal", FLT_MIN_BELOW),
            ("smallest-subnormal", FLT_TRUE_MIN), ("largest", FLT_MAX), ("past-largest", FLT_MAX_PAST),
            ("rounds-to-largest", FLT_ROUNDS_TO_MAX), ("shortest-of-smallest", "1.1754944e-38"),
            ("shortest-of-largest", "3.4028235e38"), ("zero", "0"), ("negative-zero", "-0.0"), ("negative", "-2.9"),
            ("tenth", "0.1"), ("third", "0.3333333333333333"), ("nine-digits", "2.90000009"),
            ("eight-digits", "1234.5678"), ("whole-float", "100.0"), ("exponent", "1e2"), ("tiny", "1e-30"),
            ("huge", "1e30"), ("past-double", "1e309"), ("below-double", "1e-400"), ("integer", "7"),
            ("uint64", "18446744073709551615"), ("text", '"2.9"')]
    s.vary("dots", template, path + ["dots-per-unit"], dots)
    s.vary_text("unit", template, path + ["unit"], "\u00b5m")
    s.vary_text("magnification-name", template, path + ["name"], "10x")
    s.vary_text("microscope-name", template, ["microscopes", 0, "name"], "Scope")
    s.vary_text("selected", template, ["selected-microscope"], "Scope")
    s.vary_text("selected-magnification", template, ["microscopes", 0, "selected-magnification"], "40x")
    s.add("every-places-fraction", {"microscopes": [{"name": "F", "magnifications": [
        magnification(str(p), d, t) for p, (d, t) in enumerate(
            (("0.1", "-0.5"), ("0.2", "0.5"), ("0.30000001", "5.9"), ("1.17549435e-38", "6.0"),
             ("3.40282347e38", "6.5"), ("12345.678", "7"), ("2.5e-10", "-1")))],
        "selected-magnification": "3"}], "selected-microscope": "F"})
    return s


def objects_seeds():
    s = Seeds("objects")

    def appearance(line="-1", edge="-16745780", over="-65536", size="5", width="1"):
        return {"lineColor": Raw(line), "edgeColor": Raw(edge), "edgeOverColor": Raw(over), "edgeSize": Raw(size),
                "lineWidth": Raw(width)}

    line = {"type": Raw("1"), "points": [{"x": Raw("10"), "y": Raw("20")}, {"x": Raw("300"), "y": Raw("200")}],
            "relativePoints": [{"x": Raw("0.015625"), "y": Raw("0.041666668")},
                               {"x": Raw("0.46875"), "y": Raw("0.41666666")}], "appearance": appearance()}
    note = {"type": Raw("7"), "points": [{"x": Raw("64"), "y": Raw("48")}],
            "relativePoints": [{"x": Raw("0.1"), "y": Raw("0.1")}], "userText": "Probe", "appearance": appearance()}
    view = {"rotation": Raw("90"), "flipHorizontal": True, "flipVertical": False, "imageWidth": Raw("640"),
            "imageHeight": Raw("480")}
    template = {"objects": [line, note], "view": view}
    rotations = [("zero", "0"), ("negative-zero", "-0.0"), ("quarter-whole-float", "90.0"),
                 ("quarter-exponent", "9e1"), ("quarter-just-below", "89.99999999999999"),
                 ("quarter-just-above", "90.00000000000001"), ("quarter-fraction", "90.5"), ("half", "180"),
                 ("three-quarters", "270.0"), ("three-quarters-past", "270.0000001"), ("full", "360"),
                 ("negative-quarter", "-90"), ("one", "1"), ("past-double", "1e309"), ("true", "true"),
                 ("text", '"90"')]
    s.vary("rotation", template, ["view", "rotation"], rotations)
    for side in ("imageWidth", "imageHeight"):
        s.vary(side, template, ["view", side], int_bounds(1, 1000000))
    for flag in ("flipHorizontal", "flipVertical"):
        s.vary(flag, template, ["view", flag], [("false", "false"), ("true", "true"), ("one", "1"), ("null", "null")])
    s.vary("type", template, ["objects", 0, "type"], int_bounds(1, 7) + [("calibration", "9"), ("eight", "8"),
                                                                         ("true", "true"), ("false", "false")])
    for i, key in ((0, "edgeSize"), (1, "lineWidth")):
        lo, hi = (5, 10) if key == "edgeSize" else (1, 10)
        s.vary(key, template, ["objects", 0, "appearance", key], int_bounds(lo, hi))
    for key in ("lineColor", "edgeColor", "edgeOverColor"):
        s.vary(key, template, ["objects", 0, "appearance", key],
               [("zero", "0"), ("uint32-max", "4294967295"), ("uint32-past", "4294967296"),
                ("int32-min", "-2147483648"), ("int32-min-past", "-2147483649"), ("fraction", "255.9"),
                ("negative-fraction", "-0.5"), ("whole-float", "4294967295.0"), ("int64-max", "9223372036854775807"),
                ("int64-past", "9223372036854775808"), ("int64-min", "-9223372036854775808"),
                ("int64-min-past", "-9223372036854775809"), ("uint64-max", "18446744073709551615"),
                ("uint64-past", "18446744073709551616"), ("two-to-63-float", "9.223372036854775808e18"),
                ("past-double", "1e309"), ("true", "true")])
    points = [("fraction", "10.25"), ("tenth", "0.1"), ("negative-fraction", "-0.75"), ("largest-single", FLT_MAX),
              ("past-single", FLT_MAX_PAST), ("negative-zero", "-0.0"), ("subnormal", FLT_TRUE_MIN),
              ("nine-digits", "123.456789"), ("huge", "2100000000.5"), ("true", "true")]
    s.vary("point-x", template, ["objects", 0, "points", 0, "x"], points)
    s.vary("relative-y", template, ["objects", 0, "relativePoints", 1, "y"], points)
    # From another image size the relative points are laid onto the current
    # image, where a large one lands past the single-precision numbers.
    stretched = copy(template)
    stretched["view"]["imageHeight"] = Raw("960")
    s.vary("stretched-relative-y", stretched, ["objects", 0, "relativePoints", 1, "y"], points)
    s.vary_text("text", template, ["objects", 1, "userText"], "Probe")
    plain = copy(template)
    del plain["view"]
    s.vary("plain-point-y", plain, ["objects", 1, "points", 0, "y"], points)
    s.vary("plain-relative-x", plain, ["objects", 1, "relativePoints", 0, "x"], points)
    s.vary("plain-line-width", plain, ["objects", 1, "appearance", "lineWidth"],
           [("tenth", "0.1"), ("just-above-one", "1.0000001"), ("fraction", "2.5"), ("just-below-ten", "9.9999999"),
            ("ten-fraction", "10.5"), ("largest-single", FLT_MAX), ("past-single", FLT_MAX_PAST)])
    return s


TABLES = {"Red": (255, 4095), "Green": (511, 1023), "Blue": (1023, 255)}


def lut_curves_seeds():
    s = Seeds("lut_curves")

    def curve(selector, mode, points):
        return {"mode": mode, "points": [{"x": Raw(x), "y": Raw(y)} for x, y in points], "selector": selector}

    template = {"objects": [curve("Red", "Cubic", [("0.0", "0.0"), ("100.0", "3000.0"), ("255.0", "4095.0")]),
                            curve("Green", "Linear", [("0.0", "1023.0"), ("511.0", "0.0")])]}
    # Coordinates are single-precision numbers: the bounds of the 32- and
    # 64-bit integers are no bounds of theirs. Each table and axis takes one
    # mode, the modes taking turns.
    modes = iter(["Linear", "Cubic", "Cubic", "Linear", "Linear", "Cubic"])
    for selector, (xmax, ymax) in TABLES.items():
        for axis, hi in (("x", xmax), ("y", ymax)):
            variants = [(n, t) for n, t in int_bounds(0, hi) if not n.startswith(("int", "uint", "two-to"))]
            variants += [("largest-single", FLT_MAX), ("past-single", FLT_MAX_PAST),
                         ("rounds-to-largest", FLT_ROUNDS_TO_MAX), ("subnormal", FLT_TRUE_MIN)]
            mode = next(modes)
            document = {"objects": [curve(selector, mode, [("0", "0"), ("1", "1"), (str(xmax), str(ymax))])]}
            s.vary("%s-%s-%s" % (selector, mode, axis), document, ["objects", 0, "points", 1, axis], variants)
    fractions = [("0.1", "0.1"), ("2.5", "1000.25"), ("100.333333", "3000.7"), ("254.99999", "4094.99999"),
                 ("255", "4095")]
    for mode in ("Linear", "Cubic"):
        s.add("Red-%s-fractions" % mode, {"objects": [curve("Red", mode, fractions)]})
        s.add("Blue-%s-fractions" % mode, {"objects": [curve("Blue", mode, [("0.5", "0.5"), ("511.5", "127.5"),
                                                                           ("1022.9", "254.9")])]})
    s.vary_text("mode", template, ["objects", 1, "mode"], "Linear")
    s.vary_text("selector", template, ["objects", 1, "selector"], "Green")
    for mode in ("linear", "CUBIC", "Raw", "Linear\u0000", "Cubic\u0001"):
        s.add("mode-" + mode.encode("unicode_escape").decode(),
              {"objects": [curve("Blue", mode, [("0", "0"), ("1023", "255")])]})
    return s


def overlays_seeds():
    s = Seeds("overlays")
    template = {"overlays": {"probe": {"enabled": True}, "second": {"enabled": False}, "gone": {"enabled": True}}}
    s.vary("probe-enabled", template, ["overlays", "probe", "enabled"],
           [("one", "1"), ("zero", "0"), ("zero-float", "0.0"), ("null", "null"), ("text", '"true"'),
            ("array", "[true]")])
    # Entries of scripts not listed are written back as the file gave them.
    kept = {"enabled": False, "tenth": Raw("0.1"), "third": Raw("0.3333333333333333"), "tiny": Raw("5e-324"),
            "huge": Raw("1.7976931348623157e308"), "negative-zero": Raw("-0.0"), "big": Raw("18446744073709551615"),
            "past-int64": Raw("9223372036854775808"), "min": Raw("-9223372036854775808"),
            "whole-float": Raw("2.0"), "exponent": Raw("1e2"), "nine-digits": Raw("2.90000009"),
            "past-double": Raw("1e309"), "text": "a\u0001\u0000\ufffd\U0010ffff"}
    s.add("kept-numbers", {"overlays": {"probe": {"enabled": True}, "later": kept}})
    for name, value in kept.items():
        s.add("kept-" + name, {"overlays": {"later": {"enabled": True, "value": value}}})
    for name, text in TEXTS:
        if isinstance(text, Raw):
            s.add("name-" + name, b'{"overlays": {' + text.bytes + b': {"enabled": true}, "probe": {"enabled": false}}}')
            s.add("kept-text-" + name, b'{"overlays": {"later": {"note": ' + text.bytes + b'}}}')
        else:
            s.add("name-" + name, {"overlays": {"probe" + text: {"enabled": True}, text: {"enabled": False}}})
            s.add("kept-text-" + name, {"overlays": {"later": {"note": text}, "second": {"enabled": True}}})
    return s


def theme_seeds():
    s = Seeds("theme")
    template = {"colors": {"accent": "ff8000", "text": "accent"},
                "fonts": {"small": {"file": "arial.ttf", "size": Raw("12")},
                          "big": {"file": "OpenSans-Regular.ttf", "size": Raw("30")}},
                "styles": {"button": {"backgroundColor": "accent", "border": [Raw("1"), Raw("1"), Raw("1"), Raw("1")],
                                      "font": "small", "margin": [Raw("0"), Raw("0"), Raw("0"), Raw("0")],
                                      "padding": [Raw("4"), Raw("2"), Raw("4"), Raw("2")], "textcolor": "text",
                                      "states": {"hover": {"skinColor": "202020", "padding": [Raw("5"), Raw("3"),
                                                                                                Raw("5"), Raw("3")]}}}}}
    sizes = [(n, t) for n, t in int_bounds(1, 256) if not n.startswith(("int64", "uint64", "uint32", "int32"))]
    s.vary("font-size", template, ["fonts", "small", "size"], sizes)
    for i, key in enumerate(("padding", "border", "margin")):
        variants = [(n, t) for n, t in int_bounds(-100000, 100000) if not n.startswith(("uint", "int"))]
        s.vary("%s-%d" % (key, i), template, ["styles", "button", key, i], variants)
    s.vary("state-padding", template, ["styles", "button", "states", "hover", "padding", 3],
           [("max-past", "100001"), ("min-past", "-100001"), ("max-fraction-past", "100000.5"),
            ("min-fraction-past", "-100000.5"), ("fraction", "2.5"), ("negative-zero", "-0.0")])
    colours = ["ff8000", "FF8000", "000000", "ffffff", "fffff", "ff80000", " f f f", "-1-1-1", "+1+1+1", "0x0x0x",
               "gg0000", "ff\u000000", "\u0000\u0000\u0000\u0000\u0000\u0000", "\tf\nf\rf", "f\u0001f\u0001f\u0001",
               "\ufffd\ufffd", "accent", "Accent", "accent\u0000", "text"]
    for i, colour in enumerate(colours):
        s.vary("colour-%02d" % i, template, ["styles", "button", "backgroundColor"], [("", json.dumps(colour))])
        s.vary("named-%02d" % i, template, ["colors", "accent"], [("", json.dumps(colour))])
    s.vary_text("font-file", template, ["fonts", "small", "file"], "arial.ttf")
    s.vary_text("style-font", template, ["styles", "button", "font"], "small")
    s.vary_text("style-name", template, ["styles", "button", "states", "hover", "skinColor"], "202020")
    return s


def translation_seeds():
    s = Seeds("translation")
    template = {"Messages": {"DeviceLost": "Kamera verloren", "Other": "x"}, "Menu": {"File": "Datei"}}
    s.vary_text("text", template, ["Messages", "DeviceLost"], "Kamera")
    for name, text in TEXTS:
        if isinstance(text, Raw):
            s.add("key-" + name, b'{"Messages": {' + text.bytes + b': "x", "DeviceLost": "y"}}')
        else:
            s.add("key-" + name, {"Messages": {"Device" + text: "x", text: "y", "DeviceLost": text}})
    # Bytes of every UTF-8 length and every malformed kind, on lines of
    # their own (each line of the file is also asked as a key).
    lines = [b"\x7f", b"\xc2\x80", b"\xdf\xbf", b"\xe0\xa0\x80", b"\xef\xbf\xbd", b"\xef\xbf\xbf", b"\xf0\x90\x80\x80",
             b"\xf4\x8f\xbf\xbf", b"\xc0\x80", b"\xc1\xbf", b"\xe0\x80\x80", b"\xe0\x9f\xbf", b"\xf0\x80\x80\x80",
             b"\xf0\x8f\xbf\xbf", b"\xed\xa0\x80", b"\xed\xbf\xbf", b"\xed\x9f\xbf", b"\xee\x80\x80",
             b"\xf4\x90\x80\x80", b"\xf5\x80\x80\x80", b"\xf8\x88\x80\x80\x80", b"\xfe", b"\xff", b"\x80",
             b"\xbf", b"\xc2", b"\xe2\x82", b"\xf0\x9f\x98", b"\xc2\x41", b"\xe2\x28\xa1", b"a\x00b", b"\x01\x1f"]
    s.add("lines-of-every-length", b"\n".join(lines))
    for i, line in enumerate(lines):
        s.add("line-%02d" % i, b'{"Menu": {"File": "x"}}\n' + line + b"\nMenu/File\n")
    s.add("paths-in-lines", b'{"Messages": {"DeviceLost": "\\u0001\\ufffd"}}\nMessages/DeviceLost\r\nMenu\n/\n')
    return s


def main():
    makers = {
        "histogram": lambda: store_seeds("histogram", HISTOGRAM),
        "sequence": lambda: store_seeds("sequence", SEQUENCE),
        "measure_settings": lambda: store_seeds("measure_settings", MEASURE_SETTINGS),
        "measure_appearance": lambda: store_seeds("measure_appearance", MEASURE_APPEARANCE),
        "parameter_store": lambda: store_seeds("parameter_store", PARAMETER_STORE),
        "overlay_parameters": overlay_parameter_seeds,
        "window_settings": window_settings_seeds,
        "configuration": configuration_seeds,
        "device_settings": device_settings_seeds,
        "microscopes": microscopes_seeds,
        "objects": objects_seeds,
        "lut_curves": lut_curves_seeds,
        "overlays": overlays_seeds,
        "theme": theme_seeds,
        "translation": translation_seeds,
    }
    readers = sys.argv[1:] or sorted(makers)
    for reader in readers:
        if reader not in makers:
            raise SystemExit("no seeds for '%s'; readers: %s" % (reader, ", ".join(sorted(makers))))
        seeds = makers[reader]()
        seeds.write(".qrmo" if reader == "objects" else ".json")


if __name__ == "__main__":
    main()
