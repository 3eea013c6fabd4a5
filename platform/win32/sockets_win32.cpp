#include "platform/sockets.h"

#include <winsock2.h>  // before <windows.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/shared/dotted_quad.h"

namespace platform::sockets {
namespace {

std::atomic<uint64_t> resolver_calls{0};

struct ErrnoRow {
  int error;
  int code;
};

// The C runtime's errno values and the WinSock codes that stand for them.
// The runtime numbers its socket errors on its own (ECONNREFUSED is 107),
// not as WinSock's 10000 + the BSD value, so they are matched by name; a
// few BSD names it does not define at all.
constexpr ErrnoRow kErrnoCodes[] = {
    {EINTR, 10004},
    // A descriptor that is not open is "not a socket", as WinSock says of a
    // handle that is not one.
    {EBADF, 10038},
    {EACCES, 10013},
    {EPERM, 10013},
    {EFAULT, 10014},
    {EINVAL, 10022},
    {EMFILE, 10024},
    {ENFILE, 10024},
    {EWOULDBLOCK, 10035},
    {EAGAIN, 10035},  // a number of its own here
    {EINPROGRESS, 10036},
    {EALREADY, 10037},
    {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039},
    {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043},
#ifdef ESOCKTNOSUPPORT
    {ESOCKTNOSUPPORT, 10044},
#endif
    {EOPNOTSUPP, 10045},
#ifdef EPFNOSUPPORT
    {EPFNOSUPPORT, 10046},
#endif
    {EAFNOSUPPORT, 10047},
    {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},
    {ENETUNREACH, 10051},
    {ENETRESET, 10052},
    {ECONNABORTED, 10053},
    {ECONNRESET, 10054},
    // A send after the connection was reset or shut down: the peer is gone.
    {EPIPE, 10054},
    {ENOBUFS, 10055},
    {ENOMEM, 10055},
    {EISCONN, 10056},
    {ENOTCONN, 10057},
#ifdef ESHUTDOWN
    {ESHUTDOWN, 10058},
#endif
#ifdef ETOOMANYREFS
    {ETOOMANYREFS, 10059},
#endif
    {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061},
    {ELOOP, 10062},
    {ENAMETOOLONG, 10063},
#ifdef EHOSTDOWN
    {EHOSTDOWN, 10064},
#endif
    {EHOSTUNREACH, 10065},
};

// Gather sends take at most this many pieces per call; the rest goes in the
// next one, as with a short send.
constexpr int kMaxPieces = 1024;

// Records a failure and answers -1.
int Fail(int code) {
  WSASetLastError(code);
  return -1;
}

// WinSock has already set the thread's last error: answer -1.
int Failed() { return -1; }

// A receive that fails because this side ended it (Abort's cancellation of
// a waiting call, or a receive after the receive side was shut down) reads
// as the end of data, as a shut-down receive does on other systems.
int64_t ReceiveFailed() {
  const int code = WSAGetLastError();
  if (code == WSA_OPERATION_ABORTED || code == WSAEINTR || code == WSAESHUTDOWN) return 0;
  return Failed();
}

// select marks a reset connection as readable and keeps no pending error
// for SO_ERROR; Wait finds the reset by peeking and keeps it here, for this
// thread's next PendingError query on the same socket.
struct SeenError {
  int64_t socket = -1;
  int code = 0;
};
thread_local SeenError seen_error;

bool IsConnectionFailure(int code) {
  return code == WSAECONNRESET || code == WSAECONNABORTED || code == WSAENETRESET || code == WSAENETDOWN;
}

SOCKET Handle(int64_t socket) { return static_cast<SOCKET>(socket); }

sockaddr_in ToNative(const Address& address) {
  sockaddr_in native{};
  native.sin_family = AF_INET;
  std::memcpy(&native.sin_port, address.port, 2);     // network order
  std::memcpy(&native.sin_addr, address.address, 4);  // network order
  return native;
}

Address FromNative(const sockaddr_in& native) {
  Address address;
  std::memcpy(address.port, &native.sin_port, 2);
  std::memcpy(address.address, &native.sin_addr, 4);
  return address;
}

int SetIntOption(int64_t socket, int level, int name, int value) {
  if (setsockopt(Handle(socket), level, name, reinterpret_cast<const char*>(&value), sizeof value) != 0)
    return Failed();
  return 0;
}

// The time-outs are a DWORD of milliseconds on Windows.
int SetTimeout(int64_t socket, int name, int milliseconds) {
  const DWORD value = milliseconds > 0 ? static_cast<DWORD>(milliseconds) : 0;
  if (setsockopt(Handle(socket), SOL_SOCKET, name, reinterpret_cast<const char*>(&value), sizeof value) != 0)
    return Failed();
  return 0;
}

// Sockets must not leak into the programs this one starts (the relaunched
// copy among them).
void KeepFromChildren(SOCKET socket) {
  (void)SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
}

}  // namespace

int CodeForErrno(int error) {
  for (const ErrnoRow& row : kErrnoCodes) {
    if (row.error == error) return row.code;
  }
  return error;
}

int StartUp(uint16_t wanted_version, uint16_t* granted_version) {
  WSADATA data{};
  const int result = WSAStartup(wanted_version, &data);
  if (result != 0) return result;
  if (granted_version) *granted_version = data.wVersion;
  return 0;
}

void CleanUp() { (void)WSACleanup(); }

int LastError() { return WSAGetLastError(); }

void SetLastError(int code) { WSASetLastError(code); }

uint64_t ResolverCallCountForTesting() { return resolver_calls.load(std::memory_order_relaxed); }

int64_t OpenStream() {
  // Overlapped like socket()'s own sockets: the send and receive time-outs
  // take effect only on those. Blocking calls work on them as on any other.
  constexpr DWORD kFlags = WSA_FLAG_OVERLAPPED;
  SOCKET socket =
      WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, kFlags | WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET && WSAGetLastError() == WSAEINVAL) {
    // Windows 7 before its SP1 update does not know the flag.
    socket = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, kFlags);
    if (socket != INVALID_SOCKET) KeepFromChildren(socket);
  }
  if (socket == INVALID_SOCKET) return Failed();
  return static_cast<int64_t>(socket);
}

