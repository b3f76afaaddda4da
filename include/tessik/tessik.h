/* SPDX-License-Identifier: MIT */
/*
 * Tessik: show and change the flags of MPEG audio frame headers in place.
 *
 * The four flag fields of every frame header (private, copyright,
 * original/copy, emphasis) are read from the first frame, or stamped into
 * every frame of a file in place, four header bytes a frame, with the frame
 * CRCs and the LAME/Info tag's CRCs kept valid. Nothing else in the file
 * changes, its length never. Files: a bare MPEG audio stream (MPEG-1,
 * MPEG-2 or MPEG 2.5, any layer), optionally opened by one ID3v2 tag; a
 * RIFF "RMP3" file; a RIFF "WAVE" file with format tag 85 (MPEG Layer-3).
 *
 * These are the runs of the tessik program, made for other programs: the
 * same locks (a change waits for any program that holds the file locked),
 * the same order of writes (every frame whole, the first frame last) and
 * the same statuses. A call prints nothing, ends nothing, throws nothing,
 * and keeps nothing between calls but a handle's open file: calls on
 * different files may run at once on different threads, and calls on one
 * file take turns, as runs of the program do. File names are UTF-8 on
 * every system (and UTF-16 too on Windows, through tessik_open_w).
 *
 * New code opens a handle (tessik_open), makes its calls on it
 * (tessik_file_info, tessik_file_scan, tessik_file_change) and closes it
 * (tessik_close). The calls in one at the end of this header, tessik_show,
 * tessik_change and tessik_scan, are those of the first ABI, kept for the
 * programs built against it: each opens a handle, makes one call and
 * closes it, and gives back the program's lines for a failure. They are
 * frozen, and so are the structs that only they take (tessik_flags,
 * tessik_info, tessik_error, tessik_change_request, tessik_change_result,
 * tessik_walk_end, tessik_scan_options): no field, value or call is added
 * to them.
 *
 * Link with -ltessik (pkg-config tessik; find_package(Tessik) gives
 * Tessik::tessik in CMake).
 */
#ifndef TESSIK_TESSIK_H
#define TESSIK_TESSIK_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#if defined(_WIN32) && !defined(TESSIK_STATIC)
#if defined(TESSIK_BUILDING)
#define TESSIK_API __declspec(dllexport)
#else
#define TESSIK_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define TESSIK_API __attribute__((visibility("default")))
#else
#define TESSIK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this header; tessik_version() gives the library's. */
#define TESSIK_VERSION_MAJOR 2
#define TESSIK_VERSION_MINOR 12
#define TESSIK_VERSION_PATCH 0
#define TESSIK_VERSION_STRING "2.12.0"
/* 10000 x major + 100 x minor + patch: compare it with tessik_version_number(). */
#define TESSIK_VERSION_NUMBER 21200

/* The library's version, as "2.12.0"; it may be newer than the header's. */
TESSIK_API const char* tessik_version(void);
/* The library's version as TESSIK_VERSION_NUMBER gives the header's. */
TESSIK_API int tessik_version_number(void);

/* What stands before the first frame. */
typedef enum tessik_container {
  TESSIK_BARE = 0,      /* a bare stream, perhaps opened by an ID3v2 tag */
  TESSIK_RIFF_RMP3 = 1, /* RIFF "RMP3" */
  TESSIK_RIFF_WAVE = 2  /* RIFF "WAVE", format tag 85 */
} tessik_container;

/* The values of the emphasis field. */
typedef enum tessik_emphasis {
  TESSIK_EMPHASIS_NONE = 0,
  TESSIK_EMPHASIS_50_15 = 1,    /* 50/15 microseconds (CD-DA) */
  TESSIK_EMPHASIS_RESERVED = 2, /* not to be set normally */
  TESSIK_EMPHASIS_CCITT_J17 = 3
} tessik_emphasis;

