#include "net/socket/buffered_tcp_socket.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace cc {
namespace ps = platform::sockets;

namespace {

// Reads of at least this size that find the buffer empty go straight into
// the caller's memory, with a little more into the buffer in the same
// receive. Smaller ones fill the buffer, taking at most this much: below
// this size one receive more costs more than copying the bytes out of the
// buffer (on loopback a receive and its wait take some 10 us, copying
// 128 KiB as long), and a fill never takes much of a large chunk behind
// small ones.
constexpr int kDirectReadSize = 131072;
// What one receive may bring into the buffer when a line is looked for (a
// head, or a chunk's framing line and a little of the data after it), and
// behind a direct read (the next chunk's size line, in the same receive).
// A large chunk after its size line then goes straight into the body;
// longer lines take more receives.
constexpr int kLineFillSize = 1024;

}  // namespace

BufferedTCPSocket::BufferedTCPSocket(Seed&& seed) : TCPSocket(std::move(seed)) {}

BufferedTCPSocket::~BufferedTCPSocket() {
  storage_.Clear();
  data_ = nullptr;
}

void BufferedTCPSocket::Create() {
  TCPSocket::Create();
  bypass_ = false;
  read_ = 0;
  fill_ = 0;
}

void BufferedTCPSocket::Close() {
  if (IsValid()) {
    // Tell the peer which directions end here before the descriptor goes.
    if (state_ == kConnected) {
      Transport().Shutdown(descriptor_, receive_shut_ ? ps::Direction::kSend : ps::Direction::kBoth);
    } else if (state_ == kSendShut && !receive_shut_) {
      Transport().Shutdown(descriptor_, ps::Direction::kReceive);
    }
  }
  TCPSocket::Close();
  read_ = 0;
  fill_ = 0;
}

BufferedTCPSocket& BufferedTCPSocket::SendBuffers(const std::vector<Buffer>& buffers) {
  TCPSocket::SendBuffers(buffers);
  return *this;
}

BufferedTCPSocket& BufferedTCPSocket::SendGather(const Buffer* buffers, int count) {
  TCPSocket::SendGather(buffers, count);
  return *this;
}

BufferedTCPSocket& BufferedTCPSocket::SendString(const CCString& text) {
  TCPSocket::SendString(text);
  return *this;
}

BufferedTCPSocket& BufferedTCPSocket::SendText(const char* text) {
  TCPSocket::SendText(text);
  return *this;
}

BufferedTCPSocket& BufferedTCPSocket::Send(const void* data, size_t length) {
  TCPSocket::Send(data, length);
  return *this;
}

int BufferedTCPSocket::ReceiveOrShut(void* buffer, int size) {
  const int received = Socket::Receive(buffer, size);
  if (received == 0 && size > 0) ShutReceiving();
  return received;
}

int BufferedTCPSocket::ReceiveDirect(char* out, int size) {
  // The buffer is empty here: what comes beyond `size` lands at its start.
  read_ = 0;
  fill_ = 0;
  const int received = ReceiveSplit(out, size, data_, std::min(capacity_, kLineFillSize));
  if (received == 0) {
    ShutReceiving();
    return 0;
  }
  if (received <= size) return received;
  fill_ = received - size;
  return size;
}

int BufferedTCPSocket::TakeBuffered(char* out, int count) {
  if (count <= 0) return 0;
  std::memcpy(out, data_ + read_, static_cast<size_t>(count));
  read_ += count;
  return count;
}

void BufferedTCPSocket::ThrowUnexpectedClose() {
  throw SocketError::Exception::ConnectionClosedError(
      SocketError(0, 0, GetAddress()),
      "cc::BufferedTCPSocket::ReceiveN got unexpected close during block read");
}

void BufferedTCPSocket::Fill(bool only_when_empty, int most) {
  const int unread = fill_ - read_;
  if (only_when_empty && unread > 0) return;
  if (unread > 0 && read_ > 0) std::memmove(data_, data_ + read_, static_cast<size_t>(unread));
  read_ = 0;
  fill_ = unread;
  if (unread == capacity_) {
    if (capacity_ != 0) ThrowCategory(kMessageTooLong);  // a line longer than the buffer
    data_ = storage_.GetBufferSetLength(kBufferSize);
    capacity_ = kBufferSize;
  }
  const int received = ReceiveOrShut(data_ + fill_, std::min(capacity_ - fill_, most));
  if (received == 0) ThrowCategory(kPeerShuttingDown);
  fill_ += received;
}

