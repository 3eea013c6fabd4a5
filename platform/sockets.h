#pragma once
// IPv4 stream sockets in the vocabulary of the socket error tables: every
// failing call answers -1 (or false) and leaves a WinSock error code
// (10061 refused, 10060 timed out, 10035 would block, 11001 host not found,
// ...) as the calling thread's last socket error, which the caller fetches
// with LastError(). Descriptors are signed 64-bit values, -1 for none.
//
// Sends never raise a signal when the peer has gone; sockets are not
// inherited by programs this process starts.
//
// The free functions below are the operating system's sockets. The socket
// classes reach them through the current SocketTransport, a replaceable
// service like the clock, so that tests can put a scripted in-memory
// transport in their place:
//
//   platform::CurrentTransport().Receive(descriptor, buffer, size);
//
//   ScriptedTransport transport(...);                      // in a test
//   platform::ScopedOverride<platform::SocketTransport> use(transport);
//
// Test peers that must stay real (listeners on 127.0.0.1) call the free
// functions directly.

#include <cstddef>
#include <cstdint>

#include "platform/service.h"

namespace platform::sockets {

constexpr int64_t kNoSocket = -1;

// A 16-byte IPv4 socket address: family, port and address in network byte
// order, eight zero bytes.
struct Address {
  uint16_t family = 2;  // AF_INET
  uint8_t port[2] = {0, 0};
  uint8_t address[4] = {0, 0, 0, 0};
  uint8_t zero[8] = {0, 0, 0, 0, 0, 0, 0, 0};

