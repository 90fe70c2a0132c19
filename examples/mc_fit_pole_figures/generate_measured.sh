#!/usr/bin/env bash
# Writes the measured pole figures of this example from the known texture in
# true_texture.dat: qorv_pole_figure exports the pole figures 111, 200 and 220 of that
# texture as alpha-beta-m.r.d. text (--export=txt); each value then becomes counts as a
# goniometer would record them, 1000 counts per m.r.d. with a relative counting noise of
# 5 % (Gaussian, fixed seed) on a constant background of 150 counts.
#
# usage: generate_measured.sh [folder of the built programs]   (default: build/bin)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin=${1:-$root/build/bin}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$root/examples/Materials_Data" "$work/"
mkdir "$work/truth"
cp "$here/qorv_experimental_data.dat" "$work/truth/"
cp "$here/true_texture.dat" "$work/truth/qorv_texture_data.dat"
seed=11
for hkl in 111 200 220; do
  printf 'h = %s\nk = %s\nl = %s\nresolution = 20\nmaximum = 0\ngrid_step = 5\n' \
    "${hkl:0:1}" "${hkl:1:1}" "${hkl:2:1}" > "$work/truth/qorv_pole_figure_data.dat"
  (cd "$work" && "$bin/qorv_pole_figure" truth --export=txt --plot=none --no-wait </dev/null >console.txt) ||
    { cat "$work/console.txt"; exit 1; }
  seed=$((seed + 1))
  awk -v seed="$seed" '
    BEGIN { srand(seed); pi = 3.141592653589793
            print "# alpha beta counts: simulated goniometer measurement (1000 counts per m.r.d.,"
            print "# 5 % counting noise, background 150 counts)" }
    /^#/ { next }
    NF == 3 {
      u1 = rand(); u2 = rand(); if (u1 < 1e-12) u1 = 1e-12
      gauss = sqrt(-2 * log(u1)) * cos(2 * pi * u2)
      counts = 1000 * $3 * (1 + 0.05 * gauss) + 150
      if (counts < 0) counts = 0
      printf "%s %s %.0f\n", $1, $2, counts
    }' "$work/truth/PF_$hkl.txt" > "$here/measured_$hkl.txt"
  echo "wrote examples/$(basename "$here")/measured_$hkl.txt"
done
