#include "common/file.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <string>

#include "common/path_util.h"
#include "platform/files.h"
#include "platform/memory.h"

namespace cc {

File::Exception::Exception(const CCString& message, int code) : message_(message), code_(code) {
  if (code != 0) {
    message_.Append(" (");
    message_.AppendInt(code);
    message_.Append(")");
  }
}

// The constructor and destructor name File's own Open and Close: no derived
// override can run while the object is built or taken apart.
File::File(const CCString& path) {
  if (!File::Open(path, kRead, /*clear_attributes_and_retry=*/true, /*create_folder_and_retry=*/true)) {
    // Taken before the message is built, since the string work may change errno.
    int code = errno;
    throw Exception(CCString("Cannot open file - ") + path.GetText(), code);
  }
}

File::~File() {
  // Closing comes first because some systems refuse to remove a file that is still open.
  File::Close();
  if (remove_on_close_) platform::files::RemoveFile(path_.GetText());
}

bool File::Open(const CCString& path, int mode, bool clear_attributes_and_retry,
                bool create_folder_and_retry) {
  Close();  // NOLINT(clang-analyzer-optin.cplusplus.VirtualCall): from the constructor, File's own is meant
  path_ = path;
  size_ = -1;
  position_ = 0;
  mode_ = mode;
  write_failed_ = false;
  const char* stream_mode = "rb";
  if (mode == kWrite) {
    stream_mode = "wb";
  } else if (mode == kAppend) {
    stream_mode = "ab+";
  } else {
    // Reading changes nothing on disk: both retries are switched off whatever the caller passed,
    // so the constructor makes a single attempt.
    clear_attributes_and_retry = create_folder_and_retry = false;
  }
  CCString normal = PathUtil::Normalize(path);
  handle_ = platform::files::Open(normal.GetText(), stream_mode);
  if (!handle_ && clear_attributes_and_retry) {
    PathUtil::ClearFileAttributes(path);
    handle_ = platform::files::Open(normal.GetText(), stream_mode);
  }
  if (!handle_ && create_folder_and_retry) {
    PathUtil::CreateFolder(PathUtil::GetParentFolder(path), /*recursive=*/true);
    handle_ = platform::files::Open(normal.GetText(), stream_mode);
  }
  if (!handle_) return false;
  if (mode == kWrite) size_ = 0;
  // Appending starts at the end, so the counted position begins at the measured size, not at 0.
  if (mode == kAppend) position_ = GetSize();
  return true;
}

void File::Advance(int64_t count) {
  position_ += count;
  // Overwriting inside the file leaves the size alone: in a 100-byte file, 10 bytes written at 20
  // move the position to 30, but written at 95 they raise the size to 105.
  if (size_ < 0 || position_ > size_) size_ = position_;
}

int File::SeekFromEnd(int64_t offset) {
  if (!handle_) return -1;
  int64_t size = GetSize();
  int rc = platform::files::Seek(handle_, offset, SEEK_END);
  if (rc != 0) return rc;
  position_ = size + offset;
  if (position_ > size_) size_ = position_;
  return 0;
}

int File::SeekTo(uint64_t offset) {
  if (!handle_) return -1;
  int rc = platform::files::Seek(handle_, static_cast<int64_t>(offset), SEEK_SET);
  if (rc != 0) return rc;
  position_ = static_cast<int64_t>(offset);
  // An unknown size stays -1 here, so that GetSize still measures the stream later.
  if (size_ >= 0 && position_ > size_) size_ = position_;
  return 0;
}

int File::SeekBy(int64_t offset) {
  if (!handle_) return -1;
  int rc = platform::files::Seek(handle_, offset, SEEK_CUR);
  if (rc != 0) return rc;
  position_ += offset;
  if (size_ >= 0 && position_ > size_) size_ = position_;
  return 0;
}

// Grows the file by writing one zero as its last byte, then returns to the old position. With 4
// bytes, position 4 and size 10, it seeks to 9, writes, and seeks back to 4. A file already long
// enough is left alone.
void File::Extend(int64_t size) {
  if (position_ >= size || GetSize() >= size) return;
  int64_t saved = position_;
  SeekTo(static_cast<uint64_t>(size - 1));
  WriteByte(0);
  SeekTo(static_cast<uint64_t>(saved));
}

int64_t File::GetPosition() { return position_; }

size_t File::Read(void* buffer, size_t count) {
  if (!handle_ || count == 0) return 0;
  size_t got = std::fread(buffer, 1, count, handle_);
  position_ += static_cast<int64_t>(got);
  return got;
}

File& File::WriteText(const char* text) {
  if (text) Write(text, std::char_traits<char>::length(text));
  return *this;
}

File& File::WriteString(const CCString& text) {
  return Write(text.GetText(), static_cast<size_t>(text.GetLength()));
}

File& File::Write(const void* buffer, size_t count) {
  if (!handle_ || count == 0) return *this;
  size_t put = std::fwrite(buffer, 1, count, handle_);
  if (put < count) write_failed_ = true;
  Advance(static_cast<int64_t>(put));
  return *this;
}

File& File::WriteByte(uint8_t byte) { return Write(&byte, 1); }

// A C variadic function, as callers pass printf formats; the compiler checks
// the arguments against the format (see the attribute in file.h).
File& File::Printf(const char* format, ...) {  // NOLINT(cert-dcl50-cpp): see above
  va_list arguments;
  va_start(arguments, format);
  VPrintf(format, arguments);
  va_end(arguments);
  return *this;
}

File& File::VPrintf(const char* format, va_list arguments) {
  if (!handle_) return *this;
  int count = std::vfprintf(handle_, format, arguments);
  if (count >= 0) Advance(count);
  return *this;
}

// Throws before anything is written when the source cannot be opened. A short block ends the loop:
// 150000 bytes arrive as 65536, 65536 and 18928. A source of exactly 65536 bytes takes a second
// read of 0, which Write ignores.
File& File::AppendFile(const CCString& path) {
  File source(path);
  static constexpr size_t kBlock = 65536;
  std::unique_ptr<char[]> block(new char[kBlock]);
  for (;;) {
    size_t got = source.Read(block.get(), kBlock);
    Write(block.get(), got);
    if (got < kBlock) break;
  }
  source.Close();
  return *this;
}

// Turns true after a read has run into the end; merely standing at the last position, as after
// opening an empty file, does not count.
bool File::AtEnd() { return handle_ && std::feof(handle_) != 0; }

int64_t File::GetSize() {
  if (size_ >= 0) return size_;
  if (!handle_) return -1;
  size_ = platform::files::Size(handle_);
  return size_;
}

void File::Close() {
  if (handle_) {
    // fclose flushes buffered bytes, so a full disk may show up only here.
    if (std::fclose(handle_) != 0 && mode_ != kRead) write_failed_ = true;
    handle_ = nullptr;
  }
}

}  // namespace cc

