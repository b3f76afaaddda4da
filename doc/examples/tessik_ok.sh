# Succeeds when tessik does: for sh -e, make and the like.
tessik_ok() {
  tessik "$@"
  [ $? -le 31 ]
}
tessik_ok -c 1 song.mp3 >/dev/null && echo "song.mp3 marked"
