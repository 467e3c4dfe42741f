#!/usr/bin/env python3
"""Writes the zone-abbreviation table of the Windows local time: for each
Windows time zone, the abbreviations, with their offsets from UTC, of the IANA
zone that it stands for.

    gen_windows_zones.py WINDOWS_ZONES_XML ZONEINFO_DIR OUT
    gen_windows_zones.py --check WINDOWS_ZONES_XML ZONEINFO_DIR OUT

WINDOWS_ZONES_XML is CLDR's map from Windows zones to IANA zones (Debian's
unicode-cldr-core: /usr/share/unicode/cldr/common/supplemental/windowsZones.xml);
each Windows zone stands for its zone of territory "001". ZONEINFO_DIR holds
the tz database's compiled zone files (Debian's tzdata: /usr/share/zoneinfo).
A zone's abbreviations are those of its rule for the future (the POSIX TZ
footer of its file) and those its transitions from 2020 on use; where two
abbreviations share an offset, the later one counts.

The table is kept in the tree (src/platform/windows_zones_table.cpp), so that
every build host makes the same program; --check fails unless OUT holds
exactly what this host's data gives."""
import re
import struct
import sys
import xml.etree.ElementTree as ET

# Transitions from this moment on (2020-01-01T00:00:00Z) count.
CUTOFF = 1577836800

args = sys.argv[1:]
check = bool(args) and args[0] == "--check"
if check:
    args = args[1:]
if len(args) != 3:
    sys.exit(__doc__)
xml_path, zoneinfo, out = args


def fail(message):
    sys.exit(f"{sys.argv[0]}: {message}")


def read_windows_zones(path):
    try:
        root = ET.parse(path).getroot()
    except (OSError, ET.ParseError) as e:
        fail(f"{e}: CLDR's windowsZones.xml (Debian's unicode-cldr-core) is needed")
    table = root.find("windowsZones/mapTimezones")
    if table is None:
        fail(f"{path} holds no windowsZones/mapTimezones")
    zones = {}
    for m in table.iter("mapZone"):
        if m.get("territory") == "001":
            zones[m.get("other")] = m.get("type").split()[0]
    if not zones:
        fail(f"{path} maps no Windows zone")
    return zones, table.get("typeVersion", "?"), table.get("otherVersion", "?")


def parse_offset(text):
    """A POSIX TZ offset ([+-]hh[:mm[:ss]], hours west of UTC) as minutes east."""
    sign = -1 if text.startswith("-") else 1
    parts = [int(p) for p in text.lstrip("+-").split(":")]
    seconds = parts[0] * 3600 + (parts[1] * 60 if len(parts) > 1 else 0) + (parts[2] if len(parts) > 2 else 0)
    if seconds % 60:
        fail(f"offset {text} is not a whole number of minutes")
    return -sign * seconds // 60


NAME = r"(<[^>]+>|[A-Za-z]+)"
OFFSET = r"([+-]?\d{1,3}(?::\d{1,2}){0,2})"
FOOTER = re.compile(rf"^{NAME}{OFFSET}(?:{NAME}{OFFSET}?(?:,.*)?)?$")


def footer_abbreviations(zone, footer):
    """[(offset minutes east, abbreviation)] of a POSIX TZ rule, standard first."""
    m = FOOTER.match(footer)
    if not m:
        fail(f"{zone}: cannot read its rule {footer!r}")
    std_name, std_off, dst_name, dst_off = m.groups()
    found = [(parse_offset(std_off), std_name.strip("<>"))]
    if dst_name:
        dst = parse_offset(dst_off) if dst_off else found[0][0] + 60
        found.append((dst, dst_name.strip("<>")))
    return found


def zone_abbreviations(zone):
    path = f"{zoneinfo}/{zone}"
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        fail(f"{e}: the tz database's zone files (Debian's tzdata) are needed")
    if data[:4] != b"TZif" or data[4:5] < b"2":
        fail(f"{path} is not a zone file of version 2 or later")

    def counts(at):
        return struct.unpack(">6l", data[at + 20:at + 44])

    isut, isstd, leap, time_n, type_n, char_n = counts(0)
    at = 44 + time_n * 5 + type_n * 6 + char_n + leap * 8 + isstd + isut
    isut, isstd, leap, time_n, type_n, char_n = counts(at)
    at += 44
    times = struct.unpack(f">{time_n}q", data[at:at + time_n * 8])
    at += time_n * 8
    indices = data[at:at + time_n]
    at += time_n
    types = [struct.unpack(">lBB", data[at + i * 6:at + i * 6 + 6]) for i in range(type_n)]
    at += type_n * 6
    chars = data[at:at + char_n]
    at += char_n + leap * 12 + isstd + isut
    footer = data[at:].strip(b"\n").decode("ascii")

    def abbreviation(i):
        offset, _, start = types[i]
        if offset % 60:
            fail(f"{zone}: offset {offset} s is not a whole number of minutes")
        return offset // 60, chars[start:chars.index(b"\0", start)].decode("ascii")

    # Earliest first, so that later ones replace them; the footer last.
    found = [abbreviation(i) for t, i in zip(times, indices) if t >= CUTOFF]
    found += footer_abbreviations(zone, footer) if footer else []
    if not found:
        found = [abbreviation(indices[-1] if indices else 0)]
    by_offset = {}
    for offset, name in found:
        by_offset[offset] = name
    return sorted(by_offset.items())


zones, tz_version, windows_version = read_windows_zones(xml_path)
rows = []
for windows in sorted(zones, key=lambda s: s.encode()):
    for offset, name in zone_abbreviations(zones[windows]):
        rows.append(f'    {{"{windows}", "{zones[windows]}", {offset}, "{name}"}}')

text = ("// Generated by gen_windows_zones.py from CLDR's windowsZones.xml (Windows zones\n"
        f"// {windows_version}, IANA zones of tz {tz_version}) and the tz database's zone files.\n"
        "// Do not edit: run the generator again (see docs/development.md).\n"
        "// clang-format off\n"
        '#include "platform/windows_zones.h"\n\n'
        "namespace ostrelle::platform::detail {\n\n"
        "const ZoneAbbreviationRow kWindowsZoneAbbreviations[] = {\n" + ",\n".join(rows) + "};\n"
        "const std::size_t kWindowsZoneAbbreviationsSize =\n"
        "    sizeof(kWindowsZoneAbbreviations) / sizeof(kWindowsZoneAbbreviations[0]);\n\n"
        "}  // namespace ostrelle::platform::detail\n")

if check:
    try:
        with open(out, encoding="utf-8", newline="") as f:
            kept = f.read()
    except OSError as e:
        fail(str(e))
    if kept != text:
        fail(f"{out} is not what this host's {xml_path} and {zoneinfo} give: the program keeps the table in "
             f"the tree; to move to this data, run {sys.argv[0]} {xml_path} {zoneinfo} {out} and commit the result")
    print(f"{out}: the same as made from {xml_path} and {zoneinfo}")
else:
    with open(out, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
