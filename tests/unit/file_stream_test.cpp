// SPDX-License-Identifier: MIT
// The windowed stream behaves like a plain file, whatever the window size,
// and writes back only the spans that really changed.
#include "io/file_stream.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "support/capture_console.hpp"
#include "support/memory_file.hpp"
#include "support/mpeg_bytes.hpp"

namespace tessik::test {
namespace {

// Records every write that reaches the file.
class recording_file final : public raw_file {
 public:
  recording_file(std::vector<std::uint8_t>& bytes, std::vector<std::pair<std::uint64_t, std::size_t>>& writes)
      : bytes_(bytes), writes_(writes) {}
  io_result read_at(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) override {
    if (offset >= bytes_.size()) return {0, 0};
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, bytes_.size() - offset));
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), n, buffer);
    return {n, 0};
  }
  int write_at(std::uint64_t offset, const std::uint8_t* data, std::size_t size) override {
    writes_.emplace_back(offset, size);
    if (offset + size > bytes_.size()) bytes_.resize(offset + size);
    std::copy_n(data, size, bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
    return 0;
  }
  int size(std::uint64_t& size) override {
    size = bytes_.size();
    return 0;
  }
  int close() override { return 0; }
  lock_result try_lock(bool) override { return lock_result::granted; }
  bool is_named_by(const char*) override { return true; }

 private:
  std::vector<std::uint8_t>& bytes_;
  std::vector<std::pair<std::uint64_t, std::size_t>>& writes_;
};

TEST(FileStream, MatchesAPlainFileForAnyWindow) {
  std::mt19937 random(12345);
  for (const std::size_t window : {1u, 256u, 257u, 300u, 1000u, 5000u}) {
    SCOPED_TRACE(window);
    for (int round = 0; round < 20; ++round) {
      bytes file(static_cast<std::size_t>(random() % 3000));
      for (auto& b : file) b = static_cast<std::uint8_t>(random());
      bytes model = file;
      std::vector<std::pair<std::uint64_t, std::size_t>> writes;
      std::int64_t lowest_write = INT64_MAX, highest_write = -1;
      auto touched = [&](std::size_t from, std::size_t n) {
        lowest_write = std::min<std::int64_t>(lowest_write, static_cast<std::int64_t>(from));
        highest_write = std::max<std::int64_t>(highest_write, static_cast<std::int64_t>(from + n - 1));
      };
      {
        file_stream stream(std::make_unique<recording_file>(file, writes), window);
        for (int op = 0; op < 200; ++op) {
          const auto n = static_cast<std::size_t>(random() % 9);
          switch (random() % 3) {
            case 0: {  // a read somewhere, sometimes past the end
              const auto from = static_cast<std::size_t>(random() % (model.size() + 20));
              std::uint8_t got[8];
              const read_result r = stream.read_at(static_cast<std::int64_t>(from), got, n);
              const std::size_t expect = from >= model.size() ? 0 : std::min(n, model.size() - from);
              ASSERT_FALSE(r.error);
              ASSERT_EQ(r.count, expect);
              for (std::size_t i = 0; i < expect; ++i) ASSERT_EQ(got[i], model[from + i]);
              break;
            }
            case 1: {
              // A view, and changes through it as the frame walk makes
              // them; often the bytes already there.
              const auto from = static_cast<std::size_t>(random() % (model.size() + 1));
              const std::size_t at_least = random() % (WINDOW_SLACK + 1);
              window_view view{};
              ASSERT_FALSE(stream.view_at(static_cast<std::int64_t>(from), at_least, view));
              ASSERT_EQ(view.size >= std::min(at_least, model.size() - from), true);
              // A window that the file fills to its last byte need not know it.
              if (view.to_end) {
                ASSERT_EQ(from + view.size, model.size());
              }
              for (std::size_t i = 0; i < view.size; ++i) ASSERT_EQ(view.bytes[i], model[from + i]);
              for (std::size_t i = 0; i < std::min(n, view.size); ++i) {
                if (random() % 3) continue;
                view.bytes[i] = static_cast<std::uint8_t>(random());
                stream.changed(view.bytes + i, 1);
                if (view.bytes[i] != model[from + i]) touched(from + i, 1);
                model[from + i] = view.bytes[i];
              }
              break;
            }
            default: {
              const auto from = static_cast<std::size_t>(random() % (model.size() + 1));
              if (from + n > model.size() || n == 0) break;
              std::uint8_t data[8];
              for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<std::uint8_t>(random());
              ASSERT_FALSE(stream.write_at(static_cast<std::int64_t>(from), data, n));
              std::copy_n(data, n, model.begin() + static_cast<std::ptrdiff_t>(from));
              touched(from, n);
            }
          }
        }
        ASSERT_FALSE(stream.close());
      }
      ASSERT_TRUE(file == model);
      // Nothing is written before the first or after the last changed byte,
      // and a run that changed nothing wrote nothing.
      for (const auto& [offset, size] : writes) {
        EXPECT_GE(static_cast<std::int64_t>(offset), lowest_write);
        EXPECT_LE(static_cast<std::int64_t>(offset + size) - 1, highest_write);
      }
      if (highest_write < 0) {
        EXPECT_TRUE(writes.empty());
      }
    }
  }
}