/* The statuses, as the program's exit statuses. */
#define TESSIK_USAGE (-2)           /* the request is not one that the program takes, or a struct's size too small */
#define TESSIK_CANNOT_READ (-3)     /* the file cannot be opened or read, or a scan met a lock past its wait */
#define TESSIK_CANNOT_UPDATE (-4)   /* the file cannot be opened for writing */
#define TESSIK_REAL_PCM (-6)        /* RIFF WAVE holding PCM audio */
#define TESSIK_UNKNOWN_RIFF (-7)    /* RIFF form, chunk layout or WAVE format not handled */
#define TESSIK_NOT_MPEG (-8)        /* no frame header where the first frame must be */
#define TESSIK_REWRITE_FAILURE (-9) /* a frame without a length, a failing file, a file cut under the run */
/* The library's own: a progress callback or should_stop asked the call to
 * stop. */
#define TESSIK_INTERRUPTED (-20)
/* The library's own: another program held the file locked past the wait
 * that tessik_open was given. */
#define TESSIK_BUSY (-21)

/* A status's meaning in a few words, as "the file cannot be read"; never
 * NULL. */
TESSIK_API const char* tessik_strerror(int status);

/* The room for a message, a file's name in it. */
#define TESSIK_MESSAGE_SIZE 4608

/* What a change does with one flag field: leave it (every frame keeps its
 * own value), set a value (0 or 1; emphasis 0 to 3) in every frame, or give
 * every frame the first frame's value. */
#define TESSIK_LEAVE (-1)
#define TESSIK_KEEP (-2)

/* A scan: a read-only walk over every frame that a change would visit, from
 * the first frame to the end of the MPEG data (the end of the RIFF data
 * chunk, or a bare stream's trailing ID3v1 and APEv2 tags, or the end of
 * the file), as long as each header has frame sync and a length. */

/* How the chain of frames ended. */
typedef enum tessik_chain_end {
  TESSIK_CHAIN_DATA_END = 0, /* no whole header left before the end of the MPEG data */
  TESSIK_CHAIN_NO_SYNC = 1,  /* a position without frame sync: a change leaves the frames after it alone */
  TESSIK_CHAIN_NO_LENGTH = 2 /* a frame without a length (free format or a reserved field) */
} tessik_chain_end;

/* What a checksum check found. */
typedef enum tessik_check {
  TESSIK_CHECK_NONE = 0, /* nothing to check */
  TESSIK_CHECK_OK = 1,   /* right */
  TESSIK_CHECK_TORN = 2, /* wrong by exactly a change of the flag bits: a change sets it right */
  TESSIK_CHECK_WRONG = 3 /* wrong otherwise */
} tessik_check;

/* What a scan finds. Set size before the call (tessik_scan_result_init
 * does): the library fills no more than size bytes, and sets size to the
 * bytes it filled, so that a program built with an older, smaller struct
 * keeps working with a newer library, and one built with a newer struct
 * sees how much an older library filled. Fields are added at the end only. */
