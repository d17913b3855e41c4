#!/usr/bin/env python3
"""Writes the Lottie documents of the built-in motion templates
(resources/motion-templates/<id>/*.json). The documents are plain Lottie
JSON; this script is only the readable source they are made from. Run it
after changing a design and commit its output beside it.
"""
import json
import os

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "motion-templates")
FPS = 30


def static(value):
    return {"a": 0, "k": value}


def animated(*keys):
    """keys: (frame, value) pairs; eased in and out."""
    frames = []
    for index, (frame, value) in enumerate(keys):
        key = {"t": frame, "s": value if isinstance(value, list) else [value]}
        if index + 1 < len(keys):
            key["o"] = {"x": [0.3], "y": [0]}
            key["i"] = {"x": [0.2], "y": [1]}
        frames.append(key)
    return {"a": 1, "k": frames}


def transform(position=(0, 0), opacity=None, scale=None, anchor=(0, 0)):
    return {
        "a": static([anchor[0], anchor[1], 0]),
        "p": position if isinstance(position, dict) else static([position[0], position[1], 0]),
        "s": scale if scale is not None else static([100, 100, 100]),
        "r": static(0),
        "o": opacity if opacity is not None else static(100),
    }


def rect(x, y, w, h, radius=0):
    return {"ty": "rc", "d": 1, "p": static([x + w / 2, y + h / 2]), "s": static([w, h]), "r": static(radius)}


def fill(rgb, slot=None):
    colour = {"a": 0, "k": [rgb[0], rgb[1], rgb[2], 1]}
    if slot:
        colour["sid"] = slot
    return {"ty": "fl", "c": colour, "o": static(100), "r": 1}


def group(*items):
    return {"ty": "gr", "it": list(items) + [{"ty": "tr", "p": static([0, 0]), "a": static([0, 0]),
                                              "s": static([100, 100]), "r": static(0), "o": static(100)}]}


def path(points, closed=True):
    zero = [[0, 0] for _ in points]
    return {"ty": "sh", "ks": static({"c": closed, "v": points, "i": zero, "o": zero})}


def shape_layer(index, name, shapes, ks, op):
    return {"ddd": 0, "ind": index, "ty": 4, "nm": name, "sr": 1, "ks": ks, "ao": 0, "shapes": shapes,
            "ip": 0, "op": op, "st": 0, "bm": 0}


def text_layer(index, name, slot, text, font, size, rgb, ks, op, justify=0):
    document = {"s": size, "f": font, "t": text, "j": justify, "tr": 0, "lh": size * 1.2, "ls": 0,
                "fc": [rgb[0], rgb[1], rgb[2]]}
    return {"ddd": 0, "ind": index, "ty": 5, "nm": name, "sr": 1, "ks": ks, "ao": 0,
            "t": {"d": {"k": [{"s": document, "t": 0}], "sid": slot}, "p": {}, "m": {"g": 1, "a": static([0, 0])},
                  "a": []},
            "ip": 0, "op": op, "st": 0, "bm": 0}


def composition(name, w, h, op, layers, fonts, chars=None):
    doc = {"v": "5.7.4", "fr": FPS, "ip": 0, "op": op, "w": w, "h": h, "nm": name, "ddd": 0, "assets": [],
           "fonts": {"list": [{"fName": f, "fFamily": f.split("-")[0], "fStyle": f.split("-")[-1], "ascent": 75}
                              for f in fonts]},
           "layers": layers}
    if chars is not None:
        doc["chars"] = chars
    return doc


def slide_in(x, y, dx, appear, leave_start, op):
    """Slides in from dx over `appear` frames and fades out from leave_start to op."""
    return transform(position=animated((0, [x + dx, y, 0]), (appear, [x, y, 0])),
                     opacity=animated((0, 0), (appear, 100), (leave_start, 100), (op, 0)))


# The lower third: a coloured bar, the name and the role. Intro ends at 20,
# the outro starts at 70; between them the frame is held.
def lower_third(w, h, scale):
    op = 90
    left, base = 96 * scale, h - 150 * scale
    bar = shape_layer(3, "bar", [group(rect(0, 0, 12 * scale, 150 * scale, 6 * scale), fill([0.18, 0.42, 1], "accent"))],
                      slide_in(left, base - 120 * scale, -60 * scale, 14, 70, op), op)
    name = text_layer(2, "name", "name", "Anna Peterson", "Manrope-Bold", 64 * scale, [1, 1, 1],
                      slide_in(left + 36 * scale, base - 40 * scale, -80 * scale, 18, 72, op), op)
    role = text_layer(1, "role", "role", "Host", "Manrope-Medium", 40 * scale, [0.9, 0.92, 0.96],
                      slide_in(left + 36 * scale, base + 16 * scale, -80 * scale, 20, 74, op), op)
    return composition("lower-third", w, h, op, [role, name, bar], ["Manrope-Bold", "Manrope-Medium"])


