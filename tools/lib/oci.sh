# The container image of tools/package: ostrelle-<version>-oci.tar, an OCI
# image layout with one image index of two images, linux/amd64 and linux/arm64,
# each one layer on nothing holding /usr/bin/ostrelle (its entrypoint),
# /usr/share/doc/ostrelle/ (README.md, copyright) and the manual page when the
# tree has one; and its checks: through a registry of our own on 127.0.0.1 and
# unpacked as a runtime would, against the README's "Container image" section.
# Sourced by tools/package, whose work, out, version, SOURCE_DATE_EPOCH,
# deb_description, linux_archive, arm_archive, made, fail and run_program it uses.
# shellcheck shell=bash

# oci_setup: the packages the image needs, its names, and no archive of an
# earlier run. Installing docker-registry may start the system's own registry
# on port 5000 of every address; one that this install started is stopped and
# disabled, and the checks use a registry of their own in any case.
oci_setup() {
  local had_registry=1
  [[ "$(dpkg-query -W -f='${Status}' docker-registry 2>/dev/null)" == "install ok installed" ]] || had_registry=0
  ensure_packages --no-recommends skopeo umoci docker-registry jq
  if [[ $had_registry -eq 0 ]] && command -v dpkg-query >/dev/null 2>&1; then
    if command -v systemctl >/dev/null 2>&1 && systemctl is-active --quiet docker-registry 2>/dev/null; then
      systemctl disable --now docker-registry
    elif [[ -x /etc/init.d/docker-registry ]] && /etc/init.d/docker-registry status >/dev/null 2>&1; then
      /etc/init.d/docker-registry stop && update-rc.d docker-registry disable
    fi
  fi
  oci_name=ostrelle-$version-oci.tar
  oci_archive=$out/$oci_name
  oci_ref=ostrelle:$version
  oci_revision=$(git rev-parse HEAD 2>/dev/null) || oci_revision=unknown
  rm -f "$oci_archive" "$oci_archive.sha256"
  # Whatever the machine's policy, skopeo copies the image unsigned.
  oci_policy=$work/oci-policy.json
  echo '{"default": [{"type": "insecureAcceptAnything"}]}' >"$oci_policy"
}

# oci_copy ARG...: skopeo copy under our own policy, keeping every digest.
oci_copy() {
  skopeo --policy "$oci_policy" copy --preserve-digests --quiet "$@"
}

# oci_inspect ARG...: skopeo inspect of our registry, which has no TLS and needs no credentials.
oci_inspect() {
  skopeo inspect --tls-verify=false --no-creds "$@"
}

# oci_manual_page TREE INSTALL: the manual page to put into the image, if
# there is one: installed by the build into INSTALL, else ostrelle.1 or
# ostrelle.1.gz under TREE's tools/ or docs/. Prints nothing when there is none.
oci_manual_page() {
  local tree=$1 install=$2 found
  found=$(find "$install" -path '*/man1/ostrelle.1*' -type f 2>/dev/null | LC_ALL=C sort | head -n 1)
  [[ -n $found ]] || found=$(find "$tree/tools" "$tree/docs" \( -name ostrelle.1 -o -name ostrelle.1.gz \) -type f \
    2>/dev/null | LC_ALL=C sort | head -n 1)
  [[ -n $found ]] && echo "$found"
  return 0
}