typedef struct tessik_scan_result {
  size_t size;             /* the struct's size, set by the caller */
  int container;           /* a tessik_container */
  int fact_chunk;          /* a RIFF WAVE file: 1 when it has a fact chunk, else 0 */
  int64_t id3v2_size;      /* the ID3v2 tag's length, header included; 0 without a tag */
  int64_t first_frame;     /* where the first frame's header stands; -1 when none was read */
  uint32_t header;         /* the first frame's 4 header bytes, the first byte in bits 0-7 */
  int flag_code;           /* the first frame's flag code, 0 to 31 */
  int64_t data_end;        /* where the MPEG data ends: a data chunk that claims more ends with the file */
  uint64_t frames;         /* frames visited: the first always, and a frame without a length */
  int end;                 /* a tessik_chain_end */
  int last_frame_cut;      /* 1 when the last frame's length runs past the end of the data */
  int64_t end_offset;      /* the data's end, or the place of the position without sync or the frame without a length */
  uint64_t private_bit[2]; /* frames with the private bit 0, and 1 */
  uint64_t copyright[2];   /* frames with the copyright bit 0, and 1 */
  uint64_t original[2];    /* frames marked a copy (0), and an original (1) */
  uint64_t emphasis[4];    /* frames with each emphasis value */
  int64_t first_differing; /* the first frame whose four flags differ from the first frame's; -1: none */
  uint64_t crc_frames;     /* frames that carry a CRC word */
  uint64_t crc_ok;         /* of them, those whose CRC is right */
  uint64_t crc_torn;       /* wrong by exactly a change of the flag bits, whole or in its second byte */
  uint64_t crc_wrong;      /* wrong otherwise */
  uint64_t crc_unchecked;  /* what the CRC covers runs past the data, or cannot be known */
  int info_tag;            /* the first frame's Xing/Info tag CRC, a tessik_check; NONE also for a tag CRC of 0 */
  int music_crc;           /* the tag's music CRC: TESSIK_CHECK_NONE (no tag CRC), _OK or _WRONG */
  uint64_t samples;        /* of the frames with a length, but those that hold a Xing/Info tag (the first, joins) */
  double seconds;          /* each of those frames' samples over its own sampling rate, summed */
  int bitrate_min;         /* kbit/s of the frames with a length, the tag frames not counted; 0: none */
  int bitrate_max;
  /* The later frames of the chain that hold a Xing/Info tag, each the first
   * frame of a stream joined after another (cat a.mp3 b.mp3), left out of
   * samples and bitrates; and of them, those whose tag CRC (not 0) or music
   * CRC does not verify. Added after bitrate_max: an older library leaves
   * them as they were and gives a size that ends before them. */
  uint64_t joins;
  uint64_t joins_wrong;
} tessik_scan_result;

/* Zero fields, size set to this header's size of the struct. Made in the
 * caller's program, from its header. */
static inline void tessik_scan_result_init(tessik_scan_result* result) {
  memset(result, 0, sizeof *result);
  result->size = sizeof *result;
}

/* ------------------------------------------------------------------------
 * Files held open: one open and one lock for any number of calls.
 *
 * tessik_open opens and locks a file once; tessik_file_info,
 * tessik_file_scan and tessik_file_change then work on that one open file
 * under that one lock, until tessik_close. A handle takes one call at a
 * time: calls on it from several threads take turns. What a call found
 * wrong stays in the handle for tessik_file_last_error, in words of the
 * library's own (never the program's lines).
 *
 * Every struct of the handles begins with its size, set by the caller (the
 * _init functions do, from the caller's header): the library reads and
 * fills no more than that, so that a program built against an older,
 * smaller struct keeps working with a newer library. Fields are added at
 * the end only; no struct holds another.
 * --------------------------------------------------------------------- */

typedef struct tessik_file tessik_file;

/* How to wait for another program's lock on the file. */
typedef enum tessik_wait {
  TESSIK_WAIT_FOREVER = 0, /* as long as it takes */
  TESSIK_WAIT_NEVER = 1,   /* not at all: TESSIK_BUSY at once */
  TESSIK_WAIT_AT_MOST = 2  /* at most wait_ms milliseconds, then TESSIK_BUSY; more than the steady clock holds
                            * (about 292 years): as long as it takes */
} tessik_wait;

typedef struct tessik_open_options {
  size_t size;     /* the struct's size, set by the caller */
  int update;      /* 1: open for a change, locked exclusively; 0: read-only, locked shared */
  int wait;        /* a tessik_wait */
  int64_t wait_ms; /* with TESSIK_WAIT_AT_MOST */
  /* Asked while the open waits for a lock: non-zero stops it, and the open
   * gives TESSIK_INTERRUPTED. NULL: never asked. */
  int (*should_stop)(void* context);
  void* context;
} tessik_open_options;

