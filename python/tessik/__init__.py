# SPDX-License-Identifier: MIT
"""Show and change the flag fields of MPEG audio frame headers in place.

read(path) gives the first frame's four flag fields (private, copyright,
original/copy, emphasis) and what stands before that frame. change(path,
copyright=True, ...) stamps flags into every frame of the file in place,
with the frame CRCs and the LAME/Info tag's CRCs kept valid; nothing else in
the file changes, its length never. scan(path) reads every frame that a
change would visit, and counts their flags, checks their CRCs and the Info
tag's, and measures the duration; it writes nothing. A failure raises a
subclass of Error with the tessik program's status and the lines it prints
for it (for scan, one line of the library's own).

Names may be str, bytes or path-like; they reach the library as the
system's bytes (UTF-8). The file work runs without the GIL, so calls on
different files may run at once on different threads. Ctrl+C stops a long
change between two blocks of the file, every frame whole and the first
frame as it was, and raises KeyboardInterrupt; the same change again
finishes the edit. It stops a scan the same way.
"""

from __future__ import annotations

import dataclasses
import enum
import operator
import os
from typing import Callable, Literal, Optional, Union

from . import _tessik

__version__: str = _tessik.VERSION
"""The library's version, as "2.10.1"."""

__all__ = [
    "read",
    "change",
    "scan",
    "KEEP",
    "Emphasis",
    "Container",
    "WalkEnd",
    "Flags",
    "Info",
    "ChangeResult",
    "ChainEnd",
    "Check",
    "ScanResult",
    "Error",
    "CannotOpenError",
    "CannotUpdateError",
    "PcmError",
    "RiffError",
    "NotMpegError",
    "RewriteError",
]


class _Named:
    # Enum members as they are written in code, also inside the reprs of
    # Info and ChangeResult.
    def __repr__(self) -> str:
        return f"{type(self).__name__}.{self.name}"  # type: ignore[attr-defined]


class Emphasis(_Named, enum.IntEnum):
    """The values of the emphasis field."""

    NONE = _tessik.EMPHASIS_NONE
    MICROSEC_50_15 = _tessik.EMPHASIS_50_15  # 50/15 microseconds (CD-DA)
    RESERVED = _tessik.EMPHASIS_RESERVED  # not to be set normally
    CCITT_J17 = _tessik.EMPHASIS_CCITT_J17


class Container(_Named, enum.IntEnum):
    """What stands before the first frame."""

    BARE = _tessik.BARE  # a bare stream, perhaps opened by an ID3v2 tag
    RMP3 = _tessik.RIFF_RMP3  # RIFF "RMP3"
    WAVE = _tessik.RIFF_WAVE  # RIFF "WAVE" with format tag 85 (MPEG Layer-3)


class WalkEnd(_Named, enum.IntEnum):
    """How a change's walk over the frames ended."""

    NOT_STARTED = _tessik.WALK_NOT_STARTED  # the change failed before it
    COMPLETE = _tessik.WALK_COMPLETE  # the MPEG data, the file or the frame chain ended
    LATER_FRAME_WITHOUT_LENGTH = _tessik.WALK_LATER_FRAME_WITHOUT_LENGTH  # that frame is written, none after it
    FIRST_FRAME_WITHOUT_LENGTH = _tessik.WALK_FIRST_FRAME_WITHOUT_LENGTH  # its header alone is written
    INTERRUPTED = _tessik.WALK_INTERRUPTED  # Ctrl+C stopped it between two blocks
    FILE_FAILED = _tessik.WALK_FILE_FAILED  # a read, write or close failed, or the file became shorter


class ChainEnd(_Named, enum.IntEnum):
    """How a scan's chain of frames ended."""

    DATA_END = _tessik.CHAIN_DATA_END  # no whole header left before the end of the MPEG data
    NO_SYNC = _tessik.CHAIN_NO_SYNC  # a position without frame sync: a change leaves the frames after it alone
    NO_LENGTH = _tessik.CHAIN_NO_LENGTH  # a frame without a length (free format or a reserved field)


class Check(_Named, enum.IntEnum):
    """What a scan's check of a checksum found."""

    NONE = _tessik.CHECK_NONE  # nothing to check
    OK = _tessik.CHECK_OK
    TORN = _tessik.CHECK_TORN  # wrong by exactly a change of the flag bits: a change sets it right
    WRONG = _tessik.CHECK_WRONG


class Keep(enum.Enum):
    """The type of KEEP."""

    KEEP = "KEEP"

    def __repr__(self) -> str:
        return "tessik.KEEP"


KEEP = Keep.KEEP
"""A value for change: every frame takes the first frame's value of the field."""


@dataclasses.dataclass(frozen=True)
class Flags:
    """The four flag fields of a frame header."""

    private: bool
    copyright: bool
    original: bool  # True for an original, False for a copy
    emphasis: Emphasis


