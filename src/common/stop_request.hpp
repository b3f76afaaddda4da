// SPDX-License-Identifier: MIT
// The caller's way to stop a run: asked while the run waits for another
// program's lock, and between two windows of the walk, where every frame
// so far is whole; true stops it there, the first frame unwritten.
#pragma once

namespace tessik {

struct stop_request {
  bool (*asked)(void* context) = nullptr;
  void* context = nullptr;
  bool operator()() const { return asked != nullptr && asked(context); }
};

}  // namespace tessik
