# SPDX-License-Identifier: MIT
"""Show and change the flag fields of MPEG audio frame headers in place.

read(path) gives the first frame's four flag fields (private, copyright,
original/copy, emphasis) and what stands before that frame; show and
file_info are other names of read, after the program's show mode and the
library's call. change(path,
copyright=True, ...) stamps flags into every frame of the file in place,
with the frame CRCs and the LAME/Info tag's CRCs kept valid; nothing else in
the file changes, its length never. scan(path) reads every frame that a
change would visit, and counts their flags, checks their CRCs and the Info
tag's, and measures the duration; it writes nothing. Each takes a name, an
open file object or a descriptor, and a timeout for another program's lock.

A failure raises a subclass of Error with the tessik program's status, a
Kind and one line that names the file; those are Python's own as well: an
OSError of the errno (FileNotFoundError, PermissionError...) for a file the
system refuses, a TimeoutError for a lock held past the timeout, a
ValueError for a file that Tessik does not take. An Error pickles, and
comes back, in another process too, as the same class with the same fields.

Names may be str, bytes or path-like; they reach the library as the
system's bytes (UTF-8). The file work runs without the GIL, so calls on
different files may run at once on different threads. Ctrl+C stops a long
change between two blocks of the file, every frame whole, the first
frame's header as it was and its Info tag in step with the frames written,
and raises KeyboardInterrupt; the same change again finishes the edit. It stops a scan the same way, and any call waiting for
a lock.
"""

from __future__ import annotations

import dataclasses
import enum
import errno
import math
import operator
import os
from typing import Callable, Literal, Optional, Protocol, Union

from . import _tessik

__version__: str = _tessik.VERSION
"""The library's version, as "2.12.0"."""

