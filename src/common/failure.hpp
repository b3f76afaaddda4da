// SPDX-License-Identifier: MIT
// What happened to a run, in one vocabulary for the whole library: why it
// could not go on (a failure: its kind and the system's errno), and how a
// walk over the frames ended (a walk end). Inside the core a failure is
// thrown and caught once, at the edge of the run (run/, scan/), which
// hands it on as a value; each front end has one table that turns it into
// its own words. The file's name is not part of it: the front end that
// was given the name puts it beside the failure. Nothing here prints or
// ends anything.
#pragma once

#include <cstdint>
#include <utility>
#include <variant>

namespace tessik {

enum class failure_kind : std::uint8_t {
  none,                  // nothing failed: what a call that succeeded gives
  cannot_open,           // the file cannot be opened
  not_regular_file,      // a FIFO, socket or device: only regular files are taken
  cannot_update,         // the file cannot be opened for update
  opened_for_appending,  // a caller's descriptor or handle that writes only at the end of the file
  busy,                  // another program held the lock for longer than the caller would wait
  stopped,               // the caller asked the run to stop
  read_failed,           // a read of the file failed
  write_failed,          // a write, a populate for writing, a write-back or the close failed
  cut,                   // the file became shorter than it was when the run took its size
  no_memory,             // the library could not get memory for the run
  real_pcm,              // RIFF WAVE holding PCM audio
  unknown_riff_form,     // a RIFF form other than RMP3 and WAVE
  unknown_rmp3_chunk,    // an RMP3 file whose first chunk is not "data"
  unknown_wave_format,   // a WAVE format tag other than PCM and MPEG Layer-3
  unknown_wave_chunk,  // a chunk after the format chunk other than "fact" or "data", or after "fact" other than "data"
  not_mpeg,            // no frame sync where the first frame must be
};

// Trivially copyable, so that guarded work may give one back.
struct failure {
  failure_kind kind = failure_kind::none;
  int system_error = 0;  // errno, for the kinds that come from the system; else 0
  explicit operator bool() const { return kind != failure_kind::none; }
  friend constexpr bool operator==(const failure&, const failure&) = default;
};

// A failure of the file itself once a walk is under way: the walk ends
// failed, and the front ends say so in the words of a failed walk.
constexpr bool is_file_failure(failure_kind kind) {
  return kind == failure_kind::read_failed || kind == failure_kind::write_failed || kind == failure_kind::cut ||
         kind == failure_kind::no_memory;
}

// The failure of a read or a write that gave errno error (0: none).
constexpr failure read_failure(int error) { return error != 0 ? failure{failure_kind::read_failed, error} : failure{}; }
constexpr failure write_failure(int error) {
  return error != 0 ? failure{failure_kind::write_failed, error} : failure{};
}

// Where a failure was met: before any walk (the open, the lock, the report
// pass), or in the walk of a change or a scan (a change's update pass
// included), where every failure of the file reads as the walk's.
enum class failure_stage : std::uint8_t { before_walk, in_walk };

// How a walk over the frames ended: the change's walk and the scan alike.
enum class end_kind : std::uint8_t {
  data_end,   // no whole header left before the end of the MPEG data
  no_sync,    // a position without frame sync: a change leaves the frames after it alone
  no_length,  // a frame without a length (free format or a reserved field): a change writes it, none after it
  stopped,    // the caller asked it to stop: it stopped between two windows, every frame whole
  failed,     // the file failed under it: every frame is whole
};

struct walk_end {
  end_kind kind = end_kind::data_end;
  // Where: the data's end; the position without sync; the frame without
  // a length; the next frame, for a stop; where the walk was, for a
  // failure (-1 where that is not known).
  std::int64_t at = 0;
  failure failed{};  // for a failed walk, what failed
  bool ended_early() const { return kind != end_kind::data_end; }
};

// Inside the core: the one exception, thrown where the failure is met and
// caught at the run's edge. Never thrown inside guarded work.
[[noreturn]] inline void fail(failure f) { throw f; }
inline void throw_if(failure f) {
  if (f) throw f;
}

// A value, or the failure that kept it from being made.
template <class T>
class result {
 public:
  result(T value) : v_(std::move(value)) {}
  result(failure f) : v_(f) {}
  bool ok() const { return v_.index() == 0; }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  const failure& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, failure> v_;
};

}  // namespace tessik
