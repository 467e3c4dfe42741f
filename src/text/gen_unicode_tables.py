#!/usr/bin/env python3
"""Writes the case-mapping and printable-character tables of src/text from the
Unicode Character Database (Debian's unicode-data package)."""
import sys

ucd, out = sys.argv[1], sys.argv[2]

lower, upper, printable = [], [], []
first = None
with open(f"{ucd}/UnicodeData.txt", encoding="utf-8") as f:
    for line in f:
        p = line.rstrip("\n").split(";")
        cp, name, cat = int(p[0], 16), p[1], p[2]
        if name.endswith(", First>"):
            first = cp
            continue
        lo = first if name.endswith(", Last>") else cp
        first = None
        if cat[0] in "LMNPS":
            printable.append((lo, cp))
        if p[12]:
            upper.append((cp, int(p[12], 16)))
        if p[13]:
            lower.append((cp, int(p[13], 16)))

fold = []
with open(f"{ucd}/CaseFolding.txt", encoding="utf-8") as f:
    for line in f:
        line = line.split("#")[0].strip()
        if not line:
            continue
        code, status, mapping = [x.strip() for x in line.split(";")[:3]]
        if status in ("C", "S"):
            fold.append((int(code, 16), int(mapping, 16)))

ranges = []
for lo, hi in sorted(printable):
    if ranges and lo == ranges[-1][1] + 1:
        ranges[-1][1] = hi
    else:
        ranges.append([lo, hi])

def pairs(name, rows):
    body = ",\n".join(f"    {{0x{a:X}, 0x{b:X}}}" for a, b in sorted(rows))
    return f"const CasePair {name}[] = {{\n{body}}};\nconst std::size_t {name}Size = sizeof({name}) / sizeof({name}[0]);\n"

with open(out, "w", encoding="utf-8") as f:
    f.write("// Generated from the Unicode Character Database by gen_unicode_tables.py.\n")
    f.write('#include "text/unicode_tables.h"\n\nnamespace ostrelle::text::detail {\n\n')
    f.write(pairs("kLower", lower))
    f.write(pairs("kUpper", upper))
    f.write(pairs("kFold", fold))
    body = ",\n".join(f"    {{0x{a:X}, 0x{b:X}}}" for a, b in ranges)
    f.write(f"const CodeRange kPrintable[] = {{\n{body}}};\n"
            "const std::size_t kPrintableSize = sizeof(kPrintable) / sizeof(kPrintable[0]);\n")
    f.write("\n}  // namespace ostrelle::text::detail\n")