// Once the stream keeps the file's size, a file that another program cuts
// is no longer taken for one that ends there, and is never grown back: each
// write-back looks at the size first.
TEST(FileStream, AFileCutUnderTheStreamFailsInsteadOfEndingOrGrowing) {
  struct cut_case {
    const char* name;
    std::size_t cut;
    bool then_close;  // else a view past the window
    bool written;     // whether the pending change still goes back
  };
  const cut_case cases[] = {
      {"cut before the changed byte, then a view past the window", 1400, false, false},
      {"cut before the changed byte, then close", 1400, true, false},
      {"cut past the changed byte, before the next window", 1700, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bytes file(2000, 0x11);
    std::vector<std::pair<std::uint64_t, std::size_t>> writes;
    file_stream stream(std::make_unique<recording_file>(file, writes), 256);
    std::int64_t size = 0;
    ASSERT_FALSE(stream.keep_size(size));
    ASSERT_EQ(size, 2000);
    window_view view{};
    ASSERT_FALSE(stream.view_at(1500, 4, view));
    view.bytes[0] = 0x22;
    stream.changed(view.bytes, 1);
    file.resize(c.cut);
    const failure f = c.then_close ? stream.close() : stream.view_at(1790, 4, view);
    EXPECT_EQ(f.kind, failure_kind::cut);
    EXPECT_EQ(file.size(), c.cut);
    EXPECT_EQ(writes.size(), c.written ? 1u : 0u);
    if (c.written) {
      EXPECT_EQ(file[1500], 0x22);
    }
    stream.close();
  }
}

// The whole change mode, with window edges at every kind of place, leaves
// the same output and the same bytes as with one window over the file,
// copied or mapped: a frame across a window's edge, a first window shorter
// than the rest (the data begins past a tag), the data's end inside a
// window (a chunk shorter than its frames, a last frame cut), a file
// shorter than one window.
TEST(FileStream, ChangeModeIsTheSameForAnyWindow) {
  const header plain = {0xFF, 0xFB, 0x90, 0x64};
  const header padded = {0xFF, 0xFB, 0x92, 0x64};
  const header mpeg2 = {0xFF, 0xF3, 0x14, 0x04};  // 24-byte frames
  const bytes stream = frames({plain, padded, mpeg2, mpeg2, plain, mpeg2, padded, plain, mpeg2, mpeg2, plain});
  struct file_case {
    bytes content;
    bool maps;  // else its data claims more than the file holds, which is walked by copying
  };
  const std::vector<file_case> files = {
      {stream, true},
      {id3v2_tag({0, 0, 2, 1}, 257) + stream + ascii("TAG"), true},
      {rmp3_header(static_cast<std::uint32_t>(stream.size() - 30)) + stream, true},
      {stream + partial_frame(plain, 100), true},
      {wave_header({.data_size = 0xFFFFFFFF}) + stream + bytes{0xFF, 0xFB}, false},
  };
#if defined(_WIN32)
  // Nothing is mapped on Windows.
  const bus_fault_handler* const handler = nullptr;
  const bool walks[] = {false};
#else
  const bus_fault_handler faults;
  ASSERT_TRUE(faults.installed());
  const bus_fault_handler* const handler = &faults;
  const bool walks[] = {false, true};
#endif
  for (std::size_t f = 0; f < files.size(); ++f) {
    memory_file_system reference;
    reference.files["in.mp3"].bytes = files[f].content;
    const in_process_result expected = run_in_process({"-p", "1", "-e", "3", "in.mp3"}, reference);
    ASSERT_EQ(expected.status, 23);
    ASSERT_FALSE(reference.files["in.mp3"].bytes == files[f].content);
    for (const bool mapped : walks) {
      for (const std::size_t window : {std::size_t{256}, std::size_t{257}, std::size_t{300}, std::size_t{417},
                                       std::size_t{418}, std::size_t{835}, std::size_t{1000}, SIZE_MAX}) {
        SCOPED_TRACE("file " + std::to_string(f) + ", window " + std::to_string(window) +
                     (mapped ? ", mapped" : ", copied"));
        memory_file_system fs;
        auto& file = fs.files["in.mp3"];
        file.bytes = files[f].content;
        file.window_limit = window;
        file.mappable = mapped;
        const in_process_result r = run_in_process({"-p", "1", "-e", "3", "in.mp3"}, fs, handler);
        EXPECT_EQ(r.out, expected.out);
        EXPECT_EQ(r.err, expected.err);
        EXPECT_EQ(r.status, expected.status);
        EXPECT_TRUE(file.bytes == reference.files["in.mp3"].bytes);
        // Mapped, the window is as small as the copied one, and each lies
        // between multiples of its size in the file, with its slack.
        if (mapped && files[f].maps) {
          const std::uint64_t size = std::max(WINDOW_SLACK, std::min(MAP_WINDOW, window - WINDOW_SLACK));
          int populates = 0;
          for (const auto& e : file.log) {
            if (e.kind != memory_file_system::event_kind::populate_read &&
                e.kind != memory_file_system::event_kind::populate_write) {
              continue;
            }
            ++populates;
            EXPECT_LE(e.to, e.from - e.from % size + size + WINDOW_SLACK) << e.from << " to " << e.to;
          }
          EXPECT_GT(populates, 1) << "the walk did not go through the mapping";
        }
      }
    }
  }
}

}  // namespace
}  // namespace tessik::test
