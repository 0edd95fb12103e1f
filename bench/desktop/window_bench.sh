#!/bin/bash
# The real window under Xvfb: time from exec until the window is mapped and
# until its first frame is drawn, for the welcome view and for a container
# (median of a few alternating runs, the container as a ratio to the welcome
# view measured in the same run), and CPU used while it sits idle with a
# container open, next to the X server's own CPU in the same seconds.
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
binary=$1 container=$2 idle=$3 probe=$4
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
: >welcome.txt
: >container.txt
for round in 1 2 3 4 5; do
  "$probe" 1.5 "$binary" >>welcome.txt || exit 1
  "$probe" 1.5 "$binary" "$container" >>container.txt || exit 1
done
for kind in welcome container; do
  echo "exec to window mapped ($kind): $(cut -d' ' -f1 $kind.txt | median) ms"
  echo "exec to first frame drawn ($kind): $(cut -d' ' -f2 $kind.txt | median) ms"
done
w=$(cut -d' ' -f2 welcome.txt | median) c=$(cut -d' ' -f2 container.txt | median)
awk -v w="$w" -v c="$c" 'BEGIN { printf "first frame, container / welcome: %.2f (target <= 1.2; and <= 300 ms on a quiet machine)\n", c / w }'

for kind in container; do
  "$binary" "$container" &
  pid=$!
  until xwininfo -root -tree 2>/dev/null | grep -q 'Tuckfold"'; do sleep 0.002; done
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
cd "$work"
xvfb-run -a -s "-screen 0 1000x700x24" "$work/inner.sh" "$binary" "$work/c.tkfd" "$idle" "$root/bench/desktop/first_frame.py"
