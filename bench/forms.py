#!/usr/bin/env python3
"""Writes one state file document in the forms other programs give it:
forms.py OWN_FORM DIR writes DIR/indent2.json, DIR/compact.json and
DIR/indent4-crlf-tab.json from OWN_FORM (a file the program wrote), and checks
that each of them reads back as the same document."""
import json
import sys


def forms(doc):
    # json.dump(doc, f, indent=2): non-ASCII as \u escapes, "<>&" as they are.
    yield "indent2.json", json.dumps(doc, indent=2).encode("ascii")
    # No white space, UTF-8 as it is (U+2028 and U+2029 too).
    yield "compact.json", json.dumps(doc, separators=(",", ":"), ensure_ascii=False).encode("utf-8")
    # Indented by 4, a tab after each colon, CRLF line ends (strings hold no raw line feed).
    text = json.dumps(doc, indent=4, separators=(",", ":\t"))
    yield "indent4-crlf-tab.json", text.replace("\n", "\r\n").encode("ascii")


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: forms.py OWN_FORM DIR")
    own, out = sys.argv[1], sys.argv[2]
    with open(own, "rb") as f:
        raw = f.read()
    try:
        doc = json.loads(raw.decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as e:
        sys.exit(f"{own}: not a valid UTF-8 JSON document: {e}")
    for name, data in forms(doc):
        if json.loads(data.decode("utf-8")) != doc:
            sys.exit(f"{name} does not read back as the document of {own}")
        with open(f"{out}/{name}", "wb") as f:
            f.write(data)
        print(f"{name} {len(data)}")


if __name__ == "__main__":
    main()
