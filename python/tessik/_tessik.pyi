# SPDX-License-Identifier: MIT
# The compiled part of tessik: use the package, which checks the arguments.

from typing import Any, Callable, Optional

_Info = tuple[int, tuple[int, int, int, int], int, int, int, int, int]
"""header, (private, copyright, original, emphasis), flag_code, container, fact_chunk, id3v2_size, first_frame"""
_Error = tuple[int, int, int, bytes]
"""status (0: none), kind, errno, message"""

# Each call opens name (bytes), or with name None the descriptor fd (label
# names it in the messages), waiting timeout_ms for a lock (-1: forever).

def show(name: Optional[bytes], fd: int, label: Optional[bytes], timeout_ms: int) -> tuple[_Error, _Info]:
    """(error, first frame)"""

def change(
    name: Optional[bytes], fd: int, label: Optional[bytes], timeout_ms: int, private: int, copyright: int,
    original: int, emphasis: int
) -> tuple[_Error, _Info, int, int, int, int]:
    """(error, before, header_after, flag_code, end, end_offset)"""

def scan(
    name: Optional[bytes], fd: int, label: Optional[bytes], timeout_ms: int,
    progress: Optional[Callable[[int, int], object]]
) -> tuple[_Error, dict[str, Any]]:
    """(error, counts by the names of tessik.ScanResult's fields)"""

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
BUSY: int
CHANGE_NOT_STARTED: int
CHANGE_DATA_END: int
CHANGE_NO_SYNC: int
CHANGE_NO_LENGTH: int
CHANGE_FILE_FAILED: int
CHANGE_STOPPED: int
KIND_NONE: int
KIND_BAD_ARGUMENT: int
KIND_CANNOT_OPEN: int
KIND_NOT_REGULAR: int
KIND_READ_FAILED: int
KIND_CANNOT_UPDATE: int
KIND_BUSY: int
KIND_STOPPED: int
KIND_REAL_PCM: int
KIND_RIFF_FORM: int
KIND_RMP3_CHUNK: int
KIND_WAVE_FORMAT: int
KIND_WAVE_CHUNK: int
KIND_NOT_MPEG: int
KIND_NO_LENGTH: int
KIND_FILE_FAILED: int
KIND_FILE_SHRANK: int
KIND_NO_MEMORY: int
KIND_BAD_NAME: int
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
