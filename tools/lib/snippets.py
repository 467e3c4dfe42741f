#!/usr/bin/env python3
"""Runs the snippets of the user README against the release files that
tools/package made, as a pipeline step would run them.

A snippet is a fenced block right after a line `<!-- snippet: KIND -->`:
  usage         the -h listing: it must be what the archive's program prints
                when run as ./ostrelle from the archive's bin/ folder;
  linux-step    a bitbucket-pipelines.yml whose steps run on a Linux runner:
                each step's script runs in bash, one line after the other,
                stopping at the first that fails (as Bitbucket runs it), in a
                fresh folder that stands for the clone: the release files in
                ostrelle/, the state file of examples/kestrine in
                vandrel/state.json, that example's BITBUCKET_* variables set;
                it must exit with 0 and leave the state file written with the
                example's stage. It runs again with the archive damaged by one
                byte, and must then fail before the program touches the file;
  dockerfile    the lines of a step image's Dockerfile, run for TARGETARCH
                amd64 and arm64 into a scratch root folder (below);
  image-step    a bitbucket-pipelines.yml whose steps run in that image: as a
                linux-step, with the image's /usr/bin first on the PATH;
  windows-step  a bitbucket-pipelines.yml of a Windows runner in PowerShell:
                every path and file name its script and artifacts use must
                exist in the clone, after `Expand-Archive` has unpacked the
                zip where the line says, and the SHA-256 the script reads from
                a .sha256 file must be the one of the file it hashes.

What stands in for the runner, and how it is substituted:
  - A download from "$OSTRELLE_RELEASES/..." fetches the local file:
    OSTRELLE_RELEASES is file://PACKAGES (curl reads file:// addresses), and
    a step that downloads starts with the .sha256 files alone in ostrelle/.
  - On an Arm runner (runs-on holds linux.arm64) a command that starts with a
    path ending in bin/ostrelle, or with ostrelle, runs under qemu-aarch64.
  - A Dockerfile's FROM is not pulled: the image is a scratch root folder with
    an empty package database. COPY copies from the fresh build context into
    the root; RUN runs in bash in the root, each absolute path in its command
    taken inside the root, and dpkg and dpkg-query use the root's database
    (dpkg --root, --admindir; --force-architecture for the other processor).
Usage: snippets.py README PACKAGES EXAMPLES VERSION   exits 0 when all pass."""
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import zipfile

import yaml

KINDS = ("usage", "linux-step", "dockerfile", "image-step", "windows-step")


