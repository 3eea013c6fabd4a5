/*
 * Implements listening, accepting, half-closing, graceful closing and block reads on top of the
 * platform transport. Accept wraps a new descriptor in a Seed, which owns it until the TCPSocket
 * constructor adopts it or the seed's destructor closes it. ShutdownSend moves the state from
 * kConnected to kSendShut, and CloseGracefully relies on that state before it drains the peer's
 * data. ReceiveString rests on ReceiveN, which rests on ReceiveUpTo's loop over Receive.
 */
#include "net/socket/tcp_socket.h"

#include <utility>

namespace cc {
namespace ps = platform::sockets;

// ---- TCPSocket ----

TCPSocket::TCPSocket(Seed&& seed) {
  if (seed.IsValid() && seed.peer_) {
    Adopt(seed.GetDescriptor(), *seed.peer_);
    // Without this the seed's destructor would close the descriptor the socket now uses.
    seed.Invalidate();
  }
}

TCPSocket::~TCPSocket() = default;

TCPSocket& TCPSocket::Listen(int port, const char* address) {
  Bind(port, address);
  if (Transport().Listen(descriptor_, -1) != 0) ThrowLastError();
  return *this;
}

TCPSocket::Seed TCPSocket::Accept() {
  auto peer = std::make_unique<ps::Address>();
  const int64_t descriptor = Transport().Accept(descriptor_, peer.get());
  if (descriptor == ps::kNoSocket) ThrowLastError();
  return Seed(descriptor, std::move(peer));
}

TCPSocket& TCPSocket::ShutdownSend() {
  if (state_ != kConnected) return *this;
  if (Transport().Shutdown(descriptor_, ps::Direction::kSend) != 0) {
    FetchLastError();  // may close the state
    // Only an error that leaves the socket connected is thrown; one that ended the connected state
    // counts as done.
    if (state_ == kConnected) Throw();
  }
  if (state_ == kConnected) state_ = kSendShut;
  if (receive_shut_) Close();
  return *this;
}

void TCPSocket::CloseGracefully(uint32_t timeout_ms) {
  const bool was_blocking = blocking_;
  try {
    ShutdownSend();
    if (state_ == kSendShut) {
      SetBlocking(false);  // the drain must not wait beyond the time-out
      if (WaitReadable(timeout_ms)) {
        char discard[1024];
        while (Receive(discard, sizeof discard) > 0) {
        }
      }
    }
  } catch (...) {
    // The connection ends either way; what the peer did last is of no use.
  }
  // The next connection of this object starts in the mode it was in.
  blocking_ = was_blocking;
  // ShutdownSend may have closed the socket already, when receive_shut_ was set.
  if (IsValid()) Close();
}

CCString TCPSocket::ReceiveString(int count, bool allow_short) {
  CCString text;
  if (count <= 0) return text;
  // The buffer gets its full size first and is then cut: count 100 with 40 bytes accepted gives a
  // string of length 40.
  const int received = ReceiveN(text.GetBufferSetLength(count), count, allow_short);
  text.SetLength(received);
  return text;
}

int TCPSocket::ReceiveUpTo(char* buffer, int count) {
  int received = 0;
  while (received < count) {
    const int n = Receive(buffer + received, count - received);
    if (n <= 0) break;
    received += n;
  }
  return received;
}

int TCPSocket::ReceiveN(void* buffer, int count, bool allow_short) {
  const int received = ReceiveUpTo(static_cast<char*>(buffer), count);
  // With count 100 and a close after 40 bytes, allow_short returns 40 and otherwise the call
  // throws; a close before the first byte returns 0 either way.
  if (received == count || allow_short || received == 0) return received;
  throw SocketError::Exception::ConnectionClosedError(
      SocketError(0, 0, GetAddress()), "cc::TCPSocket::ReceiveN got unexpected close during block read");
}

// ---- TCPSocket::Seed ----

TCPSocket::Seed::Seed(int64_t descriptor, std::unique_ptr<ps::Address> peer)
    : Selector::Item(descriptor), peer_(std::move(peer)) {}

TCPSocket::Seed::Seed(Seed&& other) noexcept
    : Selector::Item(other.GetDescriptor()), peer_(std::move(other.peer_)) {
  other.Invalidate();
}

TCPSocket::Seed::~Seed() {
  if (IsValid()) Transport().Close(descriptor_);
}

CCString TCPSocket::Seed::GetPeerAddress(int* port) const {
  if (!peer_) return CCString();
  if (port) *port = peer_->Port();
  return DottedAddress(peer_->HostOrder());
}

}  // namespace cc
