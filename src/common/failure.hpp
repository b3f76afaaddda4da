// SPDX-License-Identifier: MIT
// Why a run cannot go on: the one error type of the library. Whoever meets
// the error throws it; the library's entry points give it back as a result,
// and the front ends take from it what they print or hand on. Nothing here
// prints or ends anything.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tessik {

enum class failure_kind {
  cannot_open,          // the file cannot be opened, or a read of the report pass failed
  cannot_update,        // the file cannot be opened for update
  real_pcm,             // RIFF WAVE holding PCM audio
  unknown_riff_form,    // a RIFF form other than RMP3 and WAVE
  unknown_rmp3_chunk,   // an RMP3 file whose first chunk is not "data"
  unknown_wave_format,  // a WAVE format tag other than PCM and MPEG Layer-3
  unknown_wave_chunk,   // a chunk after the format chunk other than "fact" or "data", or after "fact" other than "data"
  not_mpeg,             // no frame sync where the first frame must be
  file_failed,          // a read, write or close of the rewrite failed, or the file became shorter
  interrupted,          // the caller asked the run to stop while it waited for a lock
  busy,                 // another program held the lock for longer than the caller would wait
};

struct failure {
  failure_kind kind;
  int system_error = 0;   // errno or a file_errors code, for the kinds that come from the file
  std::string file_name;  // filled in by the entry point that was given it
};

// A value, or the failure that kept it from being made.
template <class T>
class result {
 public:
  result(T value) : v_(std::move(value)) {}
  result(failure f) : v_(std::move(f)) {}
  bool ok() const { return v_.index() == 0; }
  T& value() { return std::get<0>(v_); }
  const failure& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, failure> v_;
};

// For the code inside the library: an error of the file (not 0), thrown as
// its failure.
inline void throw_if_error(int error) {
  if (error != 0) throw failure{failure_kind::file_failed, error, {}};
}

}  // namespace tessik
