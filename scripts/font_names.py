#!/usr/bin/python3
"""Gives one built-in face the names caption renderers look it up by; a
variable face is first cut to the static instance at WEIGHT, since caption
renderers pick a face by its weight class, not by a variation axis.

Some npm static faces are instances cut from a variable font that kept the
default instance's names ("Manrope ExtraLight", weight class 200), so a
renderer asked for "Manrope" at 400 never finds them. Usage:
font_names.py FILE FAMILY WEIGHT"""
import sys

from fontTools.ttLib import TTFont
from fontTools.varLib import instancer

STYLES = {100: "Thin", 200: "ExtraLight", 300: "Light", 400: "Regular", 500: "Medium",
          600: "SemiBold", 700: "Bold", 800: "ExtraBold", 900: "Black"}

path, family, weight = sys.argv[1], sys.argv[2], int(sys.argv[3])
# The digests in the manifest need the same bytes on every machine.
font = TTFont(path, recalcTimestamp=False)
if "fvar" in font:
    font = instancer.instantiateVariableFont(font, {"wght": weight})
style = STYLES[weight]
# Regular and Bold belong to the family itself; other weights form families
# of their own for renderers that know only those two styles.
legacy_family = family if weight in (400, 700) else "%s %s" % (family, style)
legacy_style = "Bold" if weight == 700 else "Regular"
names = font["name"]
for record in list(names.names):
    if record.nameID in (1, 2, 3, 4, 6, 16, 17, 21, 22):
        names.removeNames(nameID=record.nameID)
postscript = "%s-%s" % (family.replace(" ", ""), style)
for name_id, text in ((1, legacy_family), (2, legacy_style), (3, postscript), (4, "%s %s" % (family, style)),
                      (6, postscript), (16, family), (17, style)):
    names.setName(text, name_id, 3, 1, 0x409)
    names.setName(text, name_id, 1, 0, 0)
os2 = font["OS/2"]
os2.usWeightClass = weight
# fsSelection: bit 0 italic, 5 bold, 6 regular.
os2.fsSelection = (os2.fsSelection & ~0b1100001) | (0b100000 if weight == 700 else 0) | (0b1000000 if weight == 400 else 0)
font["head"].macStyle = 1 if weight == 700 else 0
font.save(path)
