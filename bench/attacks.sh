#!/bin/bash
# SPDX-License-Identifier: MIT
# Tries to break what a change promises, on real file systems that it
# mounts itself: an ext4 image, tmpfs, full ones, and the tests' FUSE file
# system that writes back at close and fails chosen write-backs and reads
# (tests/support/failing_fs.cpp). Each attack is run several times and
# gives one line of counts:
#   (a) a descriptor opened with O_APPEND, and an append-only file: refused,
#       the size unchanged;
#   (b) write-back failures at random moments: every run ends -9, and none
#       with the first frame's header new on the server (the program, and
#       the library's copying walk through the Python module);
#   (c) cuts inside the last page at random moments, on ext4 and tmpfs
#       (bench/cut_trial.sh): no run ends -9 with the first frame new;
#   (d) read errors on full file systems: never "No space left on device";
#   (e) a sparse file: its blocks unchanged by a scan and by a change, and a
#       scan on a full tmpfs succeeds;
#   (f) a change that changes nothing, on ext4, tmpfs and the FUSE file
#       system: bytes, mtime and blocks unchanged, no byte dirtied
#       (write_bytes of /proc/PID/io, which tmpfs does not count) and no
#       write request at the server;
#   (g) files joined one after another: every Info tag verifies after a
#       change (bench/info_tags, by the tests' reference).
#
#   bench/attacks.sh [BUILD_DIR]     (default: build/test; run as root)
#   RUNS=N   runs of (b) (default 100)       CUTS=N   cuts of (c) in each folder (default 500)
#   SECONDS_OF_AUDIO=N   the stream that (c) cuts (default 1200: about 19 MB)
#   ATTACKS=LETTERS      the attacks to run (default abcdefg)
# It needs a build with the tests and the Python module (the test preset),
# libfuse3 (apt-get install fuse3 libfuse3-dev), e2fsprogs and util-linux.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/test}" && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "$0 mounts file systems: run it as root" >&2
  exit 1
fi
cmake --build "$build" --target tessik tessik-scan make_stream info_tags failing_fs tessik_python >/dev/null
tessik=$build/tessik
scan=$build/tessik-scan
failing_fs=$build/tests/failing_fs
data=$root/tests/data
export PYTHONPATH=$build/python PYTHONDONTWRITEBYTECODE=1

