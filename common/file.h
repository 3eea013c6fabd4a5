#pragma once
// cc::File: a byte-stream file with its own 64-bit position and a cached
// size. Opening for writing can repair the two usual causes of failure: a
// read-only file (cleared and retried) and a missing folder (created and
// retried). Writes never throw: a short write shows only in the position.

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <exception>

#include "common/cc_string.h"

namespace cc {

class File {
 public:
  enum Mode { kRead = 0, kWrite = 1, kAppend = 2 };

  // "Cannot open file - <path> (<errno>)"; the brackets are left out for 0.
  class Exception : public std::exception {
   public:
    Exception(const CCString& message, int code);
    const char* what() const noexcept override { return message_.GetText(); }
    int GetCode() const { return code_; }

   private:
    CCString message_;
    int code_;
  };

  File() = default;
  // Opens for reading or throws Exception.
  explicit File(const CCString& path);
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  virtual ~File();

  virtual bool Open(const CCString& path, int mode, bool clear_attributes_and_retry,
                    bool create_folder_and_retry);
  virtual int SeekFromEnd(int64_t offset);
  virtual int SeekTo(uint64_t offset);
  virtual int SeekBy(int64_t offset);
  virtual void Extend(int64_t size);
  virtual int64_t GetPosition();
  virtual size_t Read(void* buffer, size_t count);
  virtual File& WriteText(const char* text);
  virtual File& WriteString(const CCString& text);
  virtual File& Write(const void* buffer, size_t count);
  virtual File& WriteByte(uint8_t byte);
  File& Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  virtual File& VPrintf(const char* format, va_list arguments) __attribute__((format(printf, 2, 0)));
  virtual File& AppendFile(const CCString& path);
  virtual bool AtEnd();
  virtual int64_t GetSize();
  virtual void Close();

  bool IsOpen() const { return handle_ != nullptr; }
  // True when a write since the last open stored fewer bytes than asked, or
  // the buffered bytes could not be written out on Close (a full disk).
  bool WriteFailed() const { return write_failed_; }
  const CCString& GetPath() const { return path_; }

 private:
  void Advance(int64_t count);

  int64_t size_ = 0;
  CCString path_;
  std::FILE* handle_ = nullptr;
  int64_t position_ = 0;
  int mode_ = kRead;
  bool remove_on_close_ = false;
  bool write_failed_ = false;
};

}  // namespace cc
