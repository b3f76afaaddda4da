# SPDX-License-Identifier: MIT
# The compiled part of tessik: use the package, which checks the arguments.

from typing import Any, Callable, Optional

_Info = tuple[int, tuple[int, int, int, int], int, int, int, int, int]
"""header, (private, copyright, original, emphasis), flag_code, container, fact_chunk, id3v2_size, first_frame"""

def show(path: bytes) -> tuple[int, _Info, bytes]:
    """(status, info, message)"""

def change(
    path: bytes, private: int, copyright: int, original: int, emphasis: int
) -> tuple[int, _Info, tuple[int, int, int, int], int, int, bytes]:
    """(status, before, after, flag_code, end, message)"""

def scan(path: bytes, progress: Optional[Callable[[int, int], object]]) -> tuple[int, dict[str, Any], bytes]:
    """(status, counts by the names of tessik.ScanResult's fields, message)"""

VERSION: str
LEAVE: int
KEEP: int
USAGE: int
CANNOT_READ: int
CANNOT_UPDATE: int
REAL_PCM: int
UNKNOWN_RIFF: int
NOT_MPEG: int
REWRITE_FAILURE: int
INTERRUPTED: int
BARE: int
RIFF_RMP3: int
RIFF_WAVE: int
EMPHASIS_NONE: int
EMPHASIS_50_15: int
EMPHASIS_RESERVED: int
EMPHASIS_CCITT_J17: int
WALK_NOT_STARTED: int
WALK_COMPLETE: int
WALK_LATER_FRAME_WITHOUT_LENGTH: int
WALK_FIRST_FRAME_WITHOUT_LENGTH: int
WALK_INTERRUPTED: int
WALK_FILE_FAILED: int
CHAIN_DATA_END: int
CHAIN_NO_SYNC: int
CHAIN_NO_LENGTH: int
CHECK_NONE: int
CHECK_OK: int
CHECK_TORN: int
CHECK_WRONG: int
