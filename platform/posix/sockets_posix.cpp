/*
 * Offers WinSock-style IPv4 stream socket calls on top of POSIX ones. Callers hold a socket as a
 * 64-bit integer, which is narrowed back to a descriptor before the system sees it. A failed
 * system call goes through the errno table to a WinSock code, which is kept per thread for
 * LastError, while the call itself answers -1, or false from Resolve. Success leaves the stored
 * code alone, so LastError means something only right after a failure. Transfers have their own
 * failure path, because EAGAIN can mean either a time-out or "would block".
 */
#include "platform/sockets.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/posix/monotonic_clock.h"
#include "platform/shared/dotted_quad.h"

namespace platform::sockets {
namespace {

// Per thread, as errno is, so a failure on one thread cannot replace the code another is about to
// read.
thread_local int last_error = 0;
// Only a tally: no other data is published through it, so relaxed ordering is enough.
std::atomic<uint64_t> resolver_calls{0};

struct ErrnoRow {
  int error;
  int code;
};

// errno values and the WinSock codes that stand for them. WinSock numbers
// its socket errors 10000 + the BSD value, which Linux numbers differently.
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
    {EINPROGRESS, 10036},
    {EALREADY, 10037},
    {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039},
    {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043},
    {ESOCKTNOSUPPORT, 10044},
    {EOPNOTSUPP, 10045},
    {EPFNOSUPPORT, 10046},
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
    {ESHUTDOWN, 10058},
    {ETOOMANYREFS, 10059},
    {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061},
    {ELOOP, 10062},
    {ENAMETOOLONG, 10063},
    {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065},
};

// Records a failure and answers -1.
int Fail(int code) {
  last_error = code;
  return -1;
}

// Must run before any other call that could change errno.
int FailErrno() { return Fail(CodeForErrno(errno)); }

// A blocking call whose SO_SNDTIMEO/SO_RCVTIMEO ran out fails with EAGAIN;
// WinSock reports that as a time-out, and so do we. On a non-blocking
// socket EAGAIN stays "would block".
int FailTransfer(int socket) {
  // Saved first, because the fcntl below may overwrite errno.
  const int error = errno;
  if (error == EAGAIN || error == EWOULDBLOCK) {
    const int flags = fcntl(socket, F_GETFL);
    // If the flags cannot be read, the failure falls through and is reported as "would block",
    // 10035.
    if (flags != -1 && (flags & O_NONBLOCK) == 0) return Fail(10060);
  }
  return Fail(CodeForErrno(error));
}

// Resolver results are a number space of their own, apart from errno; `error` is the errno left by
// the lookup and counts only for EAI_SYSTEM.
int CodeForResolverResult(int result, int error) {
  switch (result) {
    case EAI_NONAME:
      return 11001;  // WSAHOST_NOT_FOUND
    case EAI_AGAIN:
      return 11002;  // WSATRY_AGAIN
    case EAI_FAIL:
      return 11003;  // WSANO_RECOVERY
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
      return 11004;  // WSANO_DATA
    case EAI_MEMORY:
      return 10055;
    case EAI_FAMILY:
      return 10047;
    case EAI_SOCKTYPE:
      return 10044;
    case EAI_SERVICE:
      return 10109;  // WSATYPE_NOT_FOUND
    case EAI_BADFLAGS:
      return 10022;
    case EAI_SYSTEM:
      // EAI_SYSTEM says that the cause is in errno; should that be 0, a general failure is
      // reported, since code 0 would read as success.
      return error != 0 ? CodeForErrno(error) : 11003;
    default:
      return 11003;
  }
}

// Descriptors are ints, so the narrowing loses nothing for a value that OpenStream or Accept
// returned, and -1 stays -1.
int Fd(int64_t socket) { return static_cast<int>(socket); }

// Port and address are already in network order on both sides, so bytes are copied without
// swapping: port 8080 is 0x1F 0x90 in both forms.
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

// The socket options take a zero time as "no limit", so 0 and negative values both switch the
// time-out off. 1500 ms becomes 1 s and 500000 us; keeping tv_usec below a million is required by
// the kernel.
timeval ToTimeval(int milliseconds) {
  if (milliseconds < 0) milliseconds = 0;
  timeval value{};
  value.tv_sec = milliseconds / 1000;
  value.tv_usec = static_cast<suseconds_t>(milliseconds % 1000) * 1000;
  return value;
}

}  // namespace