# The title card: the title rises in, an underline breathes in a loop
# between frames 30 and 60, and everything leaves by frame 90.
def title_card():
    op, w, h = 90, 1920, 1080
    title = text_layer(3, "title", "title", "Chapter one", "Montserrat-Bold", 120, [1, 1, 1],
                       transform(position=animated((0, [960, 600, 0]), (24, [960, 540, 0])),
                                 opacity=animated((0, 0), (20, 100), (60, 100), (84, 0))), op, justify=2)
    subtitle = text_layer(2, "subtitle", "subtitle", "Getting started", "Montserrat-Regular", 48, [0.9, 0.9, 0.9],
                          transform(position=animated((6, [960, 680, 0]), (30, [960, 640, 0])),
                                    opacity=animated((6, 0), (26, 100), (60, 100), (80, 0))), op, justify=2)
    underline = shape_layer(1, "underline", [group(rect(-200, 0, 400, 10, 5), fill([1, 0.35, 0.21], "accent"))],
                            transform(position=static([960, 690, 0]),
                                      scale=animated((10, [0, 100, 100]), (30, [100, 100, 100]), (45, [80, 100, 100]),
                                                     (60, [100, 100, 100]), (80, [0, 100, 100])),
                                      opacity=animated((10, 0), (20, 100), (60, 100), (86, 0))), op)
    return composition("title-card", w, h, op, [title, subtitle, underline], ["Montserrat-Bold", "Montserrat-Regular"])


# The call to action: a rounded button with its label, bottom right.
def call_to_action(w, h):
    op = 75
    bw, bh = 420, 110
    x, y = w - bw - 80, h - bh - 80
    enter = transform(position=animated((0, [x, y + 160, 0]), (16, [x, y, 0])),
                      opacity=animated((0, 0), (12, 100), (60, 100), (75, 0)))
    button = shape_layer(2, "button", [group(rect(0, 0, bw, bh, bh / 2), fill([0.91, 0.16, 0.25], "accent"))], enter, op)
    label = text_layer(1, "label", "label", "Subscribe", "Onest-SemiBold", 48, [1, 1, 1],
                       transform(position=animated((0, [x + bw / 2, y + 160 + 70, 0]), (16, [x + bw / 2, y + 70, 0])),
                                 opacity=animated((0, 0), (12, 100), (60, 100), (75, 0))), op, justify=2)
    return composition("call-to-action", w, h, op, [label, button], ["Onest-SemiBold"])


# Digits of seven bars each, carried in the document: the callout's step
# number needs no font file.
SEGMENTS = {"a": (14, 0, 32, 14), "b": (46, 14, 14, 34), "c": (46, 62, 14, 34), "d": (14, 96, 32, 14),
            "e": (0, 62, 14, 34), "f": (0, 14, 14, 34), "g": (14, 48, 32, 14)}
DIGITS = {"0": "abcdef", "1": "bc", "2": "abged", "3": "abgcd", "4": "fgbc", "5": "afgcd", "6": "afgedc",
          "7": "abc", "8": "abcdefg", "9": "abcdfg"}


def digit_chars():
    chars = []
    for digit, lit in DIGITS.items():
        shapes = []
        for segment in lit:
            x, y, w, h = SEGMENTS[segment]
            # Glyph space: the baseline at 0, ink above it (y negative).
            shapes.append(path([[x, y - 110], [x + w, y - 110], [x + w, y + h - 110], [x, y + h - 110]]))
        chars.append({"ch": digit, "size": 100, "style": "Regular", "w": 70, "fFamily": "VexloDigits",
                      "data": {"shapes": [group(*shapes)]}})
    return chars


# The arrow callout: a numbered badge and an arrow pointing down-right,
# drawn in from the top left corner; no intro or outro marks.
def arrow_callout():
    op, w, h = 60, 1920, 1080
    pop = animated((0, [0, 0, 100]), (10, [115, 115, 100]), (16, [100, 100, 100]))
    badge = shape_layer(3, "badge", [group(
        {"ty": "el", "d": 1, "p": static([0, 0]), "s": static([150, 150])}, fill([1, 0.78, 0.1], "badge-color"))],
        transform(position=static([160, 160, 0]), scale=pop), op)
    number = text_layer(2, "number", "step", "1", "VexloDigits", 100, [0.1, 0.1, 0.1],
                        transform(position=static([160, 215, 0]), scale=pop), op, justify=2)
    arrow = shape_layer(1, "arrow", [group(
        path([[0, -14], [170, -14], [170, -44], [240, 0], [170, 44], [170, 14], [0, 14]]), fill([1, 0.78, 0.1], "arrow-color"))],
        transform(position=static([250, 250, 0]),
                  scale=animated((8, [0, 100, 100]), (22, [100, 100, 100])),
                  opacity=animated((8, 0), (12, 100))), op)
    arrow["ks"]["r"] = static(35)
    fonts = {"list": [{"fName": "VexloDigits", "fFamily": "VexloDigits", "fStyle": "Regular", "ascent": 75}]}
    doc = composition("arrow-callout", w, h, op, [number, badge, arrow], [], digit_chars())
    doc["fonts"] = fonts
    return doc


def write(template, name, doc):
    folder = os.path.join(ROOT, template)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "w", encoding="utf-8") as out:
        json.dump(doc, out, ensure_ascii=False, separators=(",", ":"))
        out.write("\n")


write("lower-third", "lower-third.json", lower_third(1920, 1080, 1.0))
write("lower-third", "lower-third-portrait.json", lower_third(1080, 1920, 1.0))
write("title-card", "title-card.json", title_card())
write("call-to-action", "call-to-action.json", call_to_action(1920, 1080))
write("arrow-callout", "arrow-callout.json", arrow_callout())
