// SPDX-License-Identifier: MIT
// Finds the first frame: at the start of the file or of a RIFF data chunk's
// content, after one ID3v2 tag if there is one. There is no search for a
// frame sync: what stands there is taken as the first frame's header.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "common/failure.hpp"
#include "common/stop_request.hpp"
#include "io/file_stream.hpp"
#include "io/raw_file.hpp"
#include "locate/findings.hpp"

namespace tessik {

// How long a run waits for another program's lock on its file, in the
// steady clock's own unit, so that the wait is compared with the clock's
// time without another conversion.
struct lock_wait {
  std::optional<std::chrono::steady_clock::duration> at_most;  // none: as long as it takes
};

// A wait of at most ms milliseconds (below 0: no wait). The steady clock counts
// nanoseconds in 64 bits, about 292 years: a longer wait is one without
// end, not one that overflows into no wait at all. Every wait that a caller
// gives in milliseconds comes through here.
lock_wait wait_at_most(std::int64_t ms);

// The one file of a run, from the first read to the last write: both
// passes and the lock work on it, so that what the run reads, locks and
// writes is one file whatever other programs do to its name meanwhile.
struct run_file {
  std::unique_ptr<raw_file> file;
  // Change mode: why the file could not be opened for update (it is then
  // open read-only, for the report pass alone); none when it is open for
  // update.
  failure update_refused;
};

// Opens the file of a run, for update in change mode (read-only where that
// cannot be), read-only in show mode, and locks it: exclusively when it is
// open for update, shared otherwise. A lock that another program holds is
// waited for, at most as long as wait says (failure busy), and waiting is
// called once before; stop is asked while the run waits (failure
// stopped). Once the lock is granted, the name must still lead to the
// file that was opened; else it is opened again. Fails as the read-only
// open fails when the file cannot be opened read-only.
result<run_file> open_run_file(const char* file_name, bool change, file_system& fs,
                               const std::function<void()>& waiting, const stop_request& stop = {},
                               lock_wait wait = {});

// What the report pass found, as far as it came, and why it stopped if it
// did not reach a first frame with frame sync: read_failed, not_mpeg, or a
// RIFF form, chunk or format that is not handled.
struct probe_result {
  findings found;
  failure failed;
};
probe_result probe_first_frame(run_file& file);

// Where the MPEG data lies in a file.
struct data_extent {
  std::int64_t first_frame;  // where the first frame's first byte stands
  std::int64_t data_length;  // bytes of MPEG data from there on, as the container or the tags give it
  std::int64_t file_size;    // when measured; the stream holds the file to it from then on
};

// Measures the MPEG data on a stream of the file, open for reading or for
// update: up to the end of the RIFF data chunk (its size as stored, which
// may claim more than the file holds), or for a bare stream up to the
// trailing ID3v1 and APEv2 tags or the end of the file. The RIFF failures
// of the report pass, and a failure of the file itself, are thrown.
data_extent measure_frame_data(file_stream& stream);

struct frame_data {
  file_stream stream;        // open for update
  std::int64_t first_frame;  // where the first frame's first byte stands
  std::int64_t data_length;  // bytes of MPEG data from there on
  std::int64_t file_size;    // at the start of the pass; the stream holds it to that
};

// Update pass over the file, which it takes: measures the MPEG data, up to
// the end of the RIFF data chunk, or for a bare stream up to the trailing
// ID3v1 and APEv2 tags or the end of the file. Fails as the open for
// update did when the file is not open for update, and throws the RIFF
// failures of the report pass and the failures of the file itself.
frame_data locate_frame_data(run_file&& file);

}  // namespace tessik