int BufferedTCPSocket::Receive(void* buffer, int size) {
  if (!data_ || bypass_) return ReceiveOrShut(buffer, size);
  if (size <= 0) return 0;
  char* out = static_cast<char*>(buffer);
  int buffered = fill_ - read_;
  if (buffered == 0 && size < capacity_ && !receive_shut_) {
    if (size >= kDirectReadSize) return ReceiveDirect(out, size);
    read_ = 0;
    fill_ = ReceiveOrShut(data_, std::min(capacity_, kDirectReadSize));
    buffered = fill_;
  }
  if (buffered >= size) return TakeBuffered(out, size);
  if (receive_shut_) {
    if (buffered > 0) return TakeBuffered(out, buffered);
    bypass_ = true;  // drained after the peer closed: the plain socket answers from now on
    return 0;
  }
  if (buffered == 0) return ReceiveDirect(out, size);
  TakeBuffered(out, buffered);
  read_ = 0;
  fill_ = 0;
  return buffered;
}

bool BufferedTCPSocket::WaitReadable(uint32_t timeout_ms) {
  if (fill_ > read_) return true;
  return TCPSocket::WaitReadable(timeout_ms);
}

int BufferedTCPSocket::ReceiveN(void* buffer, int count, bool allow_short) {
  if (!data_ || bypass_) return TCPSocket::ReceiveN(buffer, count, allow_short);
  if (count <= 0) return 0;
  char* out = static_cast<char*>(buffer);
  const int buffered = fill_ - read_;
  if (buffered >= count) return TakeBuffered(out, count);
  int received = TakeBuffered(out, buffered);
  read_ = 0;
  fill_ = 0;
  int rest = count - received;
  if (rest < capacity_ && rest < kDirectReadSize) {
    // A short rest: one receive into the buffer, the surplus stays there.
    const int n = ReceiveOrShut(data_, std::min(capacity_, kDirectReadSize));
    if (n == 0) {
      if (allow_short || received == 0) return received;
      ThrowUnexpectedClose();
    }
    fill_ = n;
    received += TakeBuffered(out + received, std::min(rest, n));
    rest = count - received;
  }
  if (rest > 0) {
    // Large rests are read by the unbuffered loop, straight into `out`.
    received += ReceiveUpTo(out + received, rest);
    if (received < count && !allow_short) {
      if (received == 0) return 0;
      ThrowUnexpectedClose();
    }
  }
  return received;
}

void BufferedTCPSocket::ReadLine(CCString& out, bool join) {
  CCString result;
  for (;;) {
    if (lineLimit.lines == 0) ThrowCategory(kMessageTooLong);
    // Find the line feed, filling whenever the search reaches the end of
    // what is buffered; a fill moves the unread bytes to the front.
    int position = read_;
    for (;;) {
      if (lineLimit.bytes >= 0 && position - read_ >= lineLimit.bytes) ThrowCategory(kMessageTooLong);
      if (position >= fill_) {
        const int offset = position - read_;
        Fill(kEvenWhenBuffered, kLineFillSize);
        position = read_ + offset;
        continue;
      }
      const void* found = std::memchr(data_ + position, '\n', static_cast<size_t>(fill_ - position));
      if (found) {
        position = static_cast<int>(static_cast<const char*>(found) - data_);
        break;
      }
      position = fill_;
    }
    const int taken = position - read_ + 1;
    if (lineLimit.bytes >= 0) {
      if (taken > lineLimit.bytes) ThrowCategory(kMessageTooLong);
      lineLimit.bytes -= taken;
    }
    if (lineLimit.lines > 0) --lineLimit.lines;
    CCString line = ReceiveString(taken, kWholeBlock);
    line.Trim();
    result.Append(line);
    if (result.IsEmpty() || !join) break;
    Fill(kOnlyWhenEmpty, kLineFillSize);
    const char next = data_[read_];
    if (next != ' ' && next != '\t') break;
    result.Append(' ');  // a folded line continues this one
  }
  out = result;
}

CCString BufferedTCPSocket::ReceiveAvailable() {
  if (!data_ || bypass_) return TCPSocket::ReceiveAvailable();
  CCString text;
  if (fill_ > read_) {
    text.Assign(data_ + read_, fill_ - read_);
    read_ = 0;
    fill_ = 0;
    return text;
  }
  read_ = 0;
  fill_ = 0;
  const int received = ReceiveOrShut(data_, capacity_);
  if (received > 0) text.Assign(data_, received);
  return text;
}

}  // namespace cc
