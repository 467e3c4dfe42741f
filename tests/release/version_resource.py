#!/usr/bin/env python3
"""Reads the version resource of a Windows program (the VS_VERSIONINFO under
RT_VERSION in its .rsrc section) and checks it against the release's version:
the fixed FileVersion and ProductVersion, and the strings FileVersion,
ProductVersion, ProductName and OriginalFilename that Explorer and
PowerShell's (Get-Item X).VersionInfo show. Every resource directory must carry
time stamp 0, so that the program's bytes do not depend on when it was built.
Usage: version_resource.py PROGRAM.exe VERSION   exits 0 when all hold."""
import struct
import sys

RT_VERSION = 16


class PeFile:
    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        directories = optional + (112 if magic == 0x20B else 96)
        self.resource_rva, self.resource_size = struct.unpack_from("<II", data, directories + 2 * 8)
        self.sections = []
        for i in range(sections):
            at = optional + optional_size + 40 * i
            vsize, rva, raw_size, raw = struct.unpack_from("<IIII", data, at + 8)
            self.sections.append((rva, max(vsize, raw_size), raw))

    def offset(self, rva):
        for start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError(f"RVA 0x{rva:x} lies in no section")


def resource_directory(pe, at, stamps):
    """The entries (id or name offset, is_directory, offset) of the resource
    directory at offset `at` from the start of the resource section."""
    base = pe.offset(pe.resource_rva)
    _, stamp, _, _, named, ids = struct.unpack_from("<IIHHHH", pe.data, base + at)
    stamps.append(stamp)
    entries = []
    for i in range(named + ids):
        name, target = struct.unpack_from("<II", pe.data, base + at + 16 + 8 * i)
        entries.append((name, bool(target & 0x80000000), target & 0x7FFFFFFF))
    return entries


def version_blob(pe):
    if pe.resource_rva == 0:
        raise ValueError("the program has no resource section")
    stamps = []
    blob = None
    for type_id, is_dir, at in resource_directory(pe, 0, stamps):
        if type_id != RT_VERSION or not is_dir:
            continue
        for _, name_is_dir, name_at in resource_directory(pe, at, stamps):
            for _, lang_is_dir, lang_at in resource_directory(pe, name_at, stamps) if name_is_dir else []:
                if lang_is_dir:
                    continue
                rva, size = struct.unpack_from("<II", pe.data, pe.offset(pe.resource_rva) + lang_at)
                blob = pe.data[pe.offset(rva):pe.offset(rva) + size]
    if blob is None:
        raise ValueError("the program has no version resource (RT_VERSION)")
    return blob, stamps


def align4(n):
    return (n + 3) & ~3


def node(blob, at):
    """One node of VS_VERSIONINFO: (key, value, children), where value is text
    for a text node (wType 1) and bytes otherwise."""
    length, value_length, kind = struct.unpack_from("<HHH", blob, at)
    end = at + length
    key_end = at + 6
    while blob[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = blob[at + 6:key_end].decode("utf-16-le")
    pos = align4(key_end + 2)
    if kind == 1:
        value = blob[pos:pos + 2 * value_length].decode("utf-16-le").rstrip("\0")
        pos += 2 * value_length
    else:
        value = blob[pos:pos + value_length]
        pos += value_length
    children = []
    pos = align4(pos)
    while pos < end:
        child, child_end = node(blob, pos)
        children.append(child)
        pos = align4(child_end)
    return (key, value, children), end


def read_version(blob):
    (key, fixed, children), _ = node(blob, 0)
    if key != "VS_VERSION_INFO":
        raise ValueError(f"the version resource begins with {key!r}, not VS_VERSION_INFO")
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed, 0)
    if signature != 0xFEEF04BD:
        raise ValueError("VS_FIXEDFILEINFO has the wrong signature")

    def quad(ms, ls):
        return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)

    strings = {}
    translations = []
    for child_key, _, grandchildren in children:
        if child_key == "StringFileInfo":
            for table_key, _, values in grandchildren:
                strings[table_key.upper()] = {k: v for k, v, _ in values}
        elif child_key == "VarFileInfo":
            for var_key, var_value, _ in grandchildren:
                if var_key == "Translation":
                    translations += [struct.unpack_from("<HH", var_value, i) for i in range(0, len(var_value), 4)]
    return quad(file_ms, file_ls), quad(product_ms, product_ls), strings, translations


def main():
    program, version = sys.argv[1], sys.argv[2]
    want_quad = tuple(int(part) for part in (version.split(".") + ["0", "0", "0"])[:4])
    with open(program, "rb") as f:
        pe = PeFile(f.read())
    blob, stamps = version_blob(pe)
    file_quad, product_quad, strings, translations = read_version(blob)
    problems = []
    if any(stamps):
        problems.append(f"resource directories carry time stamps {stamps}, not 0")
    for name, got in (("fixed FileVersion", file_quad), ("fixed ProductVersion", product_quad)):
        if got != want_quad:
            problems.append(f"{name} is {'.'.join(map(str, got))}, not {'.'.join(map(str, want_quad))}")
    tables = [f"{lang:04X}{codepage:04X}" for lang, codepage in translations]
    if not tables or tables[0] not in strings:
        problems.append(f"the Translation {tables} names no string table of {sorted(strings)}")
        table = {}
    else:
        table = strings[tables[0]]
    want = {"FileVersion": version, "ProductVersion": version, "ProductName": "ostrelle",
            "OriginalFilename": "ostrelle.exe"}
    for name, value in want.items():
        if table.get(name) != value:
            problems.append(f"{name} is {table.get(name)!r}, not {value!r}")
    print(f"version resource of {program}: fixed {'.'.join(map(str, file_quad))}, translation {tables}")
    for name, value in table.items():
        print(f"    {name}: {value}")
    for p in problems:
        print(f"FAILED: {p}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (ValueError, struct.error, OSError) as e:
        sys.exit(f"FAILED: {sys.argv[1]}: {e}")