# oci_make_layer TREE PRESET LAYER: the file system of the image of PRESET's
# build in TREE, as the gzip-compressed tar LAYER: sorted, owner 0, modes 0755
# and 0644, every entry dated at the commit's time, no name or time in the gzip header.
oci_make_layer() {
  local tree=$1 preset=$2 layer=$3 install root log man doc
  install=$(mktemp -d "$work/oci-install.XXXX")
  root=$(mktemp -d "$work/oci-root.XXXX")
  log=$(mktemp "$work/$preset-oci-install.XXXX")
  cmake --install "$tree/build/$preset" --prefix "$install" >"$log" 2>&1 || { cat "$log" >&2; return 1; }
  doc=$root/usr/share/doc/ostrelle
  mkdir -p "$root/usr/bin" "$doc" &&
    cp "$install/bin/ostrelle" "$root/usr/bin/ostrelle" &&
    cp "$install/README.md" "$doc/README.md" &&
    cp "$tree/tools/deb/copyright" "$doc/copyright" || return 1
  man=$(oci_manual_page "$tree" "$install")
  oci_manual=0
  if [[ -n $man ]]; then
    oci_manual=1
    echo "    manual page: ${man#"$tree/"}"
    mkdir -p "$root/usr/share/man/man1" || return 1
    case $man in
      *.gz) cp "$man" "$root/usr/share/man/man1/ostrelle.1.gz" ;;
      *) gzip -9 -n -c "$man" >"$root/usr/share/man/man1/ostrelle.1.gz" ;;
    esac || return 1
  fi
  find "$root" -type d -exec chmod 0755 {} + &&
    find "$root" -type f -exec chmod 0644 {} + &&
    chmod 0755 "$root/usr/bin/ostrelle" || return 1
  (cd "$root" && LC_ALL=C tar --create --format=ustar --sort=name --owner=0 --group=0 --numeric-owner \
    --mtime="@$SOURCE_DATE_EPOCH" usr) | gzip -9 -n >"$layer"
}

# make_oci TREE ARCHIVE: the image of TREE's linux-release and
# linux-arm64-release builds, as the OCI archive TREE/ARCHIVE (a tar of the
# layout, made like the layers), with TREE/ARCHIVE.sha256 beside it.
make_oci() {
  local tree=$1 archive=$2 dest layout start=$SECONDS
  say "container image: $tree/$archive"
  dest=$tree/$archive
  layout=$(mktemp -d "$work/oci-layout.XXXX")
  oci_make_layer "$tree" linux-release "$layout.amd64.tar.gz" &&
    oci_make_layer "$tree" linux-arm64-release "$layout.arm64.tar.gz" &&
    python3 "$tree/tools/lib/oci_layout.py" "$layout/image" "$oci_ref" "$version" "$oci_revision" \
      "$SOURCE_DATE_EPOCH" "${deb_description%%$'\n'*}" \
      amd64="$layout.amd64.tar.gz" arm64="$layout.arm64.tar.gz" || return 1
  find "$layout/image" -type d -exec chmod 0755 {} + && find "$layout/image" -type f -exec chmod 0644 {} + || return 1
  mkdir -p "$(dirname "$dest")"
  rm -f "$dest" "$dest.sha256"
  (cd "$layout/image" && LC_ALL=C tar --create --format=ustar --sort=name --owner=0 --group=0 --numeric-owner \
    --mtime="@$SOURCE_DATE_EPOCH" -f - blobs index.json oci-layout) >"$dest" || return 1
  (cd "$(dirname "$dest")" && sha256sum "$(basename "$dest")" >"$(basename "$dest").sha256") || return 1
  echo "    made in $((SECONDS - start))s"
}

# oci_fail MESSAGE...: says what is wrong and fails.
oci_fail() {
  echo "$*" >&2
  return 1
}

# oci_words LINE: the words of the command LINE as a POSIX shell splits them
# (quotes removed, nothing expanded), each ended by a NUL.
oci_words() {
  python3 -c 'import shlex, sys; sys.stdout.write("".join(w + "\0" for w in shlex.split(sys.argv[1])))' "$1"
}

