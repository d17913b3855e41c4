#!/usr/bin/python3
"""Writes the built-in font manifest the program carries
(src/nle/resources/fonts/builtin_fonts.json) from deps/fonts/faces.tsv and
the TTF files scripts/setup.d/fonts.sh laid out. Run after changing the face
table or a font package's version, then commit the manifest."""
import hashlib
import json
import os
import sys

from fontTools.ttLib import TTFont

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
fonts = os.path.join(root, "resources", "motion-templates", "_fonts")
lock = json.load(open(os.path.join(root, "deps", "fonts", "package-lock.json")))


def weight_axis(path):
    """The weight range of a variable face, none for a static one."""
    font = TTFont(path)
    if "fvar" not in font:
        return None
    for axis in font["fvar"].axes:
        if axis.axisTag == "wght":
            return (round(axis.minValue), round(axis.maxValue))
    return None


def subsets(package, woff2, ttf):
    """The subsets scripts/setup.d/fonts.sh joined into the face."""
    cyrillic = os.path.join(root, "deps", "fonts", "node_modules", package, "files", woff2.replace("-latin-", "-cyrillic-"))
    if ttf.endswith("-Variable.ttf") or not os.path.isfile(cyrillic):
        return "latin subset"
    return "latin and cyrillic subsets joined"


def modified_by_names(package, ttf):
    if ttf.endswith("-Variable.ttf"):
        return ""
    cut = ", static instance cut at the weight" if package.startswith("@fontsource-variable/") else ""
    return cut + ", names and weight class set for the family"


families = {}
order = []
for line in open(os.path.join(root, "deps", "fonts", "faces.tsv")):
    if not line.strip() or line.startswith("#"):
        continue
    family, category, weight, package, woff2, ttf = line.rstrip("\n").split("\t")
    data = open(os.path.join(fonts, ttf), "rb").read()
    axis = weight_axis(os.path.join(fonts, ttf))
    version = lock["packages"]["node_modules/" + package]["version"]
    entry = families.get(family)
    if entry is None:
        entry = {
            "family": family,
            "category": category,
            "weights": [],
            "faces": {},
            "license": "SIL OFL 1.1",
            "licenseFile": "licenses/%s-OFL.txt" % family.replace(" ", ""),
            "source": "npm %s@%s" % (package, version),
            "modified": subsets(package, woff2, ttf) + ", WOFF2 converted to TTF" + modified_by_names(package, ttf),
        }
        if axis:
            entry["variableWeight"] = "%d %d" % axis
        if family == "Manrope":
            entry["documentFaces"] = False
        families[family] = entry
        order.append(family)
    entry["weights"].append(int(weight))
    entry["faces"][weight] = {"file": ttf, "sha256": hashlib.sha256(data).hexdigest(), "bytes": len(data)}
manifest = {"schemaVersion": 1, "googleFontsCommit": "fontsource 5.3", "fonts": [families[f] for f in order]}
out = os.path.join(root, "src", "nle", "resources", "fonts", "builtin_fonts.json")
with open(out, "w") as f:
    json.dump(manifest, f, indent=2)
    f.write("\n")
print(out, sum(len(e["faces"]) for e in manifest["fonts"]), "faces", file=sys.stderr)
