# Shared by the scripts in tools/: the repository root, the number of cores,
# and installing missing Debian packages.
# shellcheck shell=bash

OSTRELLE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# OSTRELLE_JOBS, when set, gives the number of parallel jobs instead.
OSTRELLE_JOBS=${OSTRELLE_JOBS:-$(nproc 2>/dev/null || echo 2)}

say() { printf '==> %s\n' "$*"; }

# ensure_packages [--no-recommends] PKG...: installs the Debian packages among
# PKG that are not installed yet (with --no-recommends, without the packages
# they only recommend). A machine that has them all is not touched. Without
# root the missing ones are listed and the script ends with 1.
ensure_packages() {
  local options=()
  if [[ ${1:-} == --no-recommends ]]; then
    options=(--no-install-recommends)
    shift
  fi
  if ! command -v dpkg-query >/dev/null 2>&1; then
    say "dpkg-query not found: not a Debian system, assuming these are present: $*"
    return 0
  fi
  local missing=() p
  for p in "$@"; do
    if [[ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]]; then
      missing+=("$p")
    fi
  done
  [[ ${#missing[@]} -eq 0 ]] && return 0
  if [[ $(id -u) -ne 0 ]]; then
    echo "These Debian packages are missing; install them as root and run again:" >&2
    echo "  apt-get install -y ${options[*]}${options[*]:+ }${missing[*]}" >&2
    exit 1
  fi
  say "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=1200 update
  apt-get -o DPkg::Lock::Timeout=1200 install -y "${options[@]}" "${missing[@]}"
}
