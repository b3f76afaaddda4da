# SPDX-License-Identifier: MIT
# The compiled part of tessik: use the package, which checks the arguments.

from typing import Callable, Optional

# The C structs, read-only, by the header's names.

class FileError:
    """tessik_file_error: status 0 when the call succeeded."""
    status: int
    kind: int
    system_error: int
    message: bytes

class FirstFrame:
    """tessik_first_frame"""
    header: int
    private_bit: int
    copyright: int
    original: int
    emphasis: int
    flag_code: int
    container: int
    fact_chunk: int
    id3v2_size: int
    first_frame: int

class ChangeReport:
    """tessik_change_report"""
    header_before: int
    header_after: int
    flag_code: int
    frames: int
    headers_changed: int
    crcs_changed: int
    crcs_set_right: int
    end: int
    end_offset: int
    private_bit: int
    copyright: int
    original: int
    emphasis: int
    tags_changed: int

class ScanCounts:
    """tessik_scan_result"""
    container: int
    fact_chunk: int
    id3v2_size: int
    first_frame: int
    header: int
    flag_code: int
    data_end: int
    frames: int
    end: int
    end_offset: int
    last_frame_cut: int
    private_bit: tuple[int, int]
    copyright: tuple[int, int]
    original: tuple[int, int]
    emphasis: tuple[int, int, int, int]
    first_differing: int
    crc_frames: int
    crc_ok: int
    crc_torn: int
    crc_wrong: int
    crc_unchecked: int
    info_tag: int
    music_crc: int
    samples: int
    seconds: float
    bitrate_min: int
    bitrate_max: int
    joins: int
    joins_wrong: int

# What each call gives back: its error and the structs it filled, as far as it came.

class ReadOutcome:
    error: FileError
    first_frame: FirstFrame

class ChangeOutcome:
    error: FileError
    before: FirstFrame
    report: ChangeReport

class ScanOutcome:
    error: FileError
    result: ScanCounts

# Each call opens name (bytes), or with name None the descriptor fd (label
# names it in the messages), waiting timeout_ms for a lock (-1: forever).

def read(name: Optional[bytes], fd: int, label: Optional[bytes], timeout_ms: int) -> ReadOutcome:
    """tessik_file_info"""

def change(
    name: Optional[bytes], fd: int, label: Optional[bytes], timeout_ms: int, private: int, copyright: int,
    original: int, emphasis: int
) -> ChangeOutcome:
    """tessik_file_info, then tessik_file_change"""

def scan(
    name: Optional[bytes], fd: int, label: Optional[bytes], timeout_ms: int,
    progress: Optional[Callable[[int, int], object]]
) -> ScanOutcome:
    """tessik_file_scan"""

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