@dataclasses.dataclass(frozen=True, repr=False)
class Info(Flags):
    """What read finds: the first frame's flags and what stands before it."""

    flag_code: int  # 16 x private + 8 x copyright + 4 x original + emphasis: 0 to 31
    container: Container
    fact_chunk: bool  # a RIFF WAVE file that has a fact chunk
    id3v2_size: int  # the ID3v2 tag's length, its header included; 0 without a tag
    first_frame: int  # where the first frame's header stands, from the file's start
    header: int  # the first frame's four header bytes as one word, the first byte in bits 0-7

    @property
    def header_bytes(self) -> bytes:
        """The first frame's four header bytes, as they stand in the file."""
        return self.header.to_bytes(4, "little")

    def __repr__(self) -> str:
        fields = (f"{f.name}={getattr(self, f.name)!r}" for f in dataclasses.fields(self) if f.name != "header")
        return f"Info({', '.join(fields)}, header={self.header:#010x})"


@dataclasses.dataclass(frozen=True)
class ChangeResult:
    """What change did."""

    before: Info  # the file as the change found it
    after: Flags  # the first frame's flags as the change leaves them
    flag_code: int  # the flag code of the new first frame header
    end: WalkEnd  # how the walk over the frames ended


@dataclasses.dataclass(frozen=True, repr=False)
class ScanResult:
    """What scan finds: every frame that a change would visit, counted."""

    container: Container
    fact_chunk: bool  # a RIFF WAVE file that has a fact chunk
    id3v2_size: int  # the ID3v2 tag's length, its header included; 0 without a tag
    first_frame: int  # where the first frame's header stands, from the file's start
    header: int  # the first frame's four header bytes as one word, the first byte in bits 0-7
    flag_code: int  # the first frame's: 16 x private + 8 x copyright + 4 x original + emphasis
    data_end: int  # where the MPEG data ends; a RIFF data chunk that claims more ends with the file
    frames: int  # frames visited: the first always, and a frame without a length
    end: ChainEnd  # how the chain of frames ended
    end_offset: int  # the data's end, or the place of the position without sync or the frame without a length
    last_frame_cut: bool  # the last frame's length runs past the end of the data
    private: tuple[int, int]  # frames with the private bit clear, and set
    copyright: tuple[int, int]  # frames with the copyright bit clear, and set
    original: tuple[int, int]  # frames marked a copy, and an original
    emphasis: tuple[int, int, int, int]  # frames with each emphasis value
    first_differing: Optional[int]  # the first frame whose four flags differ from the first frame's
    crc_frames: int  # frames that carry a CRC word
    crc_ok: int
    crc_torn: int  # wrong by exactly a change of the flag bits, which a change sets right
    crc_wrong: int  # wrong otherwise
    crc_unchecked: int  # what the CRC covers runs past the data, or cannot be known
    info_tag: Check  # the tag CRC of the first frame's Xing/Info tag; NONE also for a tag CRC of 0
    music_crc: Check  # the tag's music CRC: NONE with info_tag NONE, else OK or WRONG
    samples: int  # of the frames with a length, but a first frame that holds the tag
    seconds: float  # each of those frames' samples over its own sampling rate, summed
    bitrate_min: int  # kbit/s of those frames; 0 when there are none
    bitrate_max: int

    @property
    def header_bytes(self) -> bytes:
        """The first frame's four header bytes, as they stand in the file."""
        return self.header.to_bytes(4, "little")

    def __repr__(self) -> str:
        fields = (f"{f.name}={getattr(self, f.name)!r}" for f in dataclasses.fields(self) if f.name != "header")
        return f"ScanResult({', '.join(fields)}, header={self.header:#010x})"


class Error(Exception):
    """A failure of read, change or scan.

    status is the tessik program's exit status for it (negative), message the
    lines that the program prints for it, each ending in a newline; for a
    scan, one line of the library's own. For a change, result is what it
    found and did as far as it came.
    """

    def __init__(self, status: int, message: str, result: Optional[ChangeResult] = None) -> None:
        super().__init__(status, message)
        self.status = status
        self.message = message
        self.result = result

    def __str__(self) -> str:
        text = self.message.rstrip("\n")
        if text:
            return text
        # The program prints nothing for this one.
        if self.result is not None and self.result.end == WalkEnd.FIRST_FRAME_WITHOUT_LENGTH:
            return "The first frame has no length: its header alone is written"
        return f"status {self.status}"

    def __repr__(self) -> str:
        return f"{type(self).__name__}(status={self.status}, message={self.message!r})"


class CannotOpenError(Error):
    """The file cannot be opened or read (status -3): missing, a folder, a FIFO, a device."""


class CannotUpdateError(Error):
    """The file cannot be opened for writing (status -4)."""


class PcmError(Error):
    """A RIFF WAVE file holding PCM audio (status -6)."""


class RiffError(Error):
    """A RIFF form, chunk layout or WAVE format that is not handled (status -7)."""


class NotMpegError(Error):
    """No frame header where the first frame must be (status -8)."""


class RewriteError(Error):
    """The rewrite failed (status -9): a frame without a length, a failing file, a file cut under the run."""


_ERRORS = {
    _tessik.CANNOT_READ: CannotOpenError,
    _tessik.CANNOT_UPDATE: CannotUpdateError,
    _tessik.REAL_PCM: PcmError,
    _tessik.UNKNOWN_RIFF: RiffError,
    _tessik.NOT_MPEG: NotMpegError,
    _tessik.REWRITE_FAILURE: RewriteError,
}