/* What went wrong, finer than the status. */
typedef enum tessik_error_kind {
  TESSIK_KIND_NONE = 0,
  TESSIK_KIND_BAD_ARGUMENT = 1,  /* a NULL, a size too small, a request that takes no field or a value out of range */
  TESSIK_KIND_CANNOT_OPEN = 2,   /* the system refused the open: system_error says why */
  TESSIK_KIND_NOT_REGULAR = 3,   /* a FIFO, socket or device */
  TESSIK_KIND_READ_FAILED = 4,   /* a read before the first frame failed: system_error */
  TESSIK_KIND_CANNOT_UPDATE = 5, /* not open for writing in place (read-only or appending too): system_error */
  TESSIK_KIND_BUSY = 6,          /* another program held the lock past the wait */
  TESSIK_KIND_STOPPED = 7,       /* should_stop or progress asked the call to stop */
  TESSIK_KIND_REAL_PCM = 8,      /* RIFF WAVE of PCM audio */
  TESSIK_KIND_RIFF_FORM = 9,     /* a RIFF form other than RMP3 and WAVE */
  TESSIK_KIND_RMP3_CHUNK = 10,   /* an RMP3 file whose first chunk is not the data chunk */
  TESSIK_KIND_WAVE_FORMAT = 11,  /* a WAVE format other than PCM and MPEG Layer-3 */
  TESSIK_KIND_WAVE_CHUNK = 12,   /* WAVE chunks other than fmt, then fact or data */
  TESSIK_KIND_NOT_MPEG = 13,     /* no frame header where the first frame must be */
  TESSIK_KIND_NO_LENGTH = 14,    /* a change met a frame without a length */
  TESSIK_KIND_FILE_FAILED = 15,  /* a read, write or close failed part-way: system_error */
  TESSIK_KIND_FILE_SHRANK = 16,  /* the file became shorter under the call */
  TESSIK_KIND_NO_MEMORY = 17,
  TESSIK_KIND_BAD_NAME = 18 /* Windows: a name that is not valid UTF-8 */
} tessik_error_kind;

typedef struct tessik_file_error {
  size_t size;                       /* the struct's size, set by the caller */
  int status;                        /* a TESSIK_ status, 0 when the call succeeded */
  int kind;                          /* a tessik_error_kind */
  int system_error;                  /* the system's errno for the kinds that come from it, else 0 */
  char message[TESSIK_MESSAGE_SIZE]; /* one line, no newline, naming the file; a very long name is cut */
} tessik_file_error;

/* The first frame's header and what stands before it. */
typedef struct tessik_first_frame {
  size_t size;     /* the struct's size, set by the caller */
  uint32_t header; /* the first frame's 4 header bytes, the first byte in bits 0-7 */
  int private_bit; /* the four flag fields */
  int copyright;
  int original;
  int emphasis;
  int flag_code;       /* 0 to 31 */
  int container;       /* a tessik_container */
  int fact_chunk;      /* a RIFF WAVE file: 1 when it has a fact chunk */
  int64_t id3v2_size;  /* 0 without a tag */
  int64_t first_frame; /* where the first frame's header stands; -1 when none was read */
} tessik_first_frame;

/* A change: for each field TESSIK_LEAVE, TESSIK_KEEP or a value. */
typedef struct tessik_edit {
  size_t size; /* the struct's size, set by the caller */
  int private_bit;
  int copyright;
  int original;
  int emphasis;
} tessik_edit;

/* How a change's walk ended. */
typedef enum tessik_change_end {
  TESSIK_CHANGE_NOT_STARTED = 0, /* the call failed before the walk */
  TESSIK_CHANGE_DATA_END = 1,    /* no whole header left before the end of the MPEG data */
  TESSIK_CHANGE_NO_SYNC = 2,     /* a position without frame sync: the frames after it are left alone */
  TESSIK_CHANGE_NO_LENGTH = 3,   /* a frame without a length: it is written, none after it */
  TESSIK_CHANGE_FILE_FAILED = 4, /* the file failed: every frame is as it was or as the change makes it */
  TESSIK_CHANGE_STOPPED = 5      /* asked to stop: the first frame's header unwritten, its Info tag in step; the same
                                  * change again finishes */
} tessik_change_end;

