#!/usr/bin/env bash
# Writes the measured files of this example from the known texture in true_texture.dat,
# with the fit program's own intensity model: it runs qorv_mc_fit with zero Monte-Carlo
# steps on the true texture against stand-in measurements of intensity 1 for every
# reflection, and takes the calculated percentages of fitted-intensities.dat as the
# measured intensities of each file.
#
# usage: generate_measured.sh [path of qorv_mc_fit]   (default: build/bin/qorv_mc_fit)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
program=${1:-$root/build/bin/qorv_mc_fit}
name=$(basename "$here")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$root/examples/Materials_Data" "$work/"
mkdir "$work/$name"
cp "$here"/qorv_*.dat "$work/$name/"
cp "$here/true_texture.dat" "$work/$name/qorv_texture_data.dat"
sed -i 's/^\(Number of MC steps *=\).*/\1 0/' "$work/$name/qorv_fit.dat"

# The measured files named in qorv_fit.dat, in order (the rows after "Number of files").
mapfile -t files < <(awk '/Number of files/ { n = $NF; next } n > 0 { print $1; n-- }' "$here/qorv_fit.dat")
for f in "${files[@]}"; do
  awk 'NF { print $1, 1 }' "$here/qorv_hkl_data.dat" > "$work/$f"
done

(cd "$work" && "$program" "$name" --no-wait </dev/null >console.txt) ||
  { cat "$work/console.txt"; exit 1; }

# fitted-intensities.dat: a header, an empty line, then one block per measured file.
awk -v dir="$root/examples" -v list="${files[*]}" '
  BEGIN { split(list, names, " "); block = 1 }
  NR <= 2 { next }
  $0 == "" { block++; next }
  { print $1 "\t" $2 > (dir "/" names[block]) }
' "$work/$name/fitted-intensities.dat"
for f in "${files[@]}"; do echo "wrote examples/$f"; done