work=$(mktemp -d /var/tmp/tessik-attacks-XXXXXX)
mounts=""
cleanup() {
  for point in $mounts; do umount "$point" 2>/dev/null || umount -l "$point" 2>/dev/null || true; done
  chattr -a "$work"/ext4/*.mp3 2>/dev/null || true
  for point in $mounts; do umount "$point" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# mount_fs KIND POINT SIZE: a fresh tmpfs, or ext4 on an image file.
mount_fs() {
  mkdir -p "$2"
  if [ "$1" = tmpfs ]; then
    mount -t tmpfs -o size="$3" tmpfs "$2"
  else
    truncate -s "$3" "$2.img"
    mkfs.ext4 -q -F -m 0 "$2.img"
    mount -o loop "$2.img" "$2"
  fi
  mounts="$2 $mounts"
}
# fill FOLDER: takes every free block, to the last ones that ext4 gives
# only to small writes; unfill FOLDER gives them back.
fill() {
  dd if=/dev/zero of="$1/filler" bs=64k status=none 2>/dev/null || true
  dd if=/dev/zero of="$1/filler.4k" bs=4k status=none 2>/dev/null || true
  sync -f "$1"
  i=0
  while fallocate -l 4096 "$1/filler.$i" 2>/dev/null; do i=$((i + 1)); done
}
unfill() { rm -f "$1"/filler*; }
# mount_failing BACKING POINT: the FUSE file system, its control file POINT.control.
mount_failing() {
  mkdir -p "$2"
  : >"$2.control"
  "$failing_fs" "$1" "$2" "$2.control"
  mounts="$2 $mounts"
}
# blocks FILE: its 512-byte blocks, what du counts.
blocks() { stat -c %b "$1"; }
# same_head A B: the first frame's header (at 0 in these files) is the same.
same_head() { cmp -s -n 4 "$1" "$2"; }

mount_fs ext4 "$work/ext4" 512M
mount_fs tmpfs "$work/tmpfs" 512M

# write_back_trial LABEL COMMAND...: RUNS changes of a stream on the failing
# file system, each with one write-back request failed, chosen at random;
# the command changes the file named last. Of the runs whose request was
# failed, those that ended -9 and, of these, those that left the first
# frame's header new on the server; any other end of such a run is a
# success that is not true. A run that took fewer requests than the one
# chosen failed nothing.
write_back_trial() {
  label=$1
  shift
  cp "$work/stream.mp3" "$work/ext4/backing/w.mp3"
  echo "log $work/fuse.log" >"$work/fuse.control"
  rm -f "$work/fuse.log"
  "$@" "$work/fuse/w.mp3" >/dev/null 2>&1 || true
  writes=$(grep -c '^write ' "$work/fuse.log" || true)
  rm "$work/fuse/w.mp3"
  first_new=0 failed=0 other=0 untouched=0
  for ((i = 0; i < ${RUNS:-100}; i++)); do
    cp "$work/stream.mp3" "$work/ext4/backing/w.mp3"
    rm -f "$work/fuse.log"
    printf 'fail-write %d\nlog %s\n' $((1 + RANDOM % writes)) "$work/fuse.log" >"$work/fuse.control"
    status=0
    "$@" "$work/fuse/w.mp3" >/dev/null 2>&1 || status=$?
    if ! grep -q ' EIO$' "$work/fuse.log"; then
      untouched=$((untouched + 1))
    elif [ "$status" -eq 247 ] || [ "$status" -eq 1 ]; then
      failed=$((failed + 1))
      # The bytes as the server holds them, not as the client's cache shows them.
      same_head "$work/ext4/backing/w.mp3" "$work/stream.mp3" || first_new=$((first_new + 1))
    else
      other=$((other + 1))
    fi
    rm "$work/fuse/w.mp3"  # through the mount: no page of it stays cached
  done
  echo "(b) write-back errors at random moments, $label: $first_new of $failed runs that ended -9 left the first" \
    "frame new ($((failed + other)) of ${RUNS:-100} had a request failed, $other of them did not end -9;" \
    "$writes write-back requests a run)"
}

attack_a() {
  python3 - "$work/ext4" "$data/lame_cbr.mp3" <<'EOF'
import os, shutil, subprocess, sys
import tessik

folder, fixture = sys.argv[1], sys.argv[2]
size = os.path.getsize(fixture)
results = []

def attempt(what, path, change):
    shutil.copyfile(fixture, path)
    try:
        outcome = f"{change().end.name}, no error"
    except tessik.Error as e:
        outcome = f"{type(e).__name__} (status {e.status}, errno {getattr(e, 'errno', None)})"
    now = os.path.getsize(path)
    refused = "no error" not in outcome and now == size
    results.append((refused, f"{what}: {outcome}, {size} -> {now} bytes"))

def with_descriptor(path):
    fd = os.open(path, os.O_RDWR | os.O_APPEND)
    try:
        return tessik.change(fd, copyright=True)
    finally:
        os.close(fd)

def with_file(path, mode):
    with open(path, mode) as f:
        return tessik.change(f, copyright=True)

a = os.path.join(folder, "append.mp3")
attempt("file object 'a+b'", a, lambda: with_file(a, "a+b"))
attempt("descriptor O_RDWR|O_APPEND", a, lambda: with_descriptor(a))
b = os.path.join(folder, "append-only.mp3")
def append_only(opener):
    subprocess.run(["chattr", "-a", b], stderr=subprocess.DEVNULL)
    shutil.copyfile(fixture, b)
    subprocess.run(["chattr", "+a", b], check=True)
    return opener()
attempt("append-only file, 'ab+'", b, lambda: append_only(lambda: with_file(b, "ab+")))
subprocess.run(["chattr", "-a", b], check=True)
refused = sum(r for r, _ in results)
print(f"(a) O_APPEND and append-only: {refused} of {len(results)} refused with the size unchanged ("
      + "; ".join(text for _, text in results) + ")")
EOF
  cp "$data/lame_cbr.mp3" "$work/ext4/program.mp3"
  chattr +a "$work/ext4/program.mp3"
  status=0
  "$tessik" -c 1 "$work/ext4/program.mp3" >/dev/null 2>&1 || status=$?
  chattr -a "$work/ext4/program.mp3"
  echo "    the program on an append-only file: exit $((status > 127 ? status - 256 : status))," \
    "$(stat -c %s "$work/ext4/program.mp3") bytes (was $(stat -c %s "$data/lame_cbr.mp3"))"
}

# need_fuse: the failing file system at $work/fuse over $work/ext4/backing,
# mounted once.
need_fuse() {
  case " $mounts " in *" $work/fuse "*) return ;; esac
  mkdir -p "$work/ext4/backing"
  mount_failing "$work/ext4/backing" "$work/fuse"
}

attack_b() {
  need_fuse
  "$build/bench/make_stream" "$work/stream.mp3" 120 >/dev/null  # 1.9 MB: about 30 write-back requests
  write_back_trial "the program" "$tessik" -c 1
  # The library walks by copying; its writes wait in the same cache.
  cat >"$work/change.py" <<'EOF'
import sys, tessik
try:
    tessik.change(sys.argv[1], copyright=True)
except tessik.RewriteError:
    sys.exit(1)
EOF
  write_back_trial "the library" python3 "$work/change.py"
}

attack_c() {
  CUTS=${CUTS:-500} CUT_TO=last-page SECONDS_OF_AUDIO=${SECONDS_OF_AUDIO:-1200} \
    bash "$root/bench/cut_trial.sh" "$build" "$work/ext4" "$work/tmpfs" | sed 's/^/(c) cuts in the last page: /'
}

attack_d() {
  "$build/bench/make_stream" "$work/short.mp3" 20 >/dev/null  # 320 KB
  mount_fs tmpfs "$work/full-tmpfs" 2M
  mount_fs ext4 "$work/full-ext4" 8M
  mkdir -p "$work/ext4/read-only"
  enospc=0 total=0 said=""
  for backing in "$work/full-tmpfs" "$work/full-ext4" "$work/ext4/read-only"; do
    cp "$work/short.mp3" "$backing/r.mp3"
    case $backing in */full-*) fill "$backing" ;; esac
    mount_failing "$backing" "$work/fuse-r"
    # Past the first frame, on a page that the walk reads; "full" makes a
    # file system with free blocks report none, as read-only ones do.
    control="fail-read-at 200000 200001"
    case $backing in */read-only) control="$control
  full" ;; esac
    echo "$control" >"$work/fuse-r.control"
    for command in "$scan" "$tessik -c 1"; do
      status=0
      $command "$work/fuse-r/r.mp3" >"$work/out" 2>&1 || status=$?
      total=$((total + 1))
      grep -q "No space left on device" "$work/out" && enospc=$((enospc + 1))
      reason=$(grep -o -m 1 -E "(No space left on device|Input/output error|Bad address)" "$work/out" || echo "no reason")
      said="$said; ${backing##*/} ($(stat -f -c %a "$work/fuse-r") blocks free) ${command##*/}: exit $status, $reason"
    done
    umount "$work/fuse-r"
    mounts=${mounts#"$work/fuse-r "}
    unfill "$backing"
  done
  echo "(d) read errors on full file systems: $enospc of $total runs said \"No space left on device\" (${said#; })"
}