/* What a change did. */
typedef struct tessik_change_report {
  size_t size;            /* the struct's size, set by the caller */
  uint32_t header_before; /* the first frame's header as the change found it */
  uint32_t header_after;  /* and as the change leaves it: as it was where the change stopped or failed first */
  int flag_code;          /* the new first frame header's flag code */
  uint64_t frames;        /* frames visited, the first included */
  uint64_t headers_changed;
  uint64_t crcs_changed;   /* frame CRC words changed */
  uint64_t crcs_set_right; /* of them, those that were wrong by a flag change and are right now */
  int end;                 /* a tessik_change_end */
  int64_t end_offset;      /* the data's end, or the place of the position without sync or the frame without a length */
  /* header_after's four flag fields (0 or 1, emphasis 0 to 3), so that no
   * caller takes its bits apart. Added after end_offset: an older library
   * leaves them as they were and gives a size that ends before them. */
  int private_bit;
  int copyright;
  int original; /* 1 original, 0 copy */
  int emphasis; /* a tessik_emphasis */
  /* Info tags (the first frame's, and those that open the later parts of a
   * joined file) whose music CRC or tag CRC the change wrote. Added last,
   * as the flag fields were. */
  uint64_t tags_changed;
} tessik_change_report;

/* How a scan or a change runs. */
typedef struct tessik_run_options {
  size_t size; /* the struct's size, set by the caller */
  /* Called between two blocks of the file with the bytes of MPEG data done
   * and all of them; non-zero stops the call there (TESSIK_INTERRUPTED): a
   * change stops with every frame whole, the first frame's header
   * unwritten and its Info tag in step with the frames written, and the
   * same change again finishes it. NULL: not called. */
  int (*progress)(uint64_t done, uint64_t total, void* context);
  void* context;
} tessik_run_options;

static inline void tessik_open_options_init(tessik_open_options* options) {
  memset(options, 0, sizeof *options);
  options->size = sizeof *options;
}
static inline void tessik_file_error_init(tessik_file_error* error) {
  memset(error, 0, sizeof *error);
  error->size = sizeof *error;
}
static inline void tessik_first_frame_init(tessik_first_frame* info) {
  memset(info, 0, sizeof *info);
  info->size = sizeof *info;
}
static inline void tessik_edit_init(tessik_edit* edit) {
  memset(edit, 0, sizeof *edit);
  edit->size = sizeof *edit;
  edit->private_bit = edit->copyright = edit->original = edit->emphasis = TESSIK_LEAVE;
}
static inline void tessik_change_report_init(tessik_change_report* report) {
  memset(report, 0, sizeof *report);
  report->size = sizeof *report;
}
static inline void tessik_run_options_init(tessik_run_options* options) {
  memset(options, 0, sizeof *options);
  options->size = sizeof *options;
}

/* Opens and locks the file at path (UTF-8 on Windows, bytes elsewhere):
 * for update with an exclusive lock, or read-only with a shared one, as
 * options say (NULL: read-only, waiting as long as it takes). A file that
 * cannot be opened for update is opened read-only, and a change on it
 * gives TESSIK_CANNOT_UPDATE. Gives 0 and sets *file; or a negative status,
 * *file NULL, and error filled in (error may be NULL). */
TESSIK_API int tessik_open(const char* path, const tessik_open_options* options, tessik_file** file,
                           tessik_file_error* error);