__all__ = [
    "read",
    "show",
    "file_info",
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
    "Kind",
    "Error",
    "CannotOpenError",
    "BusyError",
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
    # Info tags (the first frame's, and those of the later parts of a joined
    # file) whose music CRC or tag CRC the change wrote.
    tags_changed: int = 0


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
    samples: int  # of the frames with a length, but those that hold a Xing/Info tag (the first, joins)
    seconds: float  # each of those frames' samples over its own sampling rate, summed
    bitrate_min: int  # kbit/s of those frames; 0 when there are none
    bitrate_max: int
    joins: int  # later frames that hold a Xing/Info tag, each opening a stream joined after another
    joins_wrong: int  # of them, those whose tag CRC (not 0) or music CRC does not verify

    @property
    def header_bytes(self) -> bytes:
        """The first frame's four header bytes, as they stand in the file."""
        return self.header.to_bytes(4, "little")

    def __repr__(self) -> str:
        fields = (f"{f.name}={getattr(self, f.name)!r}" for f in dataclasses.fields(self) if f.name != "header")
        return f"ScanResult({', '.join(fields)}, header={self.header:#010x})"


class Kind(_Named, enum.IntEnum):
    """What went wrong, finer than the status: which layout, which system failure."""

    NONE = _tessik.KIND_NONE
    BAD_ARGUMENT = _tessik.KIND_BAD_ARGUMENT
    CANNOT_OPEN = _tessik.KIND_CANNOT_OPEN  # the system refused the open: errno says why
    NOT_REGULAR = _tessik.KIND_NOT_REGULAR  # a FIFO, socket or device
    READ_FAILED = _tessik.KIND_READ_FAILED  # a read before the first frame failed: errno says why
    CANNOT_UPDATE = _tessik.KIND_CANNOT_UPDATE  # not open for writing: errno says why
    BUSY = _tessik.KIND_BUSY  # another program held the lock past the timeout
    STOPPED = _tessik.KIND_STOPPED
    REAL_PCM = _tessik.KIND_REAL_PCM  # RIFF WAVE of PCM audio
    RIFF_FORM = _tessik.KIND_RIFF_FORM  # a RIFF form other than RMP3 and WAVE
    RMP3_CHUNK = _tessik.KIND_RMP3_CHUNK  # an RMP3 file whose first chunk is not the data chunk
    WAVE_FORMAT = _tessik.KIND_WAVE_FORMAT  # a WAVE format other than PCM and MPEG Layer-3
    WAVE_CHUNK = _tessik.KIND_WAVE_CHUNK  # WAVE chunks other than fmt, then fact or data
    NOT_MPEG = _tessik.KIND_NOT_MPEG  # no frame header where the first frame must be
    NO_LENGTH = _tessik.KIND_NO_LENGTH  # a change met a frame without a length
    FILE_FAILED = _tessik.KIND_FILE_FAILED  # a read, write or close failed part-way: errno says why
    FILE_SHRANK = _tessik.KIND_FILE_SHRANK  # the file became shorter under the call
    NO_MEMORY = _tessik.KIND_NO_MEMORY
    BAD_NAME = _tessik.KIND_BAD_NAME  # Windows: a name that is not valid UTF-8


class Error(Exception):
    """A failure of read, change or scan; every one the module raises is one.

    status is the tessik program's exit status for it (negative; BUSY, -21,
    is the library's own), kind a Kind, message one line that names the file
    and says what happened. For a change, result is what it found and did as
    far as it came, else None. Those of a file that cannot be opened, read or
    written are also the OSError that their errno names, with errno,
    strerror and filename set; a lock held past the timeout is also a
    TimeoutError; a file that Tessik does not take is also a ValueError.
    """

    def __init__(self, status: int, message: str, result: Optional[ChangeResult] = None,
                 kind: Kind = Kind.NONE) -> None:
        Exception.__init__(self, status, message)
        self.status = status
        self.message = message
        self.result = result
        self.kind = kind

    def __reduce__(self) -> tuple:
        # Rebuilt from its fields, as it was raised: a class that is also
        # one of Python's errors takes other arguments than Error's, and an
        # OSError keeps errno, strerror and filename outside __dict__.
        ours, python = _PAIRS.get(type(self), (type(self), None))
        system = (self.errno, self.strerror, self.filename) if isinstance(self, OSError) else None
        return _raised, (ours, python, self.status, self.message, self.result, self.kind, system)

    def __str__(self) -> str:
        return self.message or f"status {self.status}"

    def __repr__(self) -> str:
        return f"{type(self).__name__}(status={self.status}, kind={self.kind!r}, message={self.message!r})"


class CannotOpenError(Error):
    """The file cannot be opened or read (status -3): missing, a folder, a FIFO, a device.

    Raised as the OSError that its errno names as well (FileNotFoundError,
    IsADirectoryError, PermissionError...)."""


class CannotUpdateError(Error):
    """The file cannot be opened for writing (status -4); raised as the OSError of its errno as well."""


class BusyError(Error, TimeoutError):
    """Another program held the file locked past the timeout (status -21)."""


class PcmError(Error, ValueError):
    """A RIFF WAVE file holding PCM audio (status -6)."""


class RiffError(Error, ValueError):
    """A RIFF form, chunk layout or WAVE format that is not handled (status -7)."""


class NotMpegError(Error, ValueError):
    """No frame header where the first frame must be (status -8)."""


class RewriteError(Error):
    """The rewrite failed (status -9): raised as a ValueError as well for a frame without a length,
    as the OSError of its errno for a failing file or a file cut under the run."""


_ERRORS = {
    _tessik.CANNOT_READ: CannotOpenError,
    _tessik.CANNOT_UPDATE: CannotUpdateError,
    _tessik.BUSY: BusyError,
    _tessik.REAL_PCM: PcmError,
    _tessik.UNKNOWN_RIFF: RiffError,
    _tessik.NOT_MPEG: NotMpegError,
    _tessik.REWRITE_FAILURE: RewriteError,
}

# The classes raised for the failures of the system and for a frame
# without a length: one of the module's classes and one of Python's, each
# pair declared here once, under the name of the module's class. Python's
# are those that an errno makes of an OSError (FileNotFoundError,
# PermissionError...), OSError itself for the others.
_SYSTEM_ERRORS = {type(OSError(number, "")) for number in errno.errorcode} | {OSError}
_BOTH: dict[tuple[type, type], type] = {
    (ours, python): type(ours.__name__, (ours, python), {"__module__": __name__, "__doc__": ours.__doc__,
                                                         "__qualname__": ours.__qualname__})
    for ours, pythons in [(CannotOpenError, _SYSTEM_ERRORS), (CannotUpdateError, _SYSTEM_ERRORS),
                          (RewriteError, _SYSTEM_ERRORS | {ValueError})]
    for python in pythons
}
_PAIRS = {both: pair for pair, both in _BOTH.items()}


def _raised(ours: type, python: Optional[type], status: int, message: str, result: Optional[ChangeResult],
            kind: Kind, system: Optional[tuple] = None) -> Error:
    """The exception of the module's class ours, also Python's class python (None: ours alone), with
    its fields; system is an OSError's errno, strerror and filename. Also what unpickles one."""
    cls = ours if python is None else _BOTH[ours, python]
    failure = cls.__new__(cls)
    if system is not None:
        OSError.__init__(failure, *system)
    Error.__init__(failure, status, message, result, kind)
    return failure


_Choice = Union[None, bool, Literal[0, 1], Keep]
_EmphasisChoice = Union[None, Emphasis, Literal[0, 1, 2, 3], Keep]
_Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


class _HasFileno(Protocol):
    def fileno(self) -> int: ...


_File = Union[_Path, _HasFileno, int]
_Outcome = Union[_tessik.ReadOutcome, _tessik.ChangeOutcome, _tessik.ScanOutcome]


@dataclasses.dataclass(frozen=True)
class _Target:
    name: Optional[bytes]  # a name to open, or None for the descriptor
    fd: int
    label: Optional[bytes]  # the descriptor's name, for the messages
    filename: object  # for OSError.filename: as the caller gave it, as the os module keeps it


def _target(file: _File) -> _Target:
    # A name's bytes are the system's: on POSIX those that os.listdir
    # decoded, undecodable bytes included; UTF-8 on Windows.
    if isinstance(file, (str, bytes, os.PathLike)):
        return _Target(os.fsencode(file), -1, None, file)
    if isinstance(file, bool) or not isinstance(file, int):
        fileno = getattr(file, "fileno", None)
        if not callable(fileno):
            raise TypeError(f"takes a name (str, bytes, path-like), a file object or a descriptor, "
                            f"not {type(file).__name__}")
        fd = fileno()
        name = getattr(file, "name", None)
        if isinstance(name, (str, bytes)):
            return _Target(None, fd, os.fsencode(name), name)
        return _Target(None, fd, None, fd)
    if file < 0:
        raise ValueError(f"a descriptor is not negative: {file}")
    return _Target(None, file, None, file)


def _timeout_ms(timeout: Optional[float]) -> int:
    if timeout is None:
        return -1
    if isinstance(timeout, bool) or not isinstance(timeout, (int, float)):
        raise TypeError(f"timeout takes None or seconds, not {type(timeout).__name__}")
    if not timeout >= 0:
        raise ValueError(f"timeout takes None or seconds from 0 on, not {timeout}")
    # Never less than asked. The library takes a wait longer than its clock
    # holds (about 292 years) for one without end; one whose milliseconds a
    # float no longer counts exactly (inf too) is one here already.
    return -1 if timeout > 2**53 / 1000 else math.ceil(timeout * 1000)


def _call(function: Callable[..., _Outcome], file: _File, timeout: Optional[float],
          *rest: object) -> tuple[_Target, _Outcome]:
    target = _target(file)
    return target, function(target.name, target.fd, target.label, _timeout_ms(timeout), *rest)


def _error(target: _Target, failed: _tessik.FileError, result: Optional[ChangeResult] = None) -> Error:
    status, system_error = failed.status, failed.system_error
    kind = Kind(failed.kind) if failed.kind in Kind._value2member_map_ else Kind.NONE
    text = failed.message.decode("utf-8", "surrogateescape")
    ours = _ERRORS.get(status, Error)
    if status in (_tessik.CANNOT_READ, _tessik.CANNOT_UPDATE) or kind in (Kind.FILE_FAILED, Kind.FILE_SHRANK):
        # The subclass that Python gives the errno (OSError for none).
        python = type(OSError(system_error, "")) if system_error else OSError
        system = (system_error or None, os.strerror(system_error) if system_error else text, target.filename)
        return _raised(ours, python, status, text, result, kind, system)
    if kind == Kind.NO_LENGTH:
        return _raised(ours, ValueError, status, text, result, kind)
    return _raised(ours, None, status, text, result, kind)


def _info(found: _tessik.FirstFrame) -> Info:
    return Info(bool(found.private_bit), bool(found.copyright), bool(found.original), Emphasis(found.emphasis),
                found.flag_code, Container(found.container), bool(found.fact_chunk), found.id3v2_size,
                found.first_frame, found.header)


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


_FILE_DOC = """file: a name (str, bytes or path-like), an open file object with
    fileno(), or a descriptor (int). A file object or descriptor stays open
    and is the caller's; the call reads and writes it by its descriptor, at
    its own offsets, so flush a file object's buffer before and discard it
    after. timeout: how long to wait, in seconds, while another program holds
    the file locked: None (the default) as long as it takes, 0 not at all;
    a wait longer than the system's clock holds (about 292 years, inf too)
    is one without end."""


def read(file: _File, *, timeout: Optional[float] = None) -> Info:
    """Reads the first frame's header of the file (the program's show mode).

    show and file_info are other names of this function.

    Takes: {file}

    Gives: an Info, the first frame's four flags and what stands before it.

    Raises: a subclass of Error: CannotOpenError, also the OSError of its
    errno (FileNotFoundError, PermissionError, IsADirectoryError...), for a
    file that cannot be opened or read; BusyError, also a TimeoutError, for
    a lock held past the timeout; NotMpegError, PcmError and RiffError, also
    ValueErrors, for a file Tessik does not take. TypeError or ValueError
    for a file argument or timeout that is none; KeyboardInterrupt for Ctrl+C,
    also while waiting for the lock.
    """
    target, done = _call(_tessik.read, file, timeout)
    if done.error.status < 0:
        raise _error(target, done.error)
    return _info(done.first_frame)


show = read
file_info = read


# How the report says the walk ended; a frame without a length is the
# first when it is the one frame the walk visited.
_WALK_ENDS = {
    _tessik.CHANGE_NOT_STARTED: WalkEnd.NOT_STARTED,
    _tessik.CHANGE_DATA_END: WalkEnd.COMPLETE,
    _tessik.CHANGE_NO_SYNC: WalkEnd.COMPLETE,
    _tessik.CHANGE_NO_LENGTH: WalkEnd.LATER_FRAME_WITHOUT_LENGTH,
    _tessik.CHANGE_FILE_FAILED: WalkEnd.FILE_FAILED,
    _tessik.CHANGE_STOPPED: WalkEnd.INTERRUPTED,
}


def _walk_end(report: _tessik.ChangeReport) -> WalkEnd:
    if report.end == _tessik.CHANGE_NO_LENGTH and report.frames == 1:
        return WalkEnd.FIRST_FRAME_WITHOUT_LENGTH
    return _WALK_ENDS[report.end]


def change(
    file: _File,
    *,
    private: _Choice = None,
    copyright: _Choice = None,
    original: _Choice = None,
    emphasis: _EmphasisChoice = None,
    timeout: Optional[float] = None,
) -> ChangeResult:
    """Changes the flags of every frame of the file in place (the program's change mode).

    Takes: {file}

    A file object or descriptor must be open for writing, and not for
    appending: one opened 'ab+' or 'a+b' or with O_APPEND (the only way an
    append-only file opens for writing) writes at the end whatever its
    offset, and is refused as a read-only one is, with CannotUpdateError
    (errno EBADF) and the file untouched. Each field
    (private, copyright, original, emphasis): None leaves it (every frame keeps its own value), True/False
    or 1/0 (emphasis: an Emphasis or 0 to 3) sets it in every frame, KEEP
    gives every frame the first frame's value. At least one field must be
    given.

    Gives: a ChangeResult: the file as the change found it (before), the
    first frame's flags and flag code as it leaves them, how the walk ended,
    and how many Info tags had their CRCs written.

    Raises: TypeError for a field of the wrong type or none given,
    ValueError for one out of range, before the file is opened. A subclass
    of Error, with result as far as the change came: CannotOpenError and
    CannotUpdateError, also the OSError of their errno (FileNotFoundError,
    PermissionError...), for a file that cannot be opened or written;
    BusyError, also a TimeoutError, for a lock held past the timeout;
    NotMpegError, PcmError and RiffError, also ValueErrors, for a file Tessik
    does not take; RewriteError, also a ValueError for a frame without a
    length, also the OSError of its errno for a file that failed part-way.
    A failure leaves every frame as it was or as the change makes it, the
    first frame's header as it was and its Info tag in step with what was
    written: the same change again finishes the edit. So
    does Ctrl+C, which raises KeyboardInterrupt, also while waiting for the
    lock.
    """
    choices = (
        _choice("private", private, 1),
        _choice("copyright", copyright, 1),
        _choice("original", original, 1),
        _choice("emphasis", emphasis, 3),
    )
    if all(choice == _tessik.LEAVE for choice in choices):
        raise TypeError("change needs at least one of private, copyright, original and emphasis")
    target, done = _call(_tessik.change, file, timeout, *choices)
    found, report = _info(done.before), done.report
    walk_end = _walk_end(report)
    if walk_end == WalkEnd.NOT_STARTED:
        # Nothing was written: the first frame is as the change found it.
        after, flag_code = Flags(found.private, found.copyright, found.original, found.emphasis), found.flag_code
    else:
        after = Flags(bool(report.private_bit), bool(report.copyright), bool(report.original),
                      Emphasis(report.emphasis))
        flag_code = report.flag_code
    result = ChangeResult(found, after, flag_code, walk_end, report.tags_changed)
    if done.error.status < 0:
        raise _error(target, done.error, result)
    return result


def scan(file: _File, *, progress: Optional[Callable[[int, int], object]] = None,
         timeout: Optional[float] = None) -> ScanResult:
    """Reads every frame that a change would visit, and counts what it finds.

    Takes: {file}

    The file is read under a shared lock, as read reads it, and never
    written. progress, if given, is called between two blocks of
    the file with the bytes walked from the first frame on and all that the
    scan walks; it may be called on a thread of the module's own, with the
    GIL held, and an exception from it stops the scan and is raised.

    Gives: a ScanResult: the frames' flags counted, their CRCs and the Info
    tag's checked, the later tags of a joined file counted and checked, the
    duration measured.

    Raises: the Errors that read raises, for the same causes; TypeError for
    a progress that is not callable; KeyboardInterrupt for Ctrl+C, which
    stops the scan between two blocks, also while waiting for the lock.
    """
    if progress is not None and not callable(progress):
        raise TypeError(f"progress takes None or a callable, not {type(progress).__name__}")
    target, done = _call(_tessik.scan, file, timeout, progress)
    if done.error.status < 0:
        raise _error(target, done.error)
    # The struct's fields by ScanResult's names; private is the C struct's private_bit.
    counts = {field.name: getattr(done.result, "private_bit" if field.name == "private" else field.name)
              for field in dataclasses.fields(ScanResult)}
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


for _function in (read, change, scan):
    _function.__doc__ = _function.__doc__.format(file=_FILE_DOC)  # type: ignore[union-attr]
del _function
