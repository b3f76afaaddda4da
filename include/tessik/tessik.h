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
 * These are the calls of the tessik program, made for other programs: the
 * same locks (a change waits for any program that holds the file locked),
 * the same order of writes (every frame whole, the first frame last), the
 * same statuses and the same texts. A call prints nothing, ends nothing,
 * throws nothing, and keeps nothing between calls: calls on different
 * files may run at once on different threads, and calls on one file take
 * turns, as runs of the program do. File names are UTF-8 on every system.
 *
 * Link with -ltessik (pkg-config tessik; find_package(Tessik) gives
 * Tessik::tessik in CMake).
 */
#ifndef TESSIK_TESSIK_H
#define TESSIK_TESSIK_H

#include <stdint.h>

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
#define TESSIK_VERSION_MINOR 10
#define TESSIK_VERSION_STRING "2.10"

/* The library's version, as "2.10"; it may be newer than the header's. */
TESSIK_API const char* tessik_version(void);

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

/* The four flag fields of a header: 0 or 1, emphasis 0 to 3. */
typedef struct tessik_flags {
  int private_bit;
  int copyright;
  int original; /* 1 original, 0 copy */
  int emphasis; /* a tessik_emphasis */
} tessik_flags;

/* What tessik_show finds: the first frame and what stands before it. */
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
 * newline (the file name as given, the system's text for its error). */
#define TESSIK_MESSAGE_SIZE 4608
typedef struct tessik_error {
  int status;                        /* negative; 0 when the call succeeded */
  char message[TESSIK_MESSAGE_SIZE]; /* NUL-terminated; a very long name is cut */
} tessik_error;

/* The statuses, as the program's exit statuses. */
#define TESSIK_USAGE (-2)           /* the request is not one that the program takes */
#define TESSIK_CANNOT_READ (-3)     /* the file cannot be opened or read */
#define TESSIK_CANNOT_UPDATE (-4)   /* the file cannot be opened for writing */
#define TESSIK_REAL_PCM (-6)        /* RIFF WAVE holding PCM audio */
#define TESSIK_UNKNOWN_RIFF (-7)    /* RIFF form, chunk layout or WAVE format not handled */
#define TESSIK_NOT_MPEG (-8)        /* no frame header where the first frame must be */
#define TESSIK_REWRITE_FAILURE (-9) /* a frame without a length, a failing file, a file cut under the run */
/* The library's own: the request's should_stop asked the change to stop. */
#define TESSIK_INTERRUPTED (-20)

/* Reads the first frame's header of the file at path (show mode). Gives
 * its flag code (0 to 31) and fills info; or a negative status, with error
 * filled in. Waits while another program holds the file locked for
 * writing. info and error may be NULL. */
TESSIK_API int tessik_show(const char* path, tessik_info* info, tessik_error* error);

/* What a change does with one flag field: leave it (every frame keeps its
 * own value), set a value (0 or 1; emphasis 0 to 3) in every frame, or give
 * every frame the first frame's value. */
#define TESSIK_LEAVE (-1)
#define TESSIK_KEEP (-2)

typedef struct tessik_change_request {
  int private_bit; /* TESSIK_LEAVE, TESSIK_KEEP, 0 or 1 */
  int copyright;   /* TESSIK_LEAVE, TESSIK_KEEP, 0 or 1 */
  int original;    /* TESSIK_LEAVE, TESSIK_KEEP, 0 or 1 */
  int emphasis;    /* TESSIK_LEAVE, TESSIK_KEEP, 0 to 3 */
  /* Asked while the change waits for another program's lock, and between
   * two blocks of the file, where every frame so far is whole: non-zero
   * stops the change there, the first frame unwritten, and the call gives
   * TESSIK_INTERRUPTED; the same call again finishes the edit. NULL: never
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

/* Changes the flags of every frame of the file at path in place (change
 * mode), as the request asks. Gives the new first frame's flag code (0 to
 * 31) and fills result; or a negative status, with error filled in and
 * result as far as the call came. A failure part-way leaves every frame as
 * it was or as the change makes it, and the first frame as it was: the
 * same call again finishes the edit. Waits while another program holds the
 * file locked. result and error may be NULL. */
TESSIK_API int tessik_change(const char* path, const tessik_change_request* request, tessik_change_result* result,
                             tessik_error* error);

#ifdef __cplusplus
}
#endif

#endif /* TESSIK_TESSIK_H */
