#pragma once
// cc::TCPSocket: the unbuffered TCP operations on top of cc::Socket: block
// reads of an exact size, shutting down the sending side, the graceful close,
// listening and accepting. cc::TCPSocket::Seed carries an accepted
// connection until a socket adopts it.

#include <cstdint>
#include <memory>

#include "common/cc_string.h"
#include "net/socket/selector.h"
#include "net/socket/socket.h"

namespace cc {

class TCPSocket : public Socket {
 public:
  class Seed;

  TCPSocket() = default;
  // Takes over the accepted connection of the seed (state kConnected).
  explicit TCPSocket(Seed&& seed);
  ~TCPSocket() override;

  // Binds to the port on the address (any address when null) and listens.
  virtual TCPSocket& Listen(int port, const char* address);
  // Waits for the next connection on a listening socket.
  virtual Seed Accept();
  // Shuts the sending side down (state kSendShut); the peer sees the end of
  // the data. When the peer has closed too the socket is closed.
  virtual TCPSocket& ShutdownSend();
  // Shuts the sending side down, drains what the peer still sends for at
  // most `timeout_ms`, then closes. Never throws.
  virtual void CloseGracefully(uint32_t timeout_ms);
  // Names for the allow_short argument of ReceiveN and ReceiveString.
  static constexpr bool kAllowShort = true;
  static constexpr bool kWholeBlock = false;

  // A string of up to `count` bytes read with ReceiveN.
  virtual CCString ReceiveString(int count, bool allow_short);
  // Reads exactly `count` bytes and answers `count`. When the peer closes
  // first: with allow_short the bytes read so far; without, 0 when nothing
  // was read, else ConnectionClosedError "... got unexpected close during
  // block read".
  virtual int ReceiveN(void* buffer, int count, bool allow_short);

 protected:
  // The unbuffered block read: Receive until `count` bytes arrived; answers
  // the bytes read, fewer only when the peer closed.
  int ReceiveUpTo(char* buffer, int count);
};

// An accepted connection: its descriptor and the peer's address. A seed that
// no socket took over closes its descriptor.
class TCPSocket::Seed : public Selector::Item {
 public:
  Seed(int64_t descriptor, std::unique_ptr<platform::sockets::Address> peer);
  Seed(Seed&& other) noexcept;
  Seed& operator=(Seed&& other) = delete;
  ~Seed() override;

  const platform::sockets::Address* GetPeer() const { return peer_.get(); }
  // The peer's dotted address; the port (host order) to `port` when given.
  CCString GetPeerAddress(int* port) const;

 private:
  friend class TCPSocket;
  std::unique_ptr<platform::sockets::Address> peer_;
};

}  // namespace cc