/* As tessik_open, on a descriptor that the caller opened (O_RDWR for a
 * change; a read-only one gives TESSIK_CANNOT_UPDATE for it, and so does
 * one with O_APPEND, as an append-only file opens for writing, since a
 * write on it appends: TESSIK_KIND_CANNOT_UPDATE, system_error EBADF, a
 * message that says "opened for appending", the file untouched) and keeps:
 * tessik_close leaves it open. name is only for the messages (NULL: the
 * descriptor's number). The library locks it as its own opens (flock and
 * an open file description's record lock, over the whole file) and
 * releases both at tessik_close. These locks belong to the open file, not
 * to the process: a lock that the caller holds through the same open file
 * (this descriptor or a dup of it) is the library's own, never in its
 * way, and is taken over and released with it; a lock held through another
 * open of the file is waited for as another program's. POSIX only (on
 * Windows, tessik_open_handle). */
TESSIK_API int tessik_open_fd(int fd, const char* name, const tessik_open_options* options, tessik_file** file,
                              tessik_file_error* error);

#if defined(_WIN32)
/* Windows only. As tessik_open, with the path in UTF-16, which goes to the
 * system unit for unit: a name with a lone surrogate, which no UTF-8 can
 * spell, opens too. The messages name the file in UTF-8, a lone surrogate
 * as U+FFFD. The same open, locks, same-file check and wait. */
TESSIK_API int tessik_open_w(const wchar_t* path, const tessik_open_options* options, tessik_file** file,
                             tessik_file_error* error);

/* Windows only. As tessik_open_fd, on a HANDLE (given as void*) of a file
 * that the caller opened and keeps: tessik_close leaves it open, and its
 * file pointer is where it was after every call. It needs GENERIC_READ, and
 * GENERIC_WRITE (FILE_WRITE_DATA) for a change: without, a change gives
 * TESSIK_CANNOT_UPDATE (FILE_APPEND_DATA alone writes only at the end, and
 * is refused as O_APPEND is). It may be open for overlapped I/O: the library
 * waits for each of its reads and writes, and queues none to a completion
 * port. name is only for the messages (NULL: "handle 0x" and the handle's
 * value in hex). The library locks it as its own opens: LockFileEx,
 * exclusive for update or shared, on the one byte at offset
 * 0xFFFFFFFFFFFFFFFE, far past any end of file, so that no one's reads and
 * writes of the file's bytes are refused; tessik_close unlocks that byte
 * once. These locks belong to the handle within the process (and to its
 * duplicates there), not to the open file. A lock on that byte held through
 * any other handle, in this process or another, is waited for as another
 * program's. One that the caller holds through this handle is not taken
 * over, unlike on POSIX: a lock of the caller's, shared or exclusive, makes
 * an open for update wait, as for another program, until TESSIK_BUSY or
 * should_stop; a read-only open takes its shared lock beside it, and where
 * the caller's lock is exclusive, tessik_close's unlock removes that one
 * (Windows unlocks a byte's exclusive lock first), leaving the library's
 * shared lock held through the handle until the caller unlocks the byte or
 * closes the handle. */
TESSIK_API int tessik_open_handle(void* handle, const char* name, const tessik_open_options* options,
                                  tessik_file** file, tessik_file_error* error);
#endif

/* Reads the first frame's header (show mode): gives its flag code (0 to
 * 31) and fills info (may be NULL), or a negative status, info as far as
 * the call came. */
TESSIK_API int tessik_file_info(tessik_file* file, tessik_first_frame* info);

/* Scans the open file; writes nothing. Gives 0 and fills result (may be
 * NULL); or a negative status, with every field of result but size 0
 * (first_frame and first_differing -1). options may be NULL. */
TESSIK_API int tessik_file_scan(tessik_file* file, tessik_scan_result* result, const tessik_run_options* options);

/* Changes the flags of every frame of a file opened for update in place
 * (change mode), as edit asks. Gives the new first frame's flag code (0 to
 * 31) and fills report (may be NULL); or a negative status, report as far
 * as the call came. A failure part-way leaves every frame as it was or as
 * the change makes it, the first frame's header as it was and its Info tag
 * in step with what was written (as it was where that is not known): the
 * same change again finishes the edit. The writes are the system's once
 * tessik_close has given 0. options may be NULL. */
