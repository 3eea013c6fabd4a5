#pragma once
// cc::BufferedTCPSocket: the HTTP layer's connection. A TCP socket with a
// 1 MiB receive buffer (made by the first fill, kept for later connections)
// for reading lines, blocks of a known size, or whatever has arrived.
//
// The unread bytes are those from `read_` up to `fill_`. When the peer has
// closed and the buffer has run dry, `bypass_` is set and reads go straight
// to the plain socket. Large reads that the buffer cannot help with go
// straight into the caller's buffer, so no byte is copied twice; and the
// receives that fill the buffer for a line or a small read take little, so
// the large read that may follow (a big chunk after its size line) finds
// most of its bytes still in the socket.
//
// Lines: ReadLine(out, true) on "A: 1\r\n  2\r\nB: 3\r\n\r\n" gives
// "A: 1 2", then "B: 3", then "".
//
// lineLimit bounds what the following ReadLine calls may take in all, so a
// peer cannot feed one header (or a header section) without end: with
// {10, 2}, "A: 1\r\n 2\r\n" is taken (9 bytes, 2 lines), but a third line,
// or a first line of 11 bytes, throws "Message Too Long".

#include <cstdint>
#include <vector>

#include "common/cc_string.h"
#include "net/socket/tcp_socket.h"

namespace cc {

class BufferedTCPSocket : public TCPSocket {
 public:
  static constexpr int kBufferSize = 1048576;

  // What ReadLine may still take: bytes (line feeds included) and lines
  // (continuation lines included). Each ReadLine lowers them by what it
  // took. Negative: no limit but the buffer's.
  struct LineLimit {
    int bytes = -1;
    int lines = -1;
  };

  BufferedTCPSocket() = default;
  explicit BufferedTCPSocket(Seed&& seed);
  ~BufferedTCPSocket() override;

  // A fresh socket; what was buffered from the old connection is dropped.
  void Create() override;
  // The orderly close: the directions still open are shut down first. The
  // buffer stays allocated for the next connection.
  void Close() override;

  BufferedTCPSocket& SendBuffers(const std::vector<Buffer>& buffers) override;
  BufferedTCPSocket& SendGather(const Buffer* buffers, int count) override;
  BufferedTCPSocket& SendString(const CCString& text) override;
  BufferedTCPSocket& SendText(const char* text) override;
  BufferedTCPSocket& Send(const void* data, size_t length) override;

  // The buffered bytes when there are any, else what one receive brings.
  CCString ReceiveAvailable() override;
  int Receive(void* buffer, int size) override;
  // True at once while unread bytes are buffered.
  bool WaitReadable(uint32_t timeout_ms) override;

  int ReceiveN(void* buffer, int count, bool allow_short) override;

  // Names for the join argument of ReadLine and the only_when_empty
  // argument of Fill.
  static constexpr bool kJoinFolded = true;
  static constexpr bool kOneLine = false;
  static constexpr bool kOnlyWhenEmpty = true;
  static constexpr bool kEvenWhenBuffered = false;

  // One line without the blanks (" \t\r\n") around it. With `join`, the
  // following lines that start with a space or tab are appended, each after
  // one space. Throws "Message Too Long" for a line longer than the buffer
  // or beyond lineLimit, and "Peer Is Shutting Down" when the peer closes
  // inside a line.
  virtual void ReadLine(CCString& out, bool join);

  // Reads into the buffer's free part (at most `most` bytes) after moving
  // the unread bytes to its start; with `only_when_empty`, does nothing
  // while bytes are buffered. Throws "Peer Is Shutting Down" when the peer
  // has closed.
  void Fill(bool only_when_empty, int most = kBufferSize);
  // The number of unread buffered bytes.
  int GetBufferedCount() const { return fill_ - read_; }
  bool IsBypassing() const { return bypass_; }
  int GetCapacity() const { return capacity_; }

  LineLimit lineLimit;

 private:
  // Socket::Receive; a 0 (the peer closed) also shuts the receiving side.
  int ReceiveOrShut(void* buffer, int size);
  // With the buffer empty: up to `size` bytes straight into `out`, and in
  // the same receive a little more into the buffer.
  int ReceiveDirect(char* out, int size);
  // Copies up to `count` unread bytes out and advances `read_`.
  int TakeBuffered(char* out, int count);
  [[noreturn]] void ThrowUnexpectedClose();

  CCString storage_;
  char* data_ = nullptr;
  int capacity_ = 0;
  int fill_ = 0;
  int read_ = 0;
  bool bypass_ = false;
};

}  // namespace cc