// An errno without a row is returned unchanged, so callers can also meet plain errno values; 0
// stays 0. ECONNREFUSED, 111 on Linux, becomes 10061.
int CodeForErrno(int error) {
  for (const ErrnoRow& row : kErrnoCodes) {
    if (row.error == error) return row.code;
  }
  return error;
}

// POSIX sockets need no start-up, so this cannot fail; the wanted version is ignored and the same
// one is granted to everyone.
int StartUp(uint16_t /*wanted_version*/, uint16_t* granted_version) {
  if (granted_version) *granted_version = 0x0202;
  return 0;
}

void CleanUp() {}

int LastError() { return last_error; }

void SetLastError(int code) { last_error = code; }

uint64_t ResolverCallCountForTesting() { return resolver_calls.load(std::memory_order_relaxed); }

int64_t OpenStream() {
  // Close-on-exec is set as the socket is created; a separate fcntl would leave a gap in which
  // another thread's fork and exec could pass the descriptor on.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd == -1) return FailErrno();
  return fd;
}

int Close(int64_t socket) {
  // A close interrupted by a signal has still released the descriptor on
  // Linux; it must not be retried.
  if (close(Fd(socket)) != 0 && errno != EINTR) return FailErrno();
  return 0;
}

// Ends traffic both ways but keeps the descriptor open: a thread blocked on the socket wakes, and
// the number cannot be reused under it. Close is still needed afterwards.
int Abort(int64_t socket) {
  if (shutdown(Fd(socket), SHUT_RDWR) != 0) return FailErrno();
  return 0;
}

int SetNonBlocking(int64_t socket, bool on) {
  const int flags = fcntl(Fd(socket), F_GETFL);
  if (flags == -1) return FailErrno();
  // Starts from the current flags because F_SETFL replaces the whole set; the other status flags
  // must survive.
  const int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (wanted != flags && fcntl(Fd(socket), F_SETFL, wanted) == -1) return FailErrno();
  return 0;
}

int SetNoDelay(int64_t socket, bool on) {
  const int value = on ? 1 : 0;
  if (setsockopt(Fd(socket), IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) != 0) return FailErrno();
  return 0;
}

int SetReuseAddress(int64_t socket, bool on) {
  const int value = on ? 1 : 0;
  if (setsockopt(Fd(socket), SOL_SOCKET, SO_REUSEADDR, &value, sizeof value) != 0) return FailErrno();
  return 0;
}

int SetSendTimeout(int64_t socket, int milliseconds) {
  const timeval value = ToTimeval(milliseconds);
  if (setsockopt(Fd(socket), SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value) != 0) return FailErrno();
  return 0;
}

int SetReceiveTimeout(int64_t socket, int milliseconds) {
  const timeval value = ToTimeval(milliseconds);
  if (setsockopt(Fd(socket), SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) != 0) return FailErrno();
  return 0;
}