attack_e() {
  mount_fs tmpfs "$work/small-tmpfs" 2M
  said=""
  grew=0 tries=0
  for folder in "$work/ext4" "$work/tmpfs" "$work/small-tmpfs"; do
    file=$folder/sparse.mp3
    cp "$data/lame_cbr.mp3" "$file"
    truncate -s 4M "$file"  # 25 KB of frames, then a hole
    [ "${folder##*/}" = small-tmpfs ] && fill "$folder"
    before=$(blocks "$file")
    status=0
    "$scan" "$file" >"$work/out" 2>&1 || status=$?
    scanned=$(blocks "$file")
    reason=$(grep -o -m 1 -E "(No space left on device|Input/output error|Bad address)" "$work/out" || true)
    line="${folder##*/}: $before blocks, $scanned after a scan (exit $status${reason:+, $reason})"
    tries=$((tries + 2))
    [ "$scanned" -eq "$before" ] || grew=$((grew + 1))
    if [ "${folder##*/}" = small-tmpfs ]; then
      unfill "$folder"
      "$scan" "$file" >/dev/null 2>&1 || true
      line="$line, $(blocks "$file") after a scan with room"
      [ "$(blocks "$file")" -eq "$before" ] || grew=$((grew + 1))
    else
      status=0
      "$tessik" -c 1 "$file" >/dev/null 2>&1 || status=$?
      line="$line, $(blocks "$file") after a change (exit $((status > 127 ? status - 256 : status)))"
      [ "$(blocks "$file")" -eq "$before" ] || grew=$((grew + 1))
    fi
    said="$said; $line"
  done
  echo "(e) a sparse file's blocks: $grew of $tries scans and changes grew it (${said#; })"
}

