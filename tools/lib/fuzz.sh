# Shared by tools/test and tools/fuzz: running the libFuzzer targets.
# shellcheck shell=bash

# Runs every libFuzzer target under build/fuzz/fuzz for fuzz_seconds, seeded from
# fuzz/<folder>/corpus when that exists. New inputs go to build/fuzz/corpus.
run_fuzzers() {
  local bin name folder rc=0 count=0 seeds log
  mkdir -p build/fuzz/corpus build/fuzz/artifacts build/fuzz/logs
  while IFS= read -r bin; do
    count=$((count + 1))
    name=$(basename "$bin")
    folder=$(basename "$(dirname "$bin")")
    seeds=()
    [[ -d "fuzz/$folder/corpus" ]] && seeds=("fuzz/$folder/corpus")
    mkdir -p "build/fuzz/corpus/$name"
    log="build/fuzz/logs/$name.log"
    say "fuzzing $name for ${fuzz_seconds}s"
    if "$bin" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="build/fuzz/artifacts/$name-" "build/fuzz/corpus/$name" "${seeds[@]}" >"$log" 2>&1; then
      grep -E '^(stat::number_of_executed_units|Done )' "$log" | sed 's/^/    /'
    else
      echo "fuzz target $name failed; the end of $log:" >&2
      tail -n 40 "$log" >&2
      rc=1
    fi
  done < <(find build/fuzz/fuzz -mindepth 2 -maxdepth 2 -type f -executable -not -path '*/CMakeFiles/*' 2>/dev/null |
    sort)
  [[ $count -gt 0 ]] || say "no fuzz targets yet (fuzz/<name>/CMakeLists.txt)"
  return $rc
}