_Choice = Union[None, bool, Literal[0, 1], Keep]
_EmphasisChoice = Union[None, Emphasis, Literal[0, 1, 2, 3], Keep]
_Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


def _name(path: _Path) -> bytes:
    # The system's bytes for a str name: on POSIX those that os.listdir
    # decoded, undecodable bytes included; UTF-8 on Windows.
    return os.fsencode(path)


def _error(status: int, message: bytes, result: Optional[ChangeResult] = None) -> Error:
    return _ERRORS.get(status, Error)(status, message.decode("utf-8", "surrogateescape"), result)


def _info(found: tuple) -> Info:
    header, (private, copyright, original, emphasis), flag_code, container, fact_chunk, id3v2_size, first_frame = found
    return Info(bool(private), bool(copyright), bool(original), Emphasis(emphasis), flag_code, Container(container),
                bool(fact_chunk), id3v2_size, first_frame, header)


def _flags(private: int, copyright: int, original: int, emphasis: int) -> Flags:
    return Flags(bool(private), bool(copyright), bool(original), Emphasis(emphasis))


def _choice(field: str, value: object, highest: int) -> int:
    if value is None:
        return _tessik.LEAVE
    if value is KEEP:
        return _tessik.KEEP
    values = "True/False (1/0)" if highest == 1 else "a tessik.Emphasis (0 to 3)"
    # An enum of another field would pass as its number.
    if isinstance(value, enum.Enum) and not (highest == 3 and isinstance(value, Emphasis)):
        raise TypeError(f"{field} takes None, {values} or tessik.KEEP, not {value!r}")
    try:
        number = operator.index(value)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"{field} takes None, {values} or tessik.KEEP, not {type(value).__name__}") from None
    if not 0 <= number <= highest:
        raise ValueError(f"{field} takes None, {values} or tessik.KEEP, not {number}")
    return number


def read(path: _Path) -> Info:
    """Reads the first frame's header of the file (the program's show mode).

    Waits while another program holds the file locked for writing. Raises a
    subclass of Error when the file cannot be read or holds no MPEG audio
    where the first frame must be.
    """
    status, found, message = _tessik.show(_name(path))
    if status < 0:
        raise _error(status, message)
    return _info(found)


def change(
    path: _Path,
    *,
    private: _Choice = None,
    copyright: _Choice = None,
    original: _Choice = None,
    emphasis: _EmphasisChoice = None,
) -> ChangeResult:
    """Changes the flags of every frame of the file in place (the program's change mode).

    Each field: None leaves it (every frame keeps its own value), True/False
    or 1/0 (emphasis: an Emphasis or 0 to 3) sets it in every frame, KEEP
    gives every frame the first frame's value. At least one field must be
    given. A value of the wrong type raises TypeError, one out of range
    ValueError, before the file is opened.

    Waits while another program holds the file locked. A failure raises a
    subclass of Error, and leaves every frame as it was or as the change
    makes it, and the first frame as it was: the same change again
    finishes the edit. So does Ctrl+C, which raises KeyboardInterrupt.
    """
    choices = (
        _choice("private", private, 1),
        _choice("copyright", copyright, 1),
        _choice("original", original, 1),
        _choice("emphasis", emphasis, 3),
    )
    if all(choice == _tessik.LEAVE for choice in choices):
        raise TypeError("change needs at least one of private, copyright, original and emphasis")
    status, before, after, flag_code, end, message = _tessik.change(_name(path), *choices)
    result = ChangeResult(_info(before), _flags(*after), flag_code, WalkEnd(end))
    if status < 0:
        raise _error(status, message, result)
    return result


def scan(path: _Path, *, progress: Optional[Callable[[int, int], object]] = None) -> ScanResult:
    """Reads every frame that a change would visit, and counts what it finds.

    The file is read under a shared lock, as read reads it, and never
    written; the scan waits while another program holds it locked for
    writing. progress, if given, is called between two blocks of the file
    with the bytes walked from the first frame on and all that the scan
    walks, and once at the end with the two equal; it may be called on a
    thread of the module's own, with the GIL held, and an exception from it
    stops the scan and is raised. A failure raises a subclass of Error;
    Ctrl+C stops the scan between two blocks and raises KeyboardInterrupt.
    """
    if progress is not None and not callable(progress):
        raise TypeError(f"progress takes None or a callable, not {type(progress).__name__}")
    status, counts, message = _tessik.scan(_name(path), progress)
    if status < 0:
        raise _error(status, message)
    first_differing = counts["first_differing"]
    return ScanResult(
        **{
            **counts,
            "container": Container(counts["container"]),
            "fact_chunk": bool(counts["fact_chunk"]),
            "end": ChainEnd(counts["end"]),
            "last_frame_cut": bool(counts["last_frame_cut"]),
            "first_differing": None if first_differing < 0 else first_differing,
            "info_tag": Check(counts["info_tag"]),
            "music_crc": Check(counts["music_crc"]),
        }
    )