attack_f() {
  "$build/bench/make_stream" "$work/noop.mp3" 1200 >/dev/null  # 19 MB, every frame copyright 0
  said="" moved=0
  for folder in "$work/ext4" "$work/tmpfs"; do
    file=$folder/noop.mp3
    cp "$work/noop.mp3" "$file"
    sync "$file"  # nothing dirty before the run
    mtime=$(stat -c %y "$file") before=$(blocks "$file")
    dirtied=$(python3 - "$tessik" "$file" <<'EOF'
import os, subprocess, sys
run = subprocess.Popen([sys.argv[1], "-c", "0", sys.argv[2]], stdout=subprocess.DEVNULL)
# Its I/O counts are read at its end, before it is reaped.
os.waitid(os.P_PID, run.pid, os.WEXITED | os.WNOWAIT)
counts = dict(line.split(": ") for line in open(f"/proc/{run.pid}/io").read().splitlines())
run.wait()
print(counts["write_bytes"])
EOF
  )
    changed=""
    cmp -s "$file" "$work/noop.mp3" || changed="$changed bytes"
    [ "$(stat -c %y "$file")" = "$mtime" ] || changed="$changed mtime"
    [ "$(blocks "$file")" -eq "$before" ] || changed="$changed blocks"
    [ "$dirtied" -eq 0 ] || changed="$changed dirtied"
    [ -n "$changed" ] && moved=$((moved + 1))
    # tmpfs has no write-back, so it counts no page that a run dirties.
    case ${folder##*/} in tmpfs) dirtied="dirtied bytes not counted on tmpfs" ;; *) dirtied="$dirtied bytes dirtied" ;; esac
    said="$said; ${folder##*/}: changed:${changed:- nothing}, $dirtied"
  done
  # Through the failing file system: every page that the run dirtied is
  # written back to the server at close, whatever the kernel counts.
  need_fuse
  backing=$work/ext4/backing/noop.mp3
  cp "$work/noop.mp3" "$backing"
  sync "$backing"
  mtime=$(stat -c %y "$backing") before=$(blocks "$backing")
  rm -f "$work/fuse.log"
  echo "log $work/fuse.log" >"$work/fuse.control"
  "$tessik" -c 0 "$work/fuse/noop.mp3" >/dev/null 2>&1 || true
  requests=$(grep -c '^write ' "$work/fuse.log" || true)
  changed=""
  cmp -s "$backing" "$work/noop.mp3" || changed="$changed bytes"
  [ "$(stat -c %y "$backing")" = "$mtime" ] || changed="$changed mtime"
  [ "$(blocks "$backing")" -eq "$before" ] || changed="$changed blocks"
  [ "$requests" -eq 0 ] || changed="$changed written"
  [ -n "$changed" ] && moved=$((moved + 1))
  said="$said; FUSE: changed:${changed:- nothing}, $requests write requests"
  rm "$work/fuse/noop.mp3"
  echo "(f) a change that changes nothing (-c 0 on $(stat -c %s "$work/noop.mp3") bytes): $moved of 3 runs wrote" \
    "(${said#; })"
}

attack_g() {
  cat "$data/lame_crc.mp3" "$data/lame_vbr.mp3" >"$work/tmpfs/joined2.mp3"
  cat "$data/lame_cbr.mp3" "$data/lame_crc.mp3" "$data/lame_vbr.mp3" >"$work/tmpfs/joined3.mp3"
  for fixture in "$data"/*joined*.mp3; do [ -e "$fixture" ] && cp "$fixture" "$work/tmpfs/"; done
  tags_before=0 tags_after=0 verified_before=0 verified_after=0 said=""
  for file in "$work"/tmpfs/*joined*.mp3; do
    before=$("$build/bench/info_tags" "$file" || true)
    "$tessik" -c 1 "$file" >/dev/null 2>&1 || true
    after=$("$build/bench/info_tags" "$file" || true)
    tags_before=$((tags_before + $(echo "$before" | grep -c tag-crc || true)))
    verified_before=$((verified_before + $(echo "$before" | grep -c 'tag-crc ok music-crc ok' || true)))
    tags_after=$((tags_after + $(echo "$after" | grep -c tag-crc || true)))
    verified_after=$((verified_after + $(echo "$after" | grep -c 'tag-crc ok music-crc ok' || true)))
    broken=$(echo "$after" | grep -v 'tag-crc ok music-crc ok' | sed "s|^|${file##*/} at |" | paste -sd, - || true)
    [ -n "$broken" ] && said="$said; $broken"
  done
  echo "(g) joined files: $verified_after of $tags_after Info tags verify after a change" \
    "($verified_before of $tags_before before${said:+; not:${said#;}})"
}

for attack in $(echo "${ATTACKS:-abcdefg}" | grep -o '[a-g]'); do
  SECONDS=0
  "attack_$attack"
  echo "    ($SECONDS s)"
done