class Checker:
    def __init__(self, readme, packages, examples, version):
        self.packages = os.path.abspath(packages)
        self.examples = os.path.abspath(examples)
        self.version = version
        self.work = tempfile.mkdtemp(prefix="ostrelle-snippets.")
        self.problems = []
        self.snippets = self.find_snippets(readme)

    def fail(self, where, text):
        self.problems.append(f"{where}: {text}")
        print(f"FAILED: {where}: {text}", file=sys.stderr)

    @staticmethod
    def find_snippets(readme):
        lines = open(readme, encoding="utf-8").read().split("\n")
        found = []
        for i, line in enumerate(lines):
            m = re.fullmatch(r"<!-- snippet: (\S+) -->", line.strip())
            if not m:
                continue
            j = i + 1
            while j < len(lines) and not lines[j].strip():
                j += 1
            if j >= len(lines) or not lines[j].startswith("```"):
                found.append((m.group(1), i + 1, None))
                continue
            end = j + 1
            while end < len(lines) and not lines[end].startswith("```"):
                end += 1
            found.append((m.group(1), i + 1, "\n".join(lines[j + 1:end]) + "\n"))
        return found

    def fresh(self, name):
        return tempfile.mkdtemp(prefix=name + ".", dir=self.work)

    def release_files(self):
        return sorted(f for f in os.listdir(self.packages) if f.startswith("ostrelle"))

    # A folder that stands for the clone of the repository: the release files
    # in ostrelle/ (only the .sha256 files when the step downloads), and the
    # example's state file as vandrel/state.json.
    def clone(self, name, downloads=False, releases=None):
        root = self.fresh(name)
        os.makedirs(os.path.join(root, "ostrelle"))
        for f in self.release_files():
            if downloads and not f.endswith(".sha256"):
                continue
            shutil.copy(os.path.join(releases or self.packages, f), os.path.join(root, "ostrelle", f))
        os.makedirs(os.path.join(root, "vandrel"))
        shutil.copy(os.path.join(self.examples, "kestrine", "state.json"), os.path.join(root, "vandrel", "state.json"))
        return root

    def step_env(self, releases):
        env = {k: v for k, v in os.environ.items() if not k.startswith("BITBUCKET_")}
        for line in open(os.path.join(self.examples, "kestrine", "env")):
            line = line.strip()
            if line and not line.startswith("#"):
                key, _, value = line.partition("=")
                env[key] = value
        env["OSTRELLE_RELEASES"] = "file://" + releases
        return env

    @staticmethod
    def steps(where, text):
        try:
            doc = yaml.safe_load(text)
        except yaml.YAMLError as e:
            raise ValueError(f"not YAML: {e}")
        found = []
        for group in (doc or {}).get("pipelines", {}).values():
            entries = group.values() if isinstance(group, dict) else [group]
            for entry in entries:
                for item in entry:
                    if isinstance(item, dict) and "step" in item:
                        found.append(item["step"])
        if not found:
            raise ValueError("no step in it")
        return found

    def run_script(self, lines, cwd, env, preamble=""):
        script = "set -e\n" + preamble + "\n".join(lines) + "\n"
        return subprocess.run(["bash", "-c", script], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=300)

    def check_written(self, where, clone):
        path = os.path.join(clone, "vandrel", "state.json")
        try:
            written = json.load(open(path))
        except (OSError, ValueError) as e:
            self.fail(where, f"the state file cannot be read after the step: {e}")
            return
        if written.get("stages") != ["kestrine"] or len(written.get("adapters", [])) != 2:
            self.fail(where, f"the state file was not written by the run: {json.dumps(written)[:200]}")

    @staticmethod
    def arm_lines(lines):
        return [re.sub(r"^(\s*)((?:\S*/)?bin/ostrelle|ostrelle)(?=\s)", r"\1qemu-aarch64 \2", line) for line in lines]

    def check_usage(self, where, text):
        archive = os.path.join(self.packages, f"ostrelle-{self.version}-linux-x86_64.tar.gz")
        dest = self.fresh("usage")
        with tarfile.open(archive) as t:
            t.extractall(dest)
        bin_dir = os.path.join(dest, f"ostrelle-{self.version}-linux-x86_64", "bin")
        got = subprocess.run(["./ostrelle", "-h"], cwd=bin_dir, capture_output=True, text=True).stderr
        if got != text:
            self.fail(where, f"the usage block is not what ./ostrelle -h prints:\n{got}")
        else:
            print(f"    {where}: the usage block is ./ostrelle -h of {os.path.basename(archive)}")

    def check_linux_step(self, where, text, image_root=None, arch="amd64"):
        for step in self.steps(where, text):
            name = f"{where} ({step.get('name', 'step')}{', ' + arch if image_root else ''})"
            lines = [str(line) for line in step.get("script", [])]
            # In an Arm image, the image's functions run its program under qemu.
            if "linux.arm64" in (step.get("runs-on") or []):
                lines = self.arm_lines(lines)
            downloads = any("$OSTRELLE_RELEASES" in line for line in lines)
            env = self.step_env(self.packages)
            preamble = ""
            if image_root:
                env["PATH"] = os.path.join(image_root, "usr", "bin") + ":" + env["PATH"]
                preamble = dpkg_functions(image_root, arch)
            clone = self.clone("step", downloads=downloads)
            done = self.run_script(lines, clone, env, preamble)
            if done.returncode != 0:
                self.fail(name, f"exits with {done.returncode}:\n{done.stdout}{done.stderr}")
                continue
            self.check_written(name, clone)
            for artifact in step.get("artifacts", []):
                if not os.path.exists(os.path.join(clone, artifact)):
                    self.fail(name, f"has no artifact {artifact}")
            # dpkg-query names the package with its processor (ostrelle:arm64)
            # when it is not dpkg's own, as here for the other processor.
            if image_root and not re.search(rf"^ostrelle(:{arch})?\t{re.escape(self.version)}$", done.stdout, re.M):
                self.fail(name, f"does not show the installed version {self.version}:\n{done.stdout}")
            print(f"    {name}: exit 0, the state file written")
            if image_root:
                continue
            # The same step with the archive damaged: the check must stop it.
            archive = next((f for f in self.release_files() if f.endswith((".tar.gz", ".zip")) and
                            any(f in line for line in lines)), None)
            if archive is None:
                self.fail(name, "names no release archive")
                continue
            mirror = self.fresh("damaged-releases")
            for f in self.release_files():
                shutil.copy(os.path.join(self.packages, f), mirror)
            flip(os.path.join(mirror, archive))
            clone = self.clone("damaged", downloads=downloads, releases=mirror)
            before = open(os.path.join(clone, "vandrel", "state.json"), "rb").read()
            done = self.run_script(lines, clone, self.step_env(mirror))
            after = open(os.path.join(clone, "vandrel", "state.json"), "rb").read()
            if done.returncode == 0 or before != after:
                self.fail(name, f"with {archive} damaged, exits with {done.returncode} and "
                          f"{'leaves the state file as it was' if before == after else 'writes the state file'}")
            else:
                print(f"    {name}, {archive} damaged: exit {done.returncode}, the state file untouched")

    def run_dockerfile(self, where, text, arch):
        """Runs the Dockerfile's lines into a scratch root for TARGETARCH arch;
        gives the root, or None when a line failed."""
        root = self.fresh("image-" + arch)
        for d in ("var/lib/dpkg/info", "var/lib/dpkg/updates", "tmp"):
            os.makedirs(os.path.join(root, d))
        open(os.path.join(root, "var/lib/dpkg/status"), "w").close()
        context = self.clone("context")
        env = {k: v for k, v in os.environ.items() if not k.startswith("BITBUCKET_")}
        args = {}
        for line in text.replace("\\\n", " ").splitlines():
            op, _, rest = line.strip().partition(" ")
            rest = re.sub(r"\$\{(\w+)\}|\$(\w+)", lambda m: args.get(m.group(1) or m.group(2), m.group(0)), rest)
            if not op or op.startswith("#") or op == "FROM":
                continue
            if op == "ARG":
                if rest != "TARGETARCH":
                    self.fail(where, f"ARG {rest}: only TARGETARCH is given")
                    return None
                args["TARGETARCH"] = arch
            elif op == "COPY":
                *sources, dest = rest.split()
                target = os.path.join(root, dest.lstrip("/"))
                for source in sources:
                    path = os.path.join(context, source)
                    if not os.path.isfile(path):
                        self.fail(where, f"COPY {source}: no such file in the build context")
                        return None
                    shutil.copy(path, target if dest.endswith("/") else target)
            elif op == "RUN":
                command = re.sub(r"(?<![\w.$/}-])/(?=\w)", root + "/", rest)
                done = self.run_script([command], root, env, dpkg_functions(root, arch))
                if done.returncode != 0:
                    self.fail(where, f"RUN exits with {done.returncode} for {arch}:\n{done.stdout}{done.stderr}")
                    return None
            else:
                self.fail(where, f"{op}: not a line the test knows")
                return None
        for f in ("usr/bin/ostrelle", "usr/share/man/man1/ostrelle.1.gz"):
            if not os.path.isfile(os.path.join(root, f)):
                self.fail(where, f"the image has no /{f} for {arch}")
                return None
        leftovers = os.listdir(os.path.join(root, "tmp"))
        if leftovers:
            self.fail(where, f"the image keeps {leftovers} in /tmp")
        print(f"    {where}: {arch} image made, /usr/bin/ostrelle installed by dpkg")
        return root

    def check_windows_step(self, where, text):
        for step in self.steps(where, text):
            name = f"{where} ({step.get('name', 'step')})"
            clone = self.clone("windows")
            paths = 0
            hashed, sums = None, None
            for line in [str(line) for line in step.get("script", [])]:
                # Paths outside the texts in double quotes, which are messages.
                code = re.sub(r'"[^"]*"', '""', line)
                tokens = re.findall(r"(?:\.\\)?[\w.-]+(?:\\[\w.-]+)+|[\w.-]+\.(?:zip|sha256|exe|json)\b", code)
                if code.startswith("Expand-Archive"):
                    dest = re.search(r"-DestinationPath\s+(\S+)", code)
                    zips = [t for t in tokens if t.endswith(".zip")]
                    if not dest or len(zips) != 1:
                        self.fail(name, f"cannot tell what {line!r} unpacks where")
                        continue
                    source = os.path.join(clone, zips[0].replace("\\", "/"))
                    if os.path.isfile(source):
                        with zipfile.ZipFile(source) as z:
                            z.extractall(os.path.join(clone, dest.group(1).replace("\\", "/")))
                for token in tokens:
                    paths += 1
                    if not os.path.exists(os.path.join(clone, token.replace("\\", "/"))):
                        self.fail(name, f"{token} does not exist in the clone at {line!r}")
                m = re.search(r"Get-FileHash\s+-Algorithm SHA256\s+([^\s)]+)", code)
                if m:
                    hashed = m.group(1)
                m = re.search(r"Get-Content\s+(\S+\.sha256)", code)
                if m:
                    sums = m.group(1)
            for artifact in step.get("artifacts", []):
                paths += 1
                if not os.path.exists(os.path.join(clone, artifact)):
                    self.fail(name, f"has no artifact {artifact}")
            if hashed and sums:
                want = open(os.path.join(clone, sums.replace("\\", "/"))).read().split(" ")[0]
                got = hashlib.sha256(open(os.path.join(clone, hashed.replace("\\", "/")), "rb").read()).hexdigest()
                if want.lower() != got.lower():
                    self.fail(name, f"{sums} gives {want}, {hashed} has {got}")
            elif hashed or sums:
                self.fail(name, "reads a .sha256 file without hashing its file, or the other way round")
            print(f"    {name}: {paths} paths and file names found in the clone and the zip")

    def run(self):
        kinds = {kind for kind, _, _ in self.snippets}
        for kind in KINDS:
            if kind not in kinds:
                self.fail("README", f"has no snippet of kind {kind}")
        dockerfiles = []
        for kind, line, text in self.snippets:
            where = f"README line {line} ({kind})"
            if text is None:
                self.fail(where, "the mark is not followed by a fenced block")
                continue
            try:
                if kind == "usage":
                    self.check_usage(where, text)
                elif kind == "linux-step":
                    self.check_linux_step(where, text)
                elif kind == "dockerfile":
                    dockerfiles.append((where, text))
                elif kind == "windows-step":
                    self.check_windows_step(where, text)
                elif kind != "image-step":
                    self.fail(where, "not a kind of snippet the test knows")
            except ValueError as e:
                self.fail(where, str(e))
        if len(dockerfiles) != 1:
            self.fail("README", f"has {len(dockerfiles)} Dockerfile snippets, not one")
        else:
            for arch in ("amd64", "arm64"):
                root = self.run_dockerfile(*dockerfiles[0], arch)
                if root is None:
                    continue
                for kind, line, text in self.snippets:
                    if kind == "image-step" and text is not None:
                        try:
                            self.check_linux_step(f"README line {line} ({kind})", text, image_root=root, arch=arch)
                        except ValueError as e:
                            self.fail(f"README line {line}", str(e))
        shutil.rmtree(self.work, ignore_errors=True)
        return 1 if self.problems else 0


def flip(path):
    """Damages the file at path: its middle byte changed."""
    with open(path, "r+b") as f:
        f.seek(os.path.getsize(path) // 2)
        byte = f.read(1)
        f.seek(-1, os.SEEK_CUR)
        f.write(bytes([byte[0] ^ 0xFF]))


def dpkg_functions(root, arch):
    """Shell functions that make dpkg and dpkg-query work on the image's root,
    and run its program under qemu-aarch64 when it is an Arm one."""
    force = "" if arch == subprocess.run(["dpkg", "--print-architecture"], capture_output=True,
                                         text=True).stdout.strip() else " --force-architecture"
    lines = [f'dpkg() {{ command dpkg --root="{root}" --log=/dev/null{force} "$@"; }}',
             f'dpkg-query() {{ command dpkg-query --admindir="{root}/var/lib/dpkg" "$@"; }}']
    if arch == "arm64":
        lines.append(f'ostrelle() {{ qemu-aarch64 "{root}/usr/bin/ostrelle" "$@"; }}')
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    sys.exit(Checker(*sys.argv[1:5]).run())