int Close(int64_t socket) {
  if (closesocket(Handle(socket)) != 0) return Failed();
  return 0;
}

int Abort(int64_t socket) {
  if (shutdown(Handle(socket), SD_BOTH) != 0) return Failed();
  // A shutdown does not end a receive that is already waiting; cancelling
  // the socket's pending I/O does, in every thread (it then fails with
  // 995, the operation aborted). Nothing pending is no failure.
  (void)CancelIoEx(reinterpret_cast<HANDLE>(Handle(socket)), nullptr);
  return 0;
}

int SetNonBlocking(int64_t socket, bool on) {
  u_long mode = on ? 1 : 0;
  if (ioctlsocket(Handle(socket), FIONBIO, &mode) != 0) return Failed();
  return 0;
}

int SetNoDelay(int64_t socket, bool on) { return SetIntOption(socket, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0); }

// Binding again over connections that linger after a close needs no option
// on Windows; its SO_REUSEADDR would instead let a second socket take a port
// that is in use. The exclusive use keeps the port this socket's alone, so a
// second bind fails with 10048, as elsewhere.
int SetReuseAddress(int64_t socket, bool on) {
  return SetIntOption(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, on ? 1 : 0);
}

int SetSendTimeout(int64_t socket, int milliseconds) { return SetTimeout(socket, SO_SNDTIMEO, milliseconds); }

int SetReceiveTimeout(int64_t socket, int milliseconds) {
  return SetTimeout(socket, SO_RCVTIMEO, milliseconds);
}

int Connect(int64_t socket, const Address& peer) {
  const sockaddr_in native = ToNative(peer);
  if (connect(Handle(socket), reinterpret_cast<const sockaddr*>(&native), sizeof native) != 0)
    return Failed();
  return 0;
}

int Bind(int64_t socket, const Address& local) {
  const sockaddr_in native = ToNative(local);
  if (bind(Handle(socket), reinterpret_cast<const sockaddr*>(&native), sizeof native) != 0) return Failed();
  return 0;
}

int Listen(int64_t socket, int backlog) {
  if (listen(Handle(socket), backlog < 0 ? SOMAXCONN : backlog) != 0) return Failed();
  return 0;
}

int64_t Accept(int64_t socket, Address* peer) {
  sockaddr_in native{};
  int length = sizeof native;
  const SOCKET accepted = accept(Handle(socket), reinterpret_cast<sockaddr*>(&native), &length);
  if (accepted == INVALID_SOCKET) return Failed();
  KeepFromChildren(accepted);
  if (peer) *peer = FromNative(native);
  return static_cast<int64_t>(accepted);
}

int Shutdown(int64_t socket, Direction direction) {
  const int how = direction == Direction::kReceive ? SD_RECEIVE
                  : direction == Direction::kSend  ? SD_SEND
                                                   : SD_BOTH;
  if (shutdown(Handle(socket), how) != 0) return Failed();
  return 0;
}

// No SIGPIPE on Windows: a send to a peer that has gone just fails.
int64_t Send(int64_t socket, const void* data, size_t length) {
  const int part = length > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
  const int sent = send(Handle(socket), static_cast<const char*>(data), part, 0);
  if (sent == SOCKET_ERROR) return Failed();
  return sent;
}

namespace {

// The WSABUF list of a gather send or a scatter receive: at most
// kMaxPieces parts, ending at one longer than a WSABUF holds (the call is
// then short, as a send or receive may be).
template <class Part>
std::vector<WSABUF> Buffers(const Part* parts, int count) {
  if (count > kMaxPieces) count = kMaxPieces;
  std::vector<WSABUF> buffers;
  buffers.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const bool too_long = parts[i].length > ULONG_MAX;
    WSABUF buffer;
    buffer.len = too_long ? ULONG_MAX : static_cast<ULONG>(parts[i].length);
    buffer.buf = static_cast<char*>(const_cast<void*>(static_cast<const void*>(parts[i].data)));
    buffers.push_back(buffer);
    if (too_long) break;
  }
  return buffers;
}

}  // namespace

