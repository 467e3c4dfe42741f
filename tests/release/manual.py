#!/usr/bin/env python3
"""Checks the manual page ostrelle(1) against the program: the flags that its
OPTIONS list (with their argument and default) are those of the program's -h
listing, the exit codes that its EXIT STATUS lists are the codes that the
program gives, and its title carries the release's version.
Usage: manual.py MANUAL VERSION EXAMPLES PROGRAM...   (PROGRAM... is the
command that starts the program, an emulator first where one is needed).
Exits with 0 when all hold."""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile


def roff_text(line):
    """The text that one roff line shows: a font macro's arguments joined as
    the macro joins them, font escapes dropped, \\- as a dash."""
    line = line.rstrip("\n")
    if line.startswith("."):
        macro, _, rest = line[1:].partition(" ")
        args = shlex.split(rest.replace("\\", "\\\\"))
        line = "".join(args) if macro in ("B", "I", "BI", "IB", "BR", "RB", "IR", "RI") else " ".join(args)
    line = re.sub(r"\\f[BIRP]", "", line)
    return line.replace("\\-", "-").replace("\\\\", "\\")


def sections(manual):
    """Each section's lines by its name."""
    out, name = {}, None
    for line in manual.splitlines():
        if line.startswith(".SH "):
            name = line[4:].strip().strip('"')
            out[name] = []
        elif name:
            out[name].append(line)
    return out


def tagged(lines):
    """The tags of the .TP paragraphs, each with the text of its paragraph."""
    items = []
    for i, line in enumerate(lines):
        if line.strip() == ".TP" and i + 1 < len(lines):
            body = []
            for following in lines[i + 2:]:
                if following.startswith((".TP", ".PP", ".SH")):
                    break
                body.append(roff_text(following))
            items.append((roff_text(lines[i + 1]), " ".join(body)))
    return items


def run(program, args, cwd, env):
    return subprocess.run(program + args, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=120)


def example_env(examples, name):
    env = {k: v for k, v in os.environ.items() if not k.startswith("BITBUCKET_")}
    with open(os.path.join(examples, name, "env")) as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#"):
                key, _, value = line.partition("=")
                env[key] = value
    return env


def main():
    manual_path, version, examples = sys.argv[1:4]
    program = sys.argv[4:]
    with open(manual_path) as f:
        manual = f.read()
    problems = []
    title = re.search(r'^\.TH OSTRELLE 1 "[^"]*" "ostrelle ([^"]*)"', manual, re.M)
    if not title or title.group(1) != version:
        problems.append(f"the title names version {title.group(1) if title else None}, not {version}")

    parts = sections(manual)
    listed = {}
    for tag, body in tagged(parts.get("OPTIONS", [])):
        if tag.startswith("--"):
            name, _, arg = tag[2:].partition(" ")
            listed[name] = (arg, body)
    work = tempfile.mkdtemp()
    try:
        env = {k: v for k, v in os.environ.items() if not k.startswith("BITBUCKET_")}
        usage = run(program, ["-h"], work, env).stderr.decode()
        flags = {}
        lines = usage.splitlines()
        for i, line in enumerate(lines):
            m = re.fullmatch(r"  --(\S+)(?: (\S+))?", line)
            if m:
                flags[m.group(1)] = (m.group(2) or "", lines[i + 1] if i + 1 < len(lines) else "")
        if not flags:
            problems.append(f"no flags in the program's -h listing:\n{usage}")
        for name in sorted(set(flags) | set(listed)):
            if name not in listed:
                problems.append(f"-h lists --{name}, the manual does not")
            elif name not in flags:
                problems.append(f"the manual lists --{name}, -h does not")
            elif flags[name][0] != listed[name][0]:
                problems.append(f"--{name} takes {flags[name][0]!r} in -h, {listed[name][0]!r} in the manual")
            else:
                default = re.search(r'\(default ("[^"]*")\)', flags[name][1])
                if default and f"(default {default.group(1)})" not in listed[name][1]:
                    problems.append(f"the manual does not give --{name}'s default {default.group(1)}")
        print(f"flags of -h and of the manual: {', '.join('--' + n for n in sorted(flags))}")

        codes = {tag for tag, _ in tagged(parts.get("EXIT STATUS", []))}
        for name in ("kestrine", "failing"):
            shutil.copy(os.path.join(examples, name, "state.json"), os.path.join(work, name + ".json"))
        cases = [
            ("-h", ["-h"], env, 0),
            ("a flag that is not defined", ["-x", "kestrine.json"], env, 2),
            ("a string flag without its value", ["-name"], env, 2),
            ("a boolean flag with a value that is not one", ["-debug=maybe", "kestrine.json"], env, 2),
            ("a state file that does not exist", ["missing.json"], env, 1),
            ("-model", ["-model", "kestrine.json"], env, 1),
            ("the kestrine example", ["kestrine.json"], example_env(examples, "kestrine"), 0),
            ("the failing example", ["failing.json"], example_env(examples, "failing"), 1),
        ]
        seen = set()
        for label, args, case_env, want in cases:
            got = run(program, args, work, case_env).returncode
            print(f"    {label}: exit {got}")
            seen.add(str(got))
            if got != want:
                problems.append(f"{label}: the program exits with {got}, not {want}")
            if str(got) not in codes:
                problems.append(f"{label}: the program exits with {got}, which the manual does not list")
        if codes != seen:
            problems.append(f"the manual lists the exit codes {sorted(codes)}, the program gives {sorted(seen)}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for p in problems:
        print(f"FAILED: {p}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
