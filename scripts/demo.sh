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

# The gallery of docs/pole_figure.md: the copper example in the other views of
# qorv_pole_figure, each run in a copy of its own (the images would overwrite each other),
# the image copied to gallery/<name>.png.
gallery=()
pole_figure_view() {  # <name> <image the run writes> <options...>
  local name=$1 image=$2
  shift 2
  local dir="pole_figure_cu_$name"
  rm -rf "$dir"
  cp -r pole_figure_cu "$dir"
  if "$bin/qorv_pole_figure" "$dir" --plot=png --no-wait "$@" </dev/null >"$dir/console.txt" 2>&1 &&
    cp "$dir/$image" "gallery/pole_figure_cu_$name.png"; then
    gallery+=("gallery/pole_figure_cu_$name.png")
  else
    echo "    qorv_pole_figure $* failed (see $demo/$dir/console.txt)"
    failed=1
  fi
}
if [ -x "$bin/qorv_pole_figure" ]; then
  echo "=== qorv_pole_figure gallery"
  mkdir -p gallery
  pole_figure_view 111_contours PF_111.png --contours=auto
  pole_figure_view 111_equal_area PF_111.png --projection=equal-area --contours=auto
  pole_figure_view 111_200_220 PF_111_200_220.png --reflections=111,200,220
  pole_figure_view ipf_nd IPF_ND.png --ipf=ND
fi

# The figures of docs/python.md, made by its code through the Python module.
echo "=== docs/python.md" && cmake --build "$root/$build" -j 2 --target qorv_python_module >/dev/null && PYTHONPATH="$root/$build/python" MPLBACKEND=Agg /usr/bin/python3 "$root/python/examples/demo_figures.py" "$demo" >"$demo/python-console.txt" 2>&1 || { echo "    the Python figures were not made (see $demo/python-console.txt)"; failed=1; }

echo
echo "Demo results (tables, reports, images and the console text of each run):"
for example in "${ran[@]}"; do
  echo "  $demo/$example/"
  for f in "$example"/*.png; do [ -e "$f" ] && echo "      image: $demo/$f"; done
done
for f in python_*.png; do [ -e "$f" ] && echo "  image of docs/python.md: $demo/$f"; done
for f in "${gallery[@]}"; do echo "  gallery: $demo/$f"; done
exit $failed
