#!/usr/bin/python3
"""Joins a face's Cyrillic subset into its Latin one, so the built-in fonts
draw Russian and Ukrainian text (і ї є ґ included) as well as English. Both
files are static faces of one family at one weight (font_names.py already
ran on each); the Latin file keeps its names and metrics and its glyphs
stay as they are, so Latin text draws exactly as before. Usage:
font_merge.py LATIN.ttf CYRILLIC.ttf (LATIN.ttf is rewritten)"""
import sys

from fontTools.merge import Merger
from fontTools.ttLib import TTFont

latin, cyrillic = sys.argv[1], sys.argv[2]
# A subset repeats a few glyphs of the other (the space, some punctuation);
# the Latin file's stay the mapped ones, as the first file wins.
merged = Merger().merge([latin, cyrillic])
# The digests in the manifest need the same bytes on every machine.
merged.recalcTimestamp = False
head = TTFont(latin)["head"]
merged["head"].created, merged["head"].modified = head.created, head.modified
merged.save(latin)