  // Host byte order in and out (first octet in the top byte).
  static Address Make(uint32_t host_order_address, uint16_t port) {
    Address a;
    a.SetPort(port);
    a.SetHostOrder(host_order_address);
    return a;
  }
  uint16_t Port() const { return static_cast<uint16_t>(port[0] << 8 | port[1]); }
  void SetPort(uint16_t value) {
    port[0] = static_cast<uint8_t>(value >> 8);
    port[1] = static_cast<uint8_t>(value);
  }
  uint32_t HostOrder() const {
    return static_cast<uint32_t>(address[0]) << 24 | static_cast<uint32_t>(address[1]) << 16 |
           static_cast<uint32_t>(address[2]) << 8 | address[3];
  }
  void SetHostOrder(uint32_t value) {
    for (int i = 0; i < 4; ++i) address[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
  }
};
static_assert(sizeof(Address) == 16);

// One piece of a gather send.
struct Piece {
  const void* data;
  size_t length;
};

enum class Direction { kReceive, kSend, kBoth };

// Names for the boolean arguments: Wait's for_writing, the options' on.
constexpr bool kForWriting = true;
constexpr bool kForReading = false;
constexpr bool kOn = true;
constexpr bool kOff = false;

// Readiness flags answered by Wait.
constexpr int kReadable = 1;
constexpr int kWritable = 2;
constexpr int kException = 4;  // an error is pending on the socket

// Wait and FIONREAD-like queries take this for "no limit".
constexpr uint32_t kNoLimit = 0xFFFFFFFFu;

// Start-up and clean-up of the socket service. On POSIX they always succeed
// and do nothing else; `granted_version` receives 0x0202.
// On Windows they are WSAStartup (the version granted) and WSACleanup.
int StartUp(uint16_t wanted_version, uint16_t* granted_version);
void CleanUp();

// The calling thread's last socket error (0 = none).
int LastError();
void SetLastError(int code);

// A new IPv4 stream socket (close-on-exec), or kNoSocket.
int64_t OpenStream();
int Close(int64_t socket);
// Ends both directions at once without releasing the descriptor, so that a
// call blocked on the socket in another thread returns.
int Abort(int64_t socket);
int SetNonBlocking(int64_t socket, bool on);
int SetNoDelay(int64_t socket, bool on);
int SetReuseAddress(int64_t socket, bool on);
// Time-outs of blocking sends and receives in milliseconds (0 = none). A
// blocking send or receive whose time-out runs out fails with 10060.
int SetSendTimeout(int64_t socket, int milliseconds);
int SetReceiveTimeout(int64_t socket, int milliseconds);

int Connect(int64_t socket, const Address& peer);
int Bind(int64_t socket, const Address& local);
// A backlog of -1 asks for the system's largest.
int Listen(int64_t socket, int backlog);
// The accepted descriptor (close-on-exec) and the peer's address.
int64_t Accept(int64_t socket, Address* peer);
int Shutdown(int64_t socket, Direction direction);

// Bytes sent or received, -1 on failure; Receive answers 0 when the peer has
// closed its side.
int64_t Send(int64_t socket, const void* data, size_t length);
int64_t SendGather(int64_t socket, const Piece* pieces, int count);
int64_t Receive(int64_t socket, void* buffer, size_t size);

// The number of bytes waiting to be received.
int BytesWaiting(int64_t socket, int* count);
// The socket's pending error as a WinSock code (0 = none); the pending error
// is cleared by the query.
int PendingError(int64_t socket, int* code);
int LocalAddress(int64_t socket, Address* local);

// Waits until the socket is readable (or writable) or has an error pending,
// at most `milliseconds` (kNoLimit: no limit). Answers the readiness flags
// (0 when the time ran out), -1 on failure.
int Wait(int64_t socket, bool for_writing, uint32_t milliseconds);

// The strict dotted quad of platform/shared/dotted_quad.h (no short,
// octal or hexadecimal forms of inet_addr) in host byte order, false when
// the text is not one (no resolver is asked).
bool ParseDotted(const char* text, uint32_t* host_order_address);
// Resolves a host name to its first IPv4 address for a stream socket; false
// with the resolver's result as the last error (11001 no such name, 11002
// try again, ...).
bool Resolve(const char* host, uint16_t port, Address* address);
// How often Resolve has asked the system's resolver in this process; for
// the tests that check a dotted address never reaches it.
uint64_t ResolverCallCountForTesting();
// inet_ntoa: "a.b.c.d", first octet first, into at least 16 bytes.
void FormatDotted(uint32_t host_order_address, char* text);

// The WinSock code for a C runtime errno value (10000 + the BSD number for
// the socket errors, an unknown errno value unchanged).
int CodeForErrno(int error);

}  // namespace platform::sockets

namespace platform {

// The descriptor-level calls of the socket classes, with the meanings and
// the last-error convention of the free functions of the same names.
class SocketTransport {
 public:
  virtual ~SocketTransport() = default;
  virtual int64_t OpenStream() = 0;
  virtual int Close(int64_t socket) = 0;
  virtual int Abort(int64_t socket) = 0;
  virtual int SetNonBlocking(int64_t socket, bool on) = 0;
  virtual int SetNoDelay(int64_t socket, bool on) = 0;
  virtual int SetReuseAddress(int64_t socket, bool on) = 0;
  virtual int SetSendTimeout(int64_t socket, int milliseconds) = 0;
  virtual int SetReceiveTimeout(int64_t socket, int milliseconds) = 0;
  virtual int Connect(int64_t socket, const sockets::Address& peer) = 0;
  virtual int Bind(int64_t socket, const sockets::Address& local) = 0;
  virtual int Listen(int64_t socket, int backlog) = 0;
  virtual int64_t Accept(int64_t socket, sockets::Address* peer) = 0;
  virtual int Shutdown(int64_t socket, sockets::Direction direction) = 0;
  virtual int64_t Send(int64_t socket, const void* data, size_t length) = 0;
  virtual int64_t SendGather(int64_t socket, const sockets::Piece* pieces, int count) = 0;
  virtual int64_t Receive(int64_t socket, void* buffer, size_t size) = 0;
  virtual int BytesWaiting(int64_t socket, int* count) = 0;
  virtual int PendingError(int64_t socket, int* code) = 0;
  virtual int LocalAddress(int64_t socket, sockets::Address* local) = 0;
  virtual int Wait(int64_t socket, bool for_writing, uint32_t milliseconds) = 0;
  virtual bool Resolve(const char* host, uint16_t port, sockets::Address* address) = 0;
};

// The default is the operating system's sockets.
template <>
SocketTransport& Service<SocketTransport>::Default();

inline SocketTransport& CurrentTransport() { return Service<SocketTransport>::Get(); }

}  // namespace platform
