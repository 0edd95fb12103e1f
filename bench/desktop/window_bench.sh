#!/bin/bash
# The real window under Xvfb: time from start until the window is shown, and
# CPU used while it sits idle with a container open, next to the X server's
# own CPU in the same seconds as the reference.
# Usage: bench/desktop/window_bench.sh [BUILD_DIR] [IDLE_SECONDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
idle="${2:-10}"
binary="$(cd "$build" && pwd)/bin/tuckfold-desktop"
work="$(mktemp -d "${TMPDIR:-/tmp}/tuckfold-window-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 - "$work/c.tkfd" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("tuckfold.metadata.toml", 'tuckfold_version = "1.0"\ntitle = "Bench"\n\n[payload]\nfile = "report.pdf"\n')
    z.writestr("report.pdf", b"%PDF-1.4\n" * 1000)
PY

cat >"$work/inner.sh" <<'INNER'
#!/bin/bash
set -u
binary=$1 container=$2 idle=$3
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
for kind in welcome container; do
  args=()
  [ "$kind" = container ] && args=("$container")
  start=$(date +%s%N)
  "$binary" "${args[@]}" &
  pid=$!
  until xwininfo -root -tree 2>/dev/null | grep -q '"Tuckfold"'; do sleep 0.002; done
  shown=$(date +%s%N)
  echo "start to window shown ($kind): $(( (shown - start) / 1000000 )) ms"
  if [ "$kind" = container ]; then
    sleep 2
    server=$(pgrep -n Xvfb)
    a=$(ticks "$pid"); s=$(ticks "$server")
    sleep "$idle"
    b=$(ticks "$pid"); t=$(ticks "$server")
    hz=$(getconf CLK_TCK)
    awk -v a="$a" -v b="$b" -v s="$s" -v t="$t" -v hz="$hz" -v secs="$idle" 'BEGIN {
      printf "idle CPU over %d s: %.3f %% of a core (target < 0.5 %%)\n", secs, 100 * (b - a) / hz / secs
      printf "X server over the same seconds: %.3f %% of a core\n", 100 * (t - s) / hz / secs }'
  fi
  kill -TERM "$pid"; wait "$pid" || true
done
INNER
chmod +x "$work/inner.sh"
xvfb-run -a -s "-screen 0 1000x700x24" "$work/inner.sh" "$binary" "$work/c.tkfd" "$idle"
