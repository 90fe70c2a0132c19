#!/usr/bin/env bash
# Runs every program on the shipped examples, in a copy under the build folder so that
# the repository stays clean, with plots rendered to PNG files and no waiting.
set -u
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/$build/bin"
demo="$root/$build/demo"

rm -rf "$demo"
mkdir -p "$demo"
cp -r "$root/examples/." "$demo/"

program_for() {
  case "$1" in
    pole_figure_*) echo qorv_pole_figure ;;
    schmid_*) echo qorv_schmid ;;
    scan_*) echo qorv_scan ;;
    detector_*) echo qorv_detector ;;
    mc_fit_*) echo qorv_mc_fit ;;
    *) echo "" ;;
  esac
}

failed=0
ran=()
cd "$demo" || exit 1
for dir in */; do
  example=${dir%/}
  program=$(program_for "$example")
  [ -n "$program" ] || continue
  if [ ! -x "$bin/$program" ]; then
    echo "skipping $example: $program is not built"
    continue
  fi
  echo "=== $program $example"
  if "$bin/$program" "$example" --plot=png --no-wait </dev/null >"$example/console.txt" 2>&1; then
    ran+=("$example")
  else
    status=$?
    echo "    $program ended with status $status (see $demo/$example/console.txt)"
    failed=1
  fi
done

echo
echo "Demo results (tables, reports, images and the console text of each run):"
for example in "${ran[@]}"; do
  echo "  $demo/$example/"
  for f in "$example"/*.png; do [ -e "$f" ] && echo "      image: $demo/$f"; done
done
exit $failed