CCString PathUtil::ReadWholeFile(const CCString& path) {
  cc::File file(path);
  int64_t size = file.GetSize();
  // A CCString holds fewer than 2^31 bytes.
  if (size >= std::numeric_limits<int>::max())
    throw cc::File::Exception(CCString("File too large - ") + path.GetText(), 0);
  CCString result;
  if (size > 0) {
    char* bytes = result.GetBufferSetLength(static_cast<int>(size));
    // Read in pieces whose pages are faulted in together first: far cheaper
    // than the read faulting in each fresh page on its own.
    constexpr size_t kPiece = size_t{4} << 20;
    size_t got = 0;
    while (got < static_cast<size_t>(size)) {
      const size_t piece = std::min(kPiece, static_cast<size_t>(size) - got);
      platform::FaultInForWriting(bytes + got, piece);
      const size_t read = file.Read(bytes + got, piece);
      got += read;
      if (read < piece) break;
    }
    if (got < static_cast<size_t>(size)) result.SetLength(static_cast<int>(got));
  }
  file.Close();
  return result;
}

PathUtil::WriteResult PathUtil::WriteWholeFile(const CCString& path, const CCString& bytes, WriteMode mode) {
  const bool through_temporary = mode == WriteMode::kThroughTemporaryFile;
  CCString target = through_temporary ? path + ".tmp" : path;
  cc::File file;
  if (!file.Open(target, cc::File::kWrite, /*clear_attributes_and_retry=*/true,
                 /*create_folder_and_retry=*/true))
    return WriteResult::kOpenFailed;
  file.WriteString(bytes);
  file.Close();
  WriteResult result = WriteResult::kWritten;
  // Checked before the move, so an incomplete temporary file does not replace the file at path.
  if (file.WriteFailed()) {
    result = WriteResult::kWriteFailed;
  } else if (through_temporary && !MoveIntoPlace(path, target)) {
    result = WriteResult::kMoveFailed;
  }
  // In direct mode the target is path itself, which opening has already emptied; a failed write
  // therefore removes that file.
  if (result != WriteResult::kWritten) RemoveFile(target, /*clear_first=*/true);
  return result;
}
