# Marks every MP3 file below music as copyrighted, one tessik run a file,
# and names the files that failed on standard error; find then exits with 1.
find music -name '*.mp3' -exec sh -c '
  failed=0
  for f; do
    tessik -c 1 "$f" >/dev/null
    status=$?
    if [ "$status" -gt 31 ]; then echo "failed ($status): $f" >&2; failed=1; fi
  done
  exit $failed' sh {} +