// On a non-blocking socket a connect still under way returns -1 with 10036; Wait for writing and
// then PendingError give its outcome.
int Connect(int64_t socket, const Address& peer) {
  const sockaddr_in native = ToNative(peer);
  if (connect(Fd(socket), reinterpret_cast<const sockaddr*>(&native), sizeof native) == 0) return 0;
  if (errno != EINTR) return FailErrno();
  // An interrupted blocking connect goes on in the background: wait for its
  // outcome instead of reporting the interruption.
  pollfd entry{Fd(socket), POLLOUT, 0};
  // No time limit here: the wait ends when the connect succeeds or fails, and further signals only
  // restart it.
  while (poll(&entry, 1, -1) == -1) {
    if (errno != EINTR) return FailErrno();
  }
  int error = 0;
  socklen_t length = sizeof error;
  // Poll tells only that the attempt is over; SO_ERROR tells whether it worked.
  if (getsockopt(Fd(socket), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return FailErrno();
  return error == 0 ? 0 : Fail(CodeForErrno(error));
}

int Bind(int64_t socket, const Address& local) {
  const sockaddr_in native = ToNative(local);
  if (bind(Fd(socket), reinterpret_cast<const sockaddr*>(&native), sizeof native) != 0) return FailErrno();
  return 0;
}

int Listen(int64_t socket, int backlog) {
  // A negative backlog asks for the system's maximum.
  if (listen(Fd(socket), backlog < 0 ? SOMAXCONN : backlog) != 0) return FailErrno();
  return 0;
}

// The new socket does not inherit O_NONBLOCK from the listener on Linux, so it starts out
// blocking. `peer` may be null.
int64_t Accept(int64_t socket, Address* peer) {
  sockaddr_in native{};
  socklen_t length = sizeof native;
  int fd;
  do {
    fd = accept4(Fd(socket), reinterpret_cast<sockaddr*>(&native), &length, SOCK_CLOEXEC);
  } while (fd == -1 && errno == EINTR);
  if (fd == -1) return FailErrno();
  if (peer) *peer = FromNative(native);
  return fd;
}

int Shutdown(int64_t socket, Direction direction) {
  const int how = direction == Direction::kReceive ? SHUT_RD
                  : direction == Direction::kSend  ? SHUT_WR
                                                   : SHUT_RDWR;
  if (shutdown(Fd(socket), how) != 0) return FailErrno();
  return 0;
}

// May send less than `length`; the caller continues from the returned count.
int64_t Send(int64_t socket, const void* data, size_t length) {
  ssize_t sent;
  do {
    // Without MSG_NOSIGNAL, sending on a broken connection would raise SIGPIPE and by default end
    // the process; with it the call fails with EPIPE, reported as 10054.
    sent = send(Fd(socket), data, length, MSG_NOSIGNAL);
  } while (sent == -1 && errno == EINTR);
  if (sent == -1) return FailTransfer(Fd(socket));
  return sent;
}

// Sends several pieces in one call. The result is a byte total that can end inside a piece: with
// pieces of 10 and 20 bytes, 15 means the first piece and 5 bytes of the second.
int64_t SendGather(int64_t socket, const Piece* pieces, int count) {
  if (count < 0) return Fail(10022);
  // The cap must come before the loop, as the array below holds IOV_MAX entries.
  if (count > IOV_MAX) count = IOV_MAX;  // the rest goes in the next call
  iovec vectors[IOV_MAX];
  for (int i = 0; i < count; ++i) {
    // iovec has no const form; sendmsg only reads through the pointer.
    vectors[i].iov_base = const_cast<void*>(pieces[i].data);
    vectors[i].iov_len = pieces[i].length;
  }
  msghdr message{};
  message.msg_iov = vectors;
  message.msg_iovlen = static_cast<size_t>(count);
  ssize_t sent;
  do {
    sent = sendmsg(Fd(socket), &message, MSG_NOSIGNAL);
  } while (sent == -1 && errno == EINTR);
  if (sent == -1) return FailTransfer(Fd(socket));
  return sent;
}

// For a non-zero `size`, 0 means that the peer has finished sending, not that nothing has arrived
// yet.
int64_t Receive(int64_t socket, void* buffer, size_t size) {
  ssize_t received;
  do {
    received = recv(Fd(socket), buffer, size, 0);
  } while (received == -1 && errno == EINTR);
  if (received == -1) return FailTransfer(Fd(socket));
  return received;
}

int BytesWaiting(int64_t socket, int* count) {
  int waiting = 0;
  if (ioctl(Fd(socket), FIONREAD, &waiting) != 0) return FailErrno();
  *count = waiting;
  return 0;
}

// The return value tells whether the query worked; the socket's own error goes to `code` and
// leaves LastError alone. Reading SO_ERROR also clears it, so a second call reports 0.
int PendingError(int64_t socket, int* code) {
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(Fd(socket), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return FailErrno();
  *code = error == 0 ? 0 : CodeForErrno(error);
  return 0;
}

// After a Bind to port 0 this is how to learn the port the system picked.
int LocalAddress(int64_t socket, Address* local) {
  sockaddr_in native{};
  socklen_t length = sizeof native;
  if (getsockname(Fd(socket), reinterpret_cast<sockaddr*>(&native), &length) != 0) return FailErrno();
  *local = FromNative(native);
  return 0;
}

// Answers 0 on time-out, -1 on failure, otherwise a set of readiness flags, which can include
// kException whichever direction was asked for.
int Wait(int64_t socket, bool for_writing, uint32_t milliseconds) {
  if (socket < 0) return Fail(10038);  // poll would just ignore it and wait
  // kNoLimit is among the waits longer than poll can take.
  static_assert(kNoLimit > static_cast<uint32_t>(INT_MAX));
  const bool unlimited = milliseconds > static_cast<uint32_t>(INT_MAX);
  // A fixed deadline keeps signals from stretching the wait: with 500 ms asked and a signal after
  // 200, the next poll gets 300.
  const int64_t deadline = MonotonicMilliseconds() + milliseconds;
  pollfd entry{Fd(socket), static_cast<short>(for_writing ? POLLOUT : POLLIN), 0};
  for (;;) {
    int timeout = -1;
    if (!unlimited) {
      const int64_t left = deadline - MonotonicMilliseconds();
      // Past the deadline poll still runs once with 0, so a socket that is ready by then is
      // reported.
      timeout = left > 0 ? static_cast<int>(left) : 0;
    }
    entry.revents = 0;
    const int result = poll(&entry, 1, timeout);
    if (result == 0) return 0;
    if (result > 0) break;
    if (errno != EINTR) return FailErrno();
  }
  // Poll counts a descriptor that is not open as a result, not as a failure, so it has to be
  // turned into an error here.
  if (entry.revents & POLLNVAL) return Fail(10038);  // WSAENOTSOCK
  int flags = 0;
  if (entry.revents & POLLERR) flags |= kException;
  if (entry.revents & POLLIN) flags |= kReadable;
  if (entry.revents & POLLOUT) flags |= kWritable;
  // A connection closed both ways reads the end of data and fails its next
  // send: it counts as ready either way, so the caller meets the outcome.
  if (entry.revents & POLLHUP) flags |= kReadable | kWritable;
  return flags;
}

bool ParseDotted(const char* text, uint32_t* host_order_address) {
  return ParseDottedQuad(text, host_order_address);
}

// Blocks for as long as the lookup takes. `address` is written only on success, with the first
// IPv4 result.
bool Resolve(const char* host, uint16_t port, Address* address) {
  char service[8];
  (void)std::snprintf(service, sizeof service, "%u", static_cast<unsigned>(port));  // a port has 5 digits
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* results = nullptr;
  resolver_calls.fetch_add(1, std::memory_order_relaxed);
  // Cleared so that an errno left by earlier work is not taken for the cause of an EAI_SYSTEM
  // failure.
  errno = 0;
  const int result = getaddrinfo(host ? host : "", service, &hints, &results);
  if (result != 0) {
    Fail(CodeForResolverResult(result, errno));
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
  // Runs after the copy above, since the entries belong to this list.
  freeaddrinfo(results);
  if (!found) Fail(11004);  // WSANO_DATA: the name has no IPv4 address
  return found;
}

void FormatDotted(uint32_t host_order_address, char* text) { FormatDottedQuad(host_order_address, text); }

}  // namespace platform::sockets
