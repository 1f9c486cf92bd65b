// What an AtomicFileWriter does the same on every platform: moving it,
// buffering the pieces, the order of the commit's steps, and writing a whole
// file at once. Opening, writing out, replacing the target and discarding
// are each platform's own (atomic_file.cc, win/atomic_file.cc).
#include <string>
#include <utility>

#include "host/atomic_file.h"

namespace host {

AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : dir_fd_(std::exchange(other.dir_fd_, -1)),
      owns_dir_(std::exchange(other.owns_dir_, false)),
      fd_(std::exchange(other.fd_, -1)),
      name_(std::move(other.name_)),
      temp_(std::move(other.temp_)),
      shown_(std::move(other.shown_)),
      buffer_(std::move(other.buffer_)),
      error_(std::move(other.error_)),
      on_signal_(std::move(other.on_signal_)) {
  other.temp_.clear();
}

AtomicFileWriter& AtomicFileWriter::operator=(AtomicFileWriter&& other) noexcept {
  if (this != &other) {
    Discard();
    dir_fd_ = std::exchange(other.dir_fd_, -1);
    owns_dir_ = std::exchange(other.owns_dir_, false);
    fd_ = std::exchange(other.fd_, -1);
    name_ = std::move(other.name_);
    temp_ = std::move(other.temp_);
    other.temp_.clear();
    shown_ = std::move(other.shown_);
    buffer_ = std::move(other.buffer_);
    error_ = std::move(other.error_);
    on_signal_ = std::move(other.on_signal_);
  }
  return *this;
}

AtomicFileWriter::~AtomicFileWriter() { Discard(); }

void AtomicFileWriter::Write(std::string_view data) {
  if (error_ || fd_ < 0) return;
  if (buffer_.size() + data.size() > kBufferSize) Flush();
  if (error_) return;
  if (data.size() >= kBufferSize) {
    error_ = WriteOut(data);
  } else {
    buffer_.append(data);
  }
}

void AtomicFileWriter::Flush() {
  if (error_ || buffer_.empty()) return;
  error_ = WriteOut(buffer_);
  buffer_.clear();
}

base::Error AtomicFileWriter::Commit() {
  if (fd_ < 0 && !error_) error_ = base::Error::Plain("write " + shown_ + ": not open");
  Flush();
  if (!error_) error_ = Replace();
  // After a failure the temporary file goes; after success it is gone.
  Discard();
  return error_;
}

base::Error AtomicWriteFile(const std::string& path, std::string_view data, mode_t mode) {
  auto writer = AtomicFileWriter::Open(path, mode);
  if (!writer.Ok()) return writer.Err();
  writer->Write(data);
  return writer->Commit();
}

}  // namespace host