int64_t SendGather(int64_t socket, const Piece* pieces, int count) {
  if (count < 0) return Fail(WSAEINVAL);
  std::vector<WSABUF> buffers = Buffers(pieces, count);
  if (buffers.empty()) return 0;  // WSASend takes no empty list
  DWORD sent = 0;
  if (WSASend(Handle(socket), buffers.data(), static_cast<DWORD>(buffers.size()), &sent, 0, nullptr,
              nullptr) != 0)
    return Failed();
  return sent;
}

int64_t Receive(int64_t socket, void* buffer, size_t size) {
  const int part = size > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
  const int received = recv(Handle(socket), static_cast<char*>(buffer), part, 0);
  if (received == SOCKET_ERROR) return ReceiveFailed();
  return received;
}

int64_t ReceiveScatter(int64_t socket, const Space* spaces, int count) {
  if (count < 0) return Fail(WSAEINVAL);
  std::vector<WSABUF> buffers = Buffers(spaces, count);
  if (buffers.empty()) return 0;
  DWORD received = 0;
  DWORD flags = 0;
  if (WSARecv(Handle(socket), buffers.data(), static_cast<DWORD>(buffers.size()), &received, &flags, nullptr,
              nullptr) != 0)
    return ReceiveFailed();
  return received;
}

int BytesWaiting(int64_t socket, int* count) {
  u_long waiting = 0;
  if (ioctlsocket(Handle(socket), FIONREAD, &waiting) != 0) return Failed();
  *count = waiting > static_cast<u_long>(INT_MAX) ? INT_MAX : static_cast<int>(waiting);
  return 0;
}

int PendingError(int64_t socket, int* code) {
  if (seen_error.socket == socket && seen_error.code != 0) {
    *code = seen_error.code;
    seen_error = SeenError{};
    return 0;
  }
  int error = 0;
  int length = sizeof error;
  if (getsockopt(Handle(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0)
    return Failed();
  *code = error;  // already a WinSock code
  return 0;
}

int LocalAddress(int64_t socket, Address* local) {
  sockaddr_in native{};
  int length = sizeof native;
  if (getsockname(Handle(socket), reinterpret_cast<sockaddr*>(&native), &length) != 0) return Failed();
  *local = FromNative(native);
  return 0;
}

// select with the one socket: its sets are lists of sockets, so no socket
// value is out of reach, and its exception set reports a connect that
// failed (WSAPoll does not, on the Windows releases before 10 2004).
int Wait(int64_t socket, bool for_writing, uint32_t milliseconds) {
  if (socket < 0) return Fail(WSAENOTSOCK);
  fd_set ready;
  fd_set failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(Handle(socket), &ready);
  FD_SET(Handle(socket), &failed);
  timeval limit{};
  limit.tv_sec = static_cast<long>(milliseconds / 1000);
  limit.tv_usec = static_cast<long>(milliseconds % 1000) * 1000;
  const int result = select(0, for_writing ? nullptr : &ready, for_writing ? &ready : nullptr, &failed,
                            milliseconds == kNoLimit ? nullptr : &limit);
  if (result == SOCKET_ERROR) return Failed();
  if (result == 0) return 0;
  int flags = 0;
  if (FD_ISSET(Handle(socket), &failed)) flags |= kException;
  if (FD_ISSET(Handle(socket), &ready)) flags |= for_writing ? kWritable : kReadable;
  if ((flags & kReadable) != 0) {
    // Readable may mean reset: a peek takes nothing and does not block here.
    char byte;
    if (recv(Handle(socket), &byte, 1, MSG_PEEK) == SOCKET_ERROR && IsConnectionFailure(WSAGetLastError())) {
      seen_error = SeenError{socket, WSAGetLastError()};
      flags |= kException;
    }
  }
  return flags;
}

bool ParseDotted(const char* text, uint32_t* host_order_address) {
  return ParseDottedQuad(text, host_order_address);
}

bool Resolve(const char* host, uint16_t port, Address* address) {
  char service[8];
  (void)std::snprintf(service, sizeof service, "%u", static_cast<unsigned>(port));  // a port has 5 digits
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* results = nullptr;
  resolver_calls.fetch_add(1, std::memory_order_relaxed);
  // The resolver answers WinSock codes itself (11001 no such name, 11002
  // try again, ...).
  const int result = getaddrinfo(host ? host : "", service, &hints, &results);
  if (result != 0) {
    Fail(result);
    return false;
  }
  bool found = false;
  for (const addrinfo* entry = results; entry; entry = entry->ai_next) {
    if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
      sockaddr_in native{};
      std::memcpy(&native, entry->ai_addr, sizeof native);
      *address = FromNative(native);
      found = true;
      break;
    }
  }
  freeaddrinfo(results);
  if (!found) Fail(WSANO_DATA);  // the name has no IPv4 address
  return found;
}

void FormatDotted(uint32_t host_order_address, char* text) { FormatDottedQuad(host_order_address, text); }

}  // namespace platform::sockets
