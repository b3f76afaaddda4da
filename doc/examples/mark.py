import sys

import tessik

try:
    info = tessik.read("song.mp3")
    print("copyright", info.copyright, "original", info.original, "emphasis", info.emphasis.name)
    result = tessik.change("song.mp3", copyright=True, original=False)
    print("flag code", result.before.flag_code, "->", result.flag_code)
except tessik.Error as failure:
    print("failed with", failure.status, failure.message)
    sys.exit(1)
