#include "io/file_stream.hpp"

#include <cerrno>
#include <limits>

namespace tessik {

file_stream::~file_stream() { close(); }

io_result file_stream::read(std::uint8_t* buffer, std::size_t size) {
  if (!file_) return {0, EBADF};
  const io_result r = file_->read_at(static_cast<std::uint64_t>(position_), buffer, size);
  position_ += static_cast<std::int64_t>(r.count);
  return r;
}

int file_stream::write(const std::uint8_t* data, std::size_t size) {
  if (!file_) return EBADF;
  const int error = file_->write_at(static_cast<std::uint64_t>(position_), data, size);
  if (error == 0) position_ += static_cast<std::int64_t>(size);
  return error;
}

int file_stream::seek(std::int64_t offset, seek_from from) {
  if (!file_) return EBADF;
  std::int64_t base = 0;
  if (from == seek_from::current) {
    base = position_;
  } else if (from == seek_from::end) {
    std::uint64_t size = 0;
    if (const int error = file_->size(size)) return error;
    base = static_cast<std::int64_t>(size);
  }
  if ((offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset) || base + offset < 0) {
    return EINVAL;
  }
  position_ = base + offset;
  return 0;
}

int file_stream::close() {
  if (!file_) return 0;
  const int error = file_->close();
  file_.reset();
  return error;
}

}  // namespace tessik
