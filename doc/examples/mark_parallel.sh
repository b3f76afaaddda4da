# Marks every MP3 file below music as copyrighted, four tessik runs at a
# time, then counts and names the files that failed.
find music -name '*.mp3' -print0 |
  xargs -0 -n 1 -P 4 sh -c 'tessik -c 1 "$1" >/dev/null; s=$?; [ $s -le 31 ] || echo "failed ($s): $1"' sh >failed.txt
echo "$(wc -l <failed.txt) files failed"
cat failed.txt
