# SPDX-License-Identifier: MIT
# What the benchmark scripts share: hyperfine with its warnings kept out of
# the tables, medians, ratios and goals, the paired rounds that every
# figure comes from, and the real LAME VBR hour. Sourced; needs $work, a
# folder for the scripts' files.
# hyperfine, its warnings kept out of the table; shown when it fails
bench() { hyperfine -N -i --style none "$@" >"$work/hyperfine.log" 2>&1 || { cat "$work/hyperfine.log" >&2; exit 1; }; }
# median SECONDS of each command in a hyperfine CSV, in the order given
medians() { awk -F, 'NR > 1 { print $4 }' "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
verdict() { awk -v r="$1" -v g="$2" 'BEGIN { print (r <= g ? "met" : "NOT MET") }'; }
# the median of the numbers on standard input
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
# paired ROUNDS PREPARE COMMAND...: after a warm-up, ROUNDS rounds that
# each time one run of every command, one after the other; the machine's
# speed drifts within seconds, so each round's times are set against each
# other, and the order turns by one command each round, so that none gains
# from its place. Prints the median over the rounds of each command's
# seconds; then of the first command's ratio to each of the others; then
# of each from the third on to the second.
paired() {
  count=$1 prep=$2
  shift 2
  n=$#
  bench --warmup 2 --runs 1 --prepare "$prep" "$@"
  : >"$work/rounds"
  r=0
  while [ "$r" -lt "$count" ]; do
    # "$@" stands turned by r: its i-th command is the original (i + r) mod n.
    bench --runs 1 --prepare "$prep" --export-csv "$work/round.csv" "$@"
    medians "$work/round.csv" | awk -v r="$r" -v n="$n" '{ v[(NR - 1 + r) % n] = $1 }
      END { for (i = 0; i < n; i++) printf "%s%s", v[i], (i < n - 1 ? " " : "\n") }' >>"$work/rounds"
    first=$1
    shift
    set -- "$@" "$first"
    r=$((r + 1))
  done
  k=1
  while [ "$k" -le "$n" ]; do
    cut -d ' ' -f "$k" "$work/rounds" | median
    k=$((k + 1))
  done
  k=2
  while [ "$k" -le "$n" ]; do
    awk -v k="$k" '{ print $1 / $k }' "$work/rounds" | median
    k=$((k + 1))
  done
  k=3
  while [ "$k" -le "$n" ]; do
    awk -v k="$k" '{ print $k / $2 }' "$work/rounds" | median
    k=$((k + 1))
  done
}
# A real LAME VBR hour in $work/lame_vbr_hour.mp3, where sox and lame are
# installed, made once: prints " lame_vbr_hour" for the list of inputs, or
# nothing.
lame_vbr_hour() {
  command -v lame >/dev/null && command -v sox >/dev/null || return 0
  if [ ! -s "$work/lame_vbr_hour.mp3" ]; then
    sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 3600 sine 440 sine 660 tremolo 3 40
    lame --quiet -V 4 "$work/tone.wav" "$work/lame_vbr_hour.mp3"
    rm -f "$work/tone.wav"
  fi
  printf ' lame_vbr_hour'
}