TESSIK_API int tessik_file_change(tessik_file* file, const tessik_edit* edit, tessik_change_report* report,
                                  const tessik_run_options* options);

/* What the handle's last call found wrong: status 0 after one that
 * succeeded. Gives that status. */
TESSIK_API int tessik_file_last_error(tessik_file* file, tessik_file_error* error);

/* Unlocks and closes the file (a descriptor or HANDLE of the caller's is
 * unlocked only) and frees the handle; gives 0, or TESSIK_REWRITE_FAILURE
 * when the close failed after a change (its errno lost with the handle).
 * NULL: 0. */
TESSIK_API int tessik_close(tessik_file* file);

/* ------------------------------------------------------------------------
 * The calls in one of the first ABI: frozen.
 *
 * Each opens the file, makes one call of the handles on it and closes it;
 * a failure comes back as the status and the lines that the program
 * prints for it. New code uses the handles above, which give more (the
 * counts of a change, an error kind, the system's errno, a wait that ends)
 * and grow; these and the structs that only they take stay as they are.
 * --------------------------------------------------------------------- */

/* The four flag fields of a header: 0 or 1, emphasis 0 to 3. */
typedef struct tessik_flags {
  int private_bit;
  int copyright;
  int original; /* 1 original, 0 copy */
  int emphasis; /* a tessik_emphasis */
} tessik_flags;

/* What tessik_show finds, as tessik_first_frame holds it: the first frame
 * and what stands before it. */
typedef struct tessik_info {
  uint32_t header;    /* the first frame's 4 header bytes, the first byte in bits 0-7 */
  tessik_flags flags; /* the header's four flag fields */
  int flag_code;      /* 16 x private + 8 x copyright + 4 x original + emphasis: 0 to 31 */
  tessik_container container;
  int fact_chunk;      /* a RIFF WAVE file: 1 when it has a fact chunk, else 0 */
  int64_t id3v2_size;  /* the ID3v2 tag's length, header included; 0 without a tag */
  int64_t first_frame; /* where the first frame's header stands, from the file's start; -1 when none was read */
} tessik_info;

/* Why a call failed: the status that the tessik program exits with for
 * it, and the lines that it prints then, in their order, each ending in a
 * newline (the file name as given, the system's text for its error). After
 * tessik_scan, one line of the library's own instead, with no newline. */
typedef struct tessik_error {
  int status;                        /* negative; 0 when the call succeeded */
  char message[TESSIK_MESSAGE_SIZE]; /* NUL-terminated; a very long name is cut */
} tessik_error;

/* Frozen: new code calls tessik_open, tessik_file_info and tessik_close,
 * which this call makes. Reads the first frame's header of the file at
 * path (show mode). Gives its flag code (0 to 31) and fills info; or a
 * negative status, with error filled in. Waits while another program holds
 * the file locked for writing. info and error may be NULL. */
TESSIK_API int tessik_show(const char* path, tessik_info* info, tessik_error* error);

typedef struct tessik_change_request {
  int private_bit; /* TESSIK_LEAVE, TESSIK_KEEP, 0 or 1 */
  int copyright;   /* TESSIK_LEAVE, TESSIK_KEEP, 0 or 1 */
  int original;    /* TESSIK_LEAVE, TESSIK_KEEP, 0 or 1 */
  int emphasis;    /* TESSIK_LEAVE, TESSIK_KEEP, 0 to 3 */
  /* Asked while the change waits for another program's lock, and between
   * two blocks of the file, where every frame so far is whole: non-zero
   * stops the change there, the first frame's header unwritten and its
   * Info tag in step with the frames written, and the call gives
   * TESSIK_INTERRUPTED; the same call again finishes the edit, the tag's
   * music CRC included. NULL: never
   * asked. It is asked on the calling thread. */
  int (*should_stop)(void* context);
  void* context;
} tessik_change_request;