# oci_read_readme README: the commands of the README's "Container image"
# section, checked against the archive: oci_readme_image (the image that its
# skopeo copy, COPY --from and docker run lines name, with REGISTRY for the
# registry's host), oci_readme_copy_from (the COPY's source path) and
# oci_readme_args (what docker run hands the program).
oci_read_readme() {
  local readme=$1 section line words=() i vars want
  section=$(awk '/^## /{on = ($0 == "## Container image")} on' "$readme" | sed -e ':a' -e '/\\$/N; s/\\\n *//; ta')
  [[ -n $section ]] || oci_fail "$readme has no section \"## Container image\"" || return 1
  line=$(grep -E '^ *skopeo copy --all ' <<<"$section" | head -n 1)
  mapfile -d '' -t words < <(oci_words "$line")
  [[ ${#words[@]} -eq 5 && ${words[3]} == "oci-archive:$oci_name" && ${words[4]} == docker://REGISTRY/* ]] ||
    oci_fail "the README's skopeo line is not 'skopeo copy --all oci-archive:$oci_name docker://REGISTRY/...': $line" ||
    return 1
  oci_readme_image=${words[4]#docker://}
  [[ ${oci_readme_image##*/} == "$oci_ref" ]] ||
    oci_fail "the README pushes the image as $oci_readme_image, whose name and tag are not the archive's $oci_ref" || return 1
  line=$(grep -E '^ *COPY --from=' <<<"$section" | head -n 1)
  mapfile -d '' -t words < <(oci_words "$line")
  [[ ${#words[@]} -eq 4 && ${words[1]} == "--from=$oci_readme_image" ]] ||
    oci_fail "the README's COPY line does not take from $oci_readme_image: $line" || return 1
  oci_readme_copy_from=${words[2]}
  grep -qE '^ *FROM ' <<<"$section" || oci_fail "the README's Dockerfile has no FROM line" || return 1
  line=$(grep -E '^ *docker run ' <<<"$section" | head -n 1)
  mapfile -d '' -t words < <(oci_words "$line")
  vars=()
  for ((i = 2; i < ${#words[@]}; i++)); do
    case ${words[i]} in
      -e) vars+=("${words[i + 1]}"); i=$((i + 1)) ;;
      -v) [[ ${words[i + 1]} == '$PWD:/work' ]] || oci_fail "docker run does not mount the current folder on /work: $line" || return 1
        i=$((i + 1)) ;;
      -w) [[ ${words[i + 1]} == /work ]] || oci_fail "docker run does not work in /work: $line" || return 1
        i=$((i + 1)) ;;
      --user) i=$((i + 1)) ;;
      --rm) ;;
      *) break ;;
    esac
  done
  [[ ${words[i]:-} == "$oci_readme_image" ]] || oci_fail "docker run does not run $oci_readme_image: $line" || return 1
  oci_readme_args=("${words[@]:i+1}")
  [[ ${oci_readme_args[-1]:-} == vandrel/state.json ]] ||
    oci_fail "docker run does not end with the state file vandrel/state.json: $line" || return 1
  # Every build variable that the program reads is handed on.
  want=$(grep -rhoE '"BITBUCKET_[A-Z_]+"' src | tr -d '"' | LC_ALL=C sort -u)
  [[ $(printf '%s\n' "${vars[@]}" | LC_ALL=C sort -u) == "$want" ]] ||
    oci_fail "docker run hands on ${vars[*]}, and the program reads ${want//$'\n'/ }" || return 1
  echo "    README: image $oci_readme_image, COPY from $oci_readme_copy_from, docker run ... ${oci_readme_args[*]}"
}

# oci_start_registry DIR: a registry of our own, docker-registry on a free
# port of 127.0.0.1 storing in DIR/data, which answers; sets oci_registry
# (host:port) and oci_registry_pid. Only the loopback listens on that port.
oci_start_registry() {
  local dir=$1 port hex envargs=() var
  while IFS= read -r var; do envargs+=(-u "$var"); done < <(compgen -e | grep '^REGISTRY_' || true)
  # Another program may take the free port before the registry does: up to three ports are tried.
  for _ in 1 2 3; do
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])') || return 1
    cat >"$dir/config.yml" <<CONFIG
version: 0.1
log:
  level: warn
  accesslog:
    disabled: true
storage:
  filesystem:
    rootdirectory: $dir/data
http:
  addr: 127.0.0.1:$port
CONFIG
    env "${envargs[@]}" docker-registry serve "$dir/config.yml" </dev/null >"$dir/registry.log" 2>&1 &
    oci_registry_pid=$!
    oci_registry=127.0.0.1:$port
    if python3 - "$oci_registry" "$oci_registry_pid" <<'PY'; then
import os, sys, time, urllib.request
deadline = time.monotonic() + 20
while time.monotonic() < deadline:
    try:
        with urllib.request.urlopen(f"http://{sys.argv[1]}/v2/", timeout=2) as reply:
            sys.exit(0 if reply.status == 200 else 1)
    except OSError:
        try:
            os.kill(int(sys.argv[2]), 0)
        except OSError:
            sys.exit(1)
        time.sleep(0.1)
sys.exit(1)
PY
      hex=$(printf '%04X' "$port")
      if [[ -z $(awk -v p=":$hex" 'NR > 1 && $4 == "0A" && substr($2, length($2) - 4) == p' /proc/net/tcp) ]] ||
        awk -v p=":$hex" 'NR > 1 && $4 == "0A" && substr($2, length($2) - 4) == p && $2 != "0100007F" p' \
          /proc/net/tcp /proc/net/tcp6 2>/dev/null | grep -q .; then
        oci_fail "the registry on port $port does not listen on 127.0.0.1 alone"
        return 1
      fi
      echo "    registry: docker-registry $(docker-registry --version | awk '{print $3}') on $oci_registry (pid $oci_registry_pid)"
      return 0
    fi
    oci_stop_registry
    sed 's/^/    /' "$dir/registry.log" >&2
  done
  oci_fail "docker-registry did not start on 127.0.0.1"
}

oci_stop_registry() {
  if [[ -n ${oci_registry_pid:-} ]]; then
    kill "$oci_registry_pid" 2>/dev/null
    wait "$oci_registry_pid" 2>/dev/null
    oci_registry_pid=
  fi
}

# oci_descriptors LAYOUT: the layout's image index, then each platform's
# manifest, config and layer, one "NAME DIGEST" a line (index, amd64,
# amd64-config, amd64-layer, arm64, ...).
oci_descriptors() {
  local layout=$1 index arch manifest
  index=$(jq -r '.manifests[0].digest' "$layout/index.json") || return 1
  echo "index $index"
  jq -r '.manifests[] | "\(.platform.architecture) \(.digest)"' "$layout/blobs/sha256/${index#sha256:}" |
    while read -r arch manifest; do
      echo "$arch $manifest"
      jq -r --arg a "$arch" '"\($a)-config \(.config.digest)", (.layers[] | "\($a)-layer \(.digest)")' \
        "$layout/blobs/sha256/${manifest#sha256:}"
    done
}

# oci_check_layout LAYOUT: index.json names the archive's ref and points to an
# image index of exactly linux/amd64 and linux/arm64, each manifest one layer;
# every blob holds the bytes its digest names.
oci_check_layout() {
  local layout=$1 got f
  got=$(jq -c '[.manifests[] | [.mediaType, .annotations["org.opencontainers.image.ref.name"]]]' "$layout/index.json")
  [[ $got == "[[\"application/vnd.oci.image.index.v1+json\",\"$oci_ref\"]]" ]] ||
    oci_fail "index.json should hold one image index named $oci_ref: $got" || return 1
  got=$(jq -c '[.mediaType, [.manifests[] | .platform.os + "/" + .platform.architecture]]' \
    "$layout/blobs/sha256/$(jq -r '.manifests[0].digest' "$layout/index.json" | cut -d: -f2)")
  [[ $got == '["application/vnd.oci.image.index.v1+json",["linux/amd64","linux/arm64"]]' ]] ||
    oci_fail "the image index should list linux/amd64 and linux/arm64: $got" || return 1
  for f in "$layout"/blobs/sha256/*; do
    [[ $(sha256sum <"$f" | cut -c1-64) == "$(basename "$f")" ]] || oci_fail "blob $f does not hold its digest" || return 1
  done
  [[ $(oci_descriptors "$layout" | wc -l) -eq 7 ]] || oci_fail "each manifest should have one layer" || return 1
}

# oci_check_pushed IMAGE ARCH LAYOUT: skopeo, asking the registry for IMAGE on
# linux/ARCH, gets the image index, manifest and config of LAYOUT's ARCH image
# (the same digests), with the labels and the entrypoint made.
oci_check_pushed() {
  local image=$1 arch=$2 layout=$3 inspect config got want index digest config_digest
  index=$(oci_descriptors "$layout" | awk '$1 == "index" {print $2}')
  digest=$(oci_descriptors "$layout" | awk -v a="$arch" '$1 == a {print $2}')
  config_digest=$(oci_descriptors "$layout" | awk -v a="$arch-config" '$1 == a {print $2}')
  inspect=$(oci_inspect --override-os linux --override-arch "$arch" "docker://$image") &&
    config=$(oci_inspect --override-os linux --override-arch "$arch" --config --raw \
      "docker://$image") || return 1
  got=$(jq -c '[.Digest, .Os, .Architecture]' <<<"$inspect")
  [[ $got == "[\"$index\",\"linux\",\"$arch\"]" ]] ||
    oci_fail "the registry gives for $arch [digest, os, architecture] $got, not $index" || return 1
  got=$(jq -c '.Labels' <<<"$inspect")
  want=$(jq -nc --arg v "$version" --arg r "$oci_revision" --arg d "${deb_description%%$'\n'*}" \
    --arg c "$(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%dT%H:%M:%SZ')" \
    '{"org.opencontainers.image.created": $c, "org.opencontainers.image.description": $d,
      "org.opencontainers.image.revision": $r, "org.opencontainers.image.title": "ostrelle",
      "org.opencontainers.image.version": $v}')
  [[ $(jq -cS . <<<"$got") == "$(jq -cS . <<<"$want")" ]] ||
    oci_fail "the $arch image's labels are $got, not $want" || return 1
  got=$(jq -c '[.config.Entrypoint, .architecture, .os]' <<<"$config")
  [[ $got == "[[\"/usr/bin/ostrelle\"],\"$arch\",\"linux\"]" ]] ||
    oci_fail "the $arch image's config has [entrypoint, architecture, os] $got" || return 1
  got=sha256:$(printf '%s' "$config" | sha256sum | cut -c1-64)
  [[ $got == "$config_digest" ]] || oci_fail "the registry's $arch config is $got, not $config_digest" || return 1
  got=sha256:$(oci_inspect --raw "docker://${image%:*}@$digest" | sha256sum | cut -c1-64)
  [[ $got == "$digest" ]] || oci_fail "the registry's $arch manifest is $got, not $digest" || return 1
  echo "    registry: linux/$arch is manifest $digest, config $config_digest; labels and entrypoint as made"
}

# oci_round_trip ARCHIVE LAYOUT BACK: the README's skopeo copy of ARCHIVE to
# a registry of our own, the pushed index and both manifests inspected there,
# and the image copied back into the layout BACK, each blob the same as in
# LAYOUT (the archive unpacked). Stops the registry whatever happens.
oci_round_trip() {
  local archive=$1 layout=$2 back=$3 dir image name digest got
  dir=$(mktemp -d "$work/registry.XXXX")
  trap oci_stop_registry EXIT
  trap 'exit 1' INT TERM HUP
  oci_start_registry "$dir" || return 1
  image=${oci_readme_image/#REGISTRY/$oci_registry}
  # The README's command, against a registry without TLS, never reading credentials.
  oci_copy --all --dest-tls-verify=false --dest-no-creds \
    "oci-archive:$archive" "docker://$image" || oci_fail "skopeo copy to $image failed" || return 1
  while read -r name digest; do
    [[ -f $dir/data/docker/registry/v2/blobs/sha256/${digest:7:2}/${digest#sha256:}/data ]] ||
      oci_fail "$name $digest is not in the storage of our registry" || return 1
  done < <(oci_descriptors "$layout")
  digest=$(oci_descriptors "$layout" | awk '$1 == "index" {print $2}')
  got=$(oci_inspect --raw "docker://$image" | sha256sum | cut -c1-64)
  [[ sha256:$got == "$digest" ]] || oci_fail "the registry's index of $image is sha256:$got, not $digest" || return 1
  echo "    registry: skopeo copy --all to $image, index $digest"
  oci_check_pushed "$image" amd64 "$layout" && oci_check_pushed "$image" arm64 "$layout" || return 1
  oci_copy --all --src-tls-verify=false --src-no-creds \
    "docker://$image" "oci:$back:$oci_ref" || oci_fail "skopeo copy back from $image failed" || return 1
  [[ $(oci_descriptors "$back") == "$(oci_descriptors "$layout")" ]] ||
    oci_fail "the image copied back has other digests:" "$(oci_descriptors "$back")" || return 1
  while read -r name digest; do
    cmp -s "$layout/blobs/sha256/${digest#sha256:}" "$back/blobs/sha256/${digest#sha256:}" ||
      oci_fail "$name $digest copied back differs" || return 1
  done < <(oci_descriptors "$layout")
  oci_stop_registry
  echo "    registry: copied back, the same $(oci_descriptors "$back" | wc -l) digests; registry stopped"
}

# oci_run_example DIR EXAMPLE COMMAND...: runs COMMAND, with the README's
# docker run arguments after it, in the folder DIR, which holds EXAMPLE's state
# file at vandrel/state.json, with the example's build variables and no other;
# its output goes to DIR.out, and its exit code is returned.
oci_run_example() {
  local dir=$1 example=$2
  shift 2
  mkdir -p "$dir/vandrel" && cp "$example/state.json" "$dir/vandrel/state.json" || return 125
  (
    cd "$dir" || exit 125
    while IFS= read -r var; do unset "$var"; done < <(compgen -e | grep '^BITBUCKET_' || true)
    while IFS= read -r line || [[ -n $line ]]; do
      [[ -z ${line//[[:space:]]/} || $line == \#* ]] || export "${line?}"
    done <"$example/env"
    "$@" "${oci_readme_args[@]}"
  ) </dev/null >"$dir.out" 2>&1
}

# oci_run_examples ROOT ARCH DIR: the image's program in ROOT runs each bundled
# example (the arm64 one under qemu-user) and writes the file that the Linux
# release program writes, with its exit code.
oci_run_examples() {
  local root=$1 arch=$2 dir=$3 example name got want codes=""
  for example in "$OSTRELLE_ROOT"/examples/*/; do
    example=${example%/}
    name=$(basename "$example")
    oci_run_example "$dir/$name-image" "$example" run_program "$arch" "$root/usr/bin/ostrelle"
    got=$?
    oci_run_example "$dir/$name-release" "$example" "$OSTRELLE_ROOT/build/linux-release/src/ostrelle"
    want=$?
    [[ $got -eq $want ]] ||
      oci_fail "example $name: the $arch image's program exits with $got, the release program with $want" || return 1
    cmp -s "$dir/$name-image/vandrel/state.json" "$dir/$name-release/vandrel/state.json" ||
      oci_fail "example $name: the $arch image's program writes another file than the release program" || return 1
    codes+=" $name $got"
  done
  [[ -n $codes ]] || oci_fail "no example in examples/" || return 1
  echo "    $arch: the examples run from the image's root, with the release program's exit codes and written files:$codes"
}

# oci_check_image LAYOUT ARCH PRESET: the ARCH image of LAYOUT, unpacked by
# umoci as a runtime bundle: its process is the entrypoint, which is the
# static program of PRESET's build for ARCH, the root holds nothing else than
# made, and the program runs the examples from there (the arm64 one under qemu-user).
oci_check_image() {
  local layout=$1 arch=$2 preset=$3 dir digest got want desc machine
  dir=$(mktemp -d "$work/oci-unpack-$arch.XXXX")
  digest=$(oci_descriptors "$layout" | awk -v a="$arch" '$1 == a {print $2}')
  # umoci unpacks an image, not an index: the ARCH image alone, as skopeo picks it.
  oci_copy --override-os linux --override-arch "$arch" \
    "oci:$layout:$oci_ref" "oci:$dir/image:$arch" || oci_fail "skopeo could not pick the $arch image" || return 1
  if ! umoci unpack --rootless --image "$dir/image:$arch" "$dir/bundle" >"$dir/umoci.log" 2>&1; then
    cat "$dir/umoci.log" >&2
    oci_fail "umoci could not unpack the $arch image"
    return 1
  fi
  got=$(jq -r '.manifests[0].digest' "$dir/image/index.json")
  [[ $got == "$digest" ]] || oci_fail "the $arch image unpacked is $got, not $digest" || return 1
  got=$(jq -c '[.process.args, .root.path]' "$dir/bundle/config.json")
  [[ $got == '[["/usr/bin/ostrelle"],"rootfs"]' && $oci_readme_copy_from == /usr/bin/ostrelle ]] ||
    oci_fail "the $arch bundle runs [args, root] $got; the README copies $oci_readme_copy_from" || return 1
  got=$(cd "$dir/bundle/rootfs" && find . -mindepth 1 ! -type d | LC_ALL=C sort | tr '\n' ' ')
  want="./usr/bin/ostrelle ./usr/share/doc/ostrelle/README.md ./usr/share/doc/ostrelle/copyright"
  [[ $oci_manual -eq 1 ]] && want+=" ./usr/share/man/man1/ostrelle.1.gz"
  got=${got% }
  [[ $got == "$want" ]] || oci_fail "the $arch image holds $got, not $want" || return 1
  case $arch in
    arm64) machine="ARM aarch64" ;;
    *) machine="x86-64" ;;
  esac
  desc=$(file -b "$dir/bundle/rootfs/usr/bin/ostrelle")
  [[ $desc == *"statically linked"* && $desc == *"$machine"* ]] ||
    oci_fail "the $arch image's program is not a static program for $machine: $desc" || return 1
  cmp -s "$dir/bundle/rootfs/usr/bin/ostrelle" "build/$preset/src/ostrelle" ||
    oci_fail "the $arch image's program is not build/$preset/src/ostrelle" || return 1
  echo "    $arch: umoci unpack $digest: $got; runs /usr/bin/ostrelle, $desc"
  oci_run_examples "$dir/bundle/rootfs" "$arch" "$dir/runs"
}

# check_oci ARCHIVE: the archive as the README's commands use it: a layout of
# the two images, through a registry and back, each image unpacked and run.
check_oci() {
  local archive=$1 layout back start=$SECONDS
  oci_read_readme README.md || return 1
  layout=$(mktemp -d "$work/oci-check.XXXX")
  tar -C "$layout" -xf "$archive" || return 1
  oci_check_layout "$layout" || return 1
  oci_descriptors "$layout" | sed 's/^/    /'
  back=$work/oci-back
  (oci_round_trip "$OSTRELLE_ROOT/$archive" "$layout" "$back") || return 1
  oci_check_image "$back" amd64 linux-release &&
    oci_check_image "$back" arm64 linux-arm64-release || return 1
  echo "    checked in $((SECONDS - start))s"
}

# package_oci: the container image made from the first build's two Linux
# programs and checked; counts it among the files made (made) or fails.
package_oci() {
  if [[ -f $linux_archive && -f $arm_archive ]] && make_oci "$OSTRELLE_ROOT" "$oci_archive"; then
    made=$((made + 1))
    say "checking $oci_archive"
    check_oci "$oci_archive" || fail "container image check"
  else
    fail "container image"
  fi
}
