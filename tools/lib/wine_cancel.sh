# Shared by tools/test: Ctrl+C sent to the Windows program under wine while it
# saves a large state file. wine turns SIGINT into the console's Ctrl+C event;
# the program must delete its new file and leave the state file with its old or
# its new bytes, and end with a failing exit status. Runs until two runs were
# caught while saving (at most ten).
# shellcheck shell=bash

check_wine_cancel() {
  local exe="$OSTRELLE_ROOT/build/windows-release/src/ostrelle.exe" work caught=0 tries=0 pid rc=0 n status
  work=$(mktemp -d) || return 1
  python3 - "$work/old.json" <<'PY' || return 1
import sys
entries = ','.join('"entry-%d":{"description":"a description long enough to fill the disk","type":"string"}' % i
                   for i in range(400000))
open(sys.argv[1], 'w').write('{"data":{"kestrine":{"serverUrl":"https://kestrine.example.com","accessToken":"kt",'
                             '"assessment":{"types":["SAST"]}}},"schema":{' + entries + '}}')
PY
  (cd "$work" && cp old.json state.json && wine "$exe" state.json >/dev/null && cp state.json new.json) || return 1
  while [[ $caught -lt 2 && $tries -lt 10 ]]; do
    tries=$((tries + 1))
    cp "$work/old.json" "$work/state.json"
    (cd "$work" && exec wine "$exe" state.json >/dev/null) &
    pid=$!
    n=0
    # Waits for the new file, then sends the signal to the program's own process.
    while kill -0 "$pid" 2>/dev/null && ! compgen -G "$work/state.json.ostrelle-save-*" >/dev/null; do
      sleep 0.005
      n=$((n + 1))
      [[ $n -gt 4000 ]] && break
    done
    if compgen -G "$work/state.json.ostrelle-save-*" >/dev/null &&
      pkill -INT -f "^$exe state.json"; then
      wait "$pid"
      status=$?
      # Ended as Windows ends a process on Ctrl+C (STATUS_CONTROL_C_EXIT,
      # which wine gives as its low byte), so that the step fails.
      if [[ $status -ne $((0xC000013A & 0xFF)) ]]; then
        echo "Ctrl+C during the save ended the program with exit status $status" >&2
        rc=1
      fi
      if compgen -G "$work/state.json.ostrelle-save-*" >/dev/null; then
        echo "Ctrl+C during the save left the new file behind" >&2
        rc=1
      fi
      if cmp -s "$work/state.json" "$work/old.json"; then
        caught=$((caught + 1))
      elif ! cmp -s "$work/state.json" "$work/new.json"; then
        echo "Ctrl+C during the save left the state file with neither its old nor its new bytes" >&2
        rc=1
      fi
    else
      wait "$pid"
    fi
    rm -f "$work"/state.json.ostrelle-save-*
  done
  rm -rf "$work"
  [[ $rc -eq 0 && $caught -eq 0 ]] && { echo "no run was caught while saving" >&2; rc=1; }
  [[ $rc -eq 0 ]] && say "Ctrl+C caught $caught runs while saving, in $tries tries: nothing left behind"
  return $rc
}