/* A request that leaves every field: set the fields to change after it. */
TESSIK_API tessik_change_request tessik_change_request_none(void);

/* How the walk over the frames ended. */
typedef enum tessik_walk_end {
  TESSIK_WALK_NOT_STARTED = 0,                /* the call failed, or was asked to stop, before it */
  TESSIK_WALK_COMPLETE = 1,                   /* the MPEG data, the file or the frame chain ended */
  TESSIK_WALK_LATER_FRAME_WITHOUT_LENGTH = 2, /* that frame is written, none after it (-9) */
  TESSIK_WALK_FIRST_FRAME_WITHOUT_LENGTH = 3, /* its header alone is written (-9) */
  TESSIK_WALK_INTERRUPTED = 4,                /* should_stop asked it to stop */
  TESSIK_WALK_FILE_FAILED = 5                 /* a read, write or close failed, or the file became shorter (-9) */
} tessik_walk_end;

typedef struct tessik_change_result {
  tessik_info before; /* the file as the change found it */
  tessik_flags after; /* the first frame's flags as the change leaves them */
  int flag_code;      /* the new first frame header's flag code */
  tessik_walk_end end;
} tessik_change_result;

/* Frozen: new code calls tessik_open for update, tessik_file_change and
 * tessik_close, which this call makes. Changes the flags of every frame of
 * the file at path in place as the request asks, as tessik_file_change
 * does. Gives the new first frame's flag code (0 to 31) and fills result;
 * or a negative status, with error filled in and result as far as the call
 * came. Waits while another program holds the file locked. result and
 * error may be NULL. */
TESSIK_API int tessik_change(const char* path, const tessik_change_request* request, tessik_change_result* result,
                             tessik_error* error);

/* How tessik_scan runs. Set size before the call (tessik_scan_options_init
 * does), as for the result. */
typedef struct tessik_scan_options {
  size_t size; /* the struct's size, set by the caller */
  /* How long to wait for another program's write lock, in milliseconds;
   * -1, or more than the system's steady clock holds (about 292 years):
   * as long as it takes. */
  int64_t wait_ms;
  /* Asked while the scan waits for a lock and between two blocks of the
   * file: non-zero stops the scan, which gives TESSIK_INTERRUPTED. NULL:
   * never asked. */
  int (*should_stop)(void* context);
  /* Called between two blocks of the file with the bytes walked from the
   * first frame on and all that the scan walks, and once at the end with
   * done equal to total. NULL: not called. */
  void (*progress)(uint64_t done, uint64_t total, void* context);
  void* context; /* given to both */
} tessik_scan_options;

/* Zero fields, size set to this header's size of the struct, a wait as
 * long as it takes. Made in the caller's program, from its header. */
static inline void tessik_scan_options_init(tessik_scan_options* options) {
  memset(options, 0, sizeof *options);
  options->size = sizeof *options;
  options->wait_ms = -1;
}

/* Frozen: new code calls tessik_open, tessik_file_scan and tessik_close,
 * which this call makes. Scans the file at path, read-only under a shared
 * lock, as show mode reads it; writes nothing. Gives 0 and fills result; or a negative status, with
 * error filled in with one line of text (no newline) that says why, and
 * every field of result but size 0 (first_frame and first_differing -1).
 * Another program's write lock is waited for as options says, then the
 * call gives TESSIK_CANNOT_READ. Callbacks run on the calling thread.
 * result, options and error may be NULL; a size too small for the size
 * field gives TESSIK_USAGE. */
TESSIK_API int tessik_scan(const char* path, tessik_scan_result* result, const tessik_scan_options* options,
                           tessik_error* error);

#ifdef __cplusplus
}
#endif

#endif /* TESSIK_TESSIK_H */
