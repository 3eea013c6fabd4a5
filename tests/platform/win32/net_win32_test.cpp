// The WinSock side of the platform sockets, against real sockets on
// 127.0.0.1: connecting, sending and receiving, the WinSock codes of the
// failures, the readiness wait, aborting a blocked receive, the resolver.

#include "platform/sockets.h"

#include <winsock2.h>  // before <windows.h>

#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <utility>

#include "tests/support/refusing_port.h"

namespace {

namespace ps = platform::sockets;
using namespace std::chrono_literals;

constexpr uint32_t kLoopback = 0x7F000001;

// WinSock started for the test's lifetime.
class WinSockTest : public ::testing::Test {
 protected:
  WinSockTest() {
    uint16_t granted = 0;
    EXPECT_EQ(ps::StartUp(0x0202, &granted), 0);
    EXPECT_EQ(granted, 0x0202);
  }
  ~WinSockTest() override { ps::CleanUp(); }
};

// A socket closed at the end of its scope.
class Socket {
 public:
  explicit Socket(int64_t descriptor = ps::OpenStream()) : descriptor_(descriptor) {}
  ~Socket() {
    if (descriptor_ != ps::kNoSocket) ps::Close(descriptor_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int64_t get() const { return descriptor_; }

 private:
  int64_t descriptor_;
};

// A listener on 127.0.0.1 at a port of the system's choosing.
class Listener {
 public:
  Listener() {
    EXPECT_EQ(ps::Bind(socket_.get(), ps::Address::Make(kLoopback, 0)), 0) << ps::LastError();
    EXPECT_EQ(ps::Listen(socket_.get(), -1), 0) << ps::LastError();
    ps::Address local;
    EXPECT_EQ(ps::LocalAddress(socket_.get(), &local), 0);
    port_ = local.Port();
  }
  uint16_t port() const { return port_; }
  ps::Address address() const { return ps::Address::Make(kLoopback, port_); }
  int64_t Accept() {
    ps::Address peer;
    const int64_t accepted = ps::Accept(socket_.get(), &peer);
    EXPECT_NE(accepted, ps::kNoSocket) << ps::LastError();
    EXPECT_EQ(peer.HostOrder(), kLoopback);
    return accepted;
  }

 private:
  Socket socket_;
  uint16_t port_ = 0;
};

// Receives exactly `size` bytes (fewer when the peer closes first).
std::string ReceiveExactly(int64_t socket, size_t size) {
  std::string got;
  char buffer[256];
  while (got.size() < size) {
    const int64_t n = ps::Receive(socket, buffer, std::min(sizeof buffer, size - got.size()));
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

TEST_F(WinSockTest, TheLastErrorIsTheThreadsWinSockError) {
  ps::SetLastError(10061);
  EXPECT_EQ(WSAGetLastError(), 10061);
  WSASetLastError(10060);
  EXPECT_EQ(ps::LastError(), 10060);
  ps::SetLastError(0);
  EXPECT_EQ(ps::LastError(), 0);
}

TEST_F(WinSockTest, ConnectsSendsGathersAndReceives) {
  Listener listener;
  Socket client;
  ASSERT_NE(client.get(), ps::kNoSocket);
  EXPECT_EQ(ps::SetNoDelay(client.get(), ps::kOn), 0);
  ASSERT_EQ(ps::Connect(client.get(), listener.address()), 0) << ps::LastError();
  Socket server(listener.Accept());
  ps::Address local;
  ASSERT_EQ(ps::LocalAddress(client.get(), &local), 0);
  EXPECT_EQ(local.HostOrder(), kLoopback);
  EXPECT_NE(local.Port(), listener.port());

  EXPECT_EQ(ps::Send(client.get(), "hello", 5), 5);
  EXPECT_EQ(ReceiveExactly(server.get(), 5), "hello");

  const ps::Piece pieces[] = {{"GET / HTTP/1.1\r\n", 16}, {"", 0}, {"Host: h\r\n", 9}, {"\r\n", 2}};
  EXPECT_EQ(ps::SendGather(client.get(), pieces, 0), 0);
  EXPECT_EQ(ps::SendGather(client.get(), pieces, 4), 27);
  EXPECT_EQ(ReceiveExactly(server.get(), 27), "GET / HTTP/1.1\r\nHost: h\r\n\r\n");

  // What has arrived and is not read yet.
  EXPECT_EQ(ps::Send(server.get(), "0123456789", 10), 10);
  EXPECT_EQ(ps::Wait(client.get(), ps::kForReading, 5000), ps::kReadable);
  int waiting = 0;
  for (auto deadline = std::chrono::steady_clock::now() + 5s;
       waiting < 10 && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(1ms))
    ASSERT_EQ(ps::BytesWaiting(client.get(), &waiting), 0);
  EXPECT_EQ(waiting, 10);
  EXPECT_EQ(ReceiveExactly(client.get(), 10), "0123456789");

  // The peer's end of data: readable, and a receive of 0.
  ASSERT_EQ(ps::Shutdown(server.get(), ps::Direction::kSend), 0);
  EXPECT_EQ(ps::Wait(client.get(), ps::kForReading, 5000), ps::kReadable);
  char byte;
  EXPECT_EQ(ps::Receive(client.get(), &byte, 1), 0);
}

// Sockets stay out of the programs this one starts.
TEST_F(WinSockTest, SocketsAreNotInherited) {
  Listener listener;
  Socket client;
  ASSERT_EQ(ps::Connect(client.get(), listener.address()), 0);
  Socket server(listener.Accept());
  for (int64_t socket : {client.get(), server.get()}) {
    DWORD flags = 0;
    ASSERT_TRUE(GetHandleInformation(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(socket)), &flags));
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u) << socket;
  }
}

TEST_F(WinSockTest, ARefusedConnectIs10061) {
  testing_support::RefusingPort refusing;
  Socket client;
  EXPECT_EQ(ps::Connect(client.get(), ps::Address::Make(kLoopback, static_cast<uint16_t>(refusing.port()))),
            -1);
  EXPECT_EQ(ps::LastError(), 10061);
}

TEST_F(WinSockTest, AReceiveTimeOutIs10060) {
  Listener listener;
  Socket client;
  ASSERT_EQ(ps::Connect(client.get(), listener.address()), 0);
  Socket server(listener.Accept());  // silent
  ASSERT_EQ(ps::SetReceiveTimeout(client.get(), 200), 0);
  ASSERT_EQ(ps::SetSendTimeout(client.get(), 200), 0);
  const auto start = std::chrono::steady_clock::now();
  char buffer[4];
  EXPECT_EQ(ps::Receive(client.get(), buffer, sizeof buffer), -1);
  EXPECT_EQ(ps::LastError(), 10060);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
}

// A non-blocking connect: "would block" at once, then the wait tells how it
// ended: writable when accepted, an exception with the pending 10061 when
// refused.
TEST_F(WinSockTest, WaitTellsHowAConnectEnded) {
  Listener listener;
  testing_support::RefusingPort refusing;
  struct Row {
    const char* name;
    ps::Address peer;
    int flags;
    int pending;
  } rows[] = {
      {"accepted", listener.address(), ps::kWritable, 0},
      {"refused", ps::Address::Make(kLoopback, static_cast<uint16_t>(refusing.port())), ps::kException,
       10061},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Socket client;
    ASSERT_EQ(ps::SetNonBlocking(client.get(), ps::kOn), 0);
    ASSERT_EQ(ps::Connect(client.get(), row.peer), -1);
    EXPECT_EQ(ps::LastError(), 10035);
    const int flags = ps::Wait(client.get(), ps::kForWriting, 10000);
    EXPECT_EQ(flags & (ps::kWritable | ps::kException), row.flags);
    int pending = -1;
    ASSERT_EQ(ps::PendingError(client.get(), &pending), 0);
    EXPECT_EQ(pending, row.pending);
  }
  Socket accepted(listener.Accept());

  // Nothing to read: the wait runs out and answers 0.
  Socket idle;
  ASSERT_EQ(ps::Connect(idle.get(), listener.address()), 0);
  Socket idle_server(listener.Accept());
  EXPECT_EQ(ps::Wait(idle.get(), ps::kForReading, 50), 0);
  EXPECT_EQ(ps::Wait(ps::kNoSocket, ps::kForReading, 50), -1);
  EXPECT_EQ(ps::LastError(), 10038);
}

TEST_F(WinSockTest, AbortEndsAReceiveBlockedInAnotherThread) {
  Listener listener;
  Socket client;
  ASSERT_EQ(ps::Connect(client.get(), listener.address()), 0);
  Socket server(listener.Accept());
  auto receive = std::async(std::launch::async, [&] {
    char buffer[16];
    const int64_t result = ps::Receive(client.get(), buffer, sizeof buffer);
    return std::make_pair(result, result < 0 ? ps::LastError() : 0);
  });
  // The receive is given a moment to block; an abort before it would end
  // it just the same.
  EXPECT_EQ(receive.wait_for(100ms), std::future_status::timeout);
  ASSERT_EQ(ps::Abort(client.get()), 0);
  ASSERT_EQ(receive.wait_for(10s), std::future_status::ready) << "the receive is still blocked";
  // The cancelled receive (995 or 10004 from the system) reads as the end
  // of data, and so does every receive after it.
  const auto [result, code] = receive.get();
  EXPECT_EQ(result, 0) << code;
  char buffer[4];
  EXPECT_EQ(ps::Receive(client.get(), buffer, sizeof buffer), 0) << ps::LastError();
  const ps::Space spaces[] = {{buffer, 2}, {buffer + 2, 2}};
  EXPECT_EQ(ps::ReceiveScatter(client.get(), spaces, 2), 0) << ps::LastError();
}

TEST_F(WinSockTest, ResolvesNamesWithTheResolversCodes) {
  const uint64_t before = ps::ResolverCallCountForTesting();
  ps::Address address;
  ASSERT_TRUE(ps::Resolve("localhost", 8642, &address)) << ps::LastError();
  EXPECT_EQ(address.HostOrder() >> 24, 127u);
  EXPECT_EQ(address.Port(), 8642);
  EXPECT_FALSE(ps::Resolve("no-such-host.invalid", 80, &address));
  EXPECT_EQ(ps::LastError(), 11001);
  EXPECT_EQ(ps::ResolverCallCountForTesting(), before + 2);
}

// The strict parse itself is shared (tests/platform/dotted_quad_test.cpp);
// this side answers it as it is.
TEST(DottedQuadTest, TheStrictFormOnly) {
  uint32_t address = 0;
  EXPECT_TRUE(ps::ParseDotted("192.0.2.7", &address));
  EXPECT_EQ(address, 0xC0000207u);
  EXPECT_FALSE(ps::ParseDotted("127.1", &address));  // inet_addr's short form
  char text[16];
  ps::FormatDotted(address, text);
  EXPECT_STREQ(text, "192.0.2.7");
}

// The runtime's own errno numbers (ECONNREFUSED is 107 here) become the
// WinSock codes; others stay as they are.
TEST(CodeForErrnoTest, TheRuntimesNumbersBecomeWinSockCodes) {
  struct Row {
    int error;
    int code;
  } rows[] = {
      {ECONNREFUSED, 10061},
      {ETIMEDOUT, 10060},
      {EINPROGRESS, 10036},
      {EWOULDBLOCK, 10035},
      {EAGAIN, 10035},
      {EALREADY, 10037},
      {EISCONN, 10056},
      {ECONNRESET, 10054},
      {ENOTCONN, 10057},
      {EHOSTUNREACH, 10065},
      {ENETUNREACH, 10051},
      {EADDRINUSE, 10048},
      {EINTR, 10004},
      {EINVAL, 10022},
      {EACCES, 10013},
      {ENOENT, ENOENT},
      {0, 0},
  };
  for (const Row& row : rows) EXPECT_EQ(ps::CodeForErrno(row.error), row.code) << row.error;
  EXPECT_EQ(ECONNREFUSED, 107);  // not the BSD 61
}

}  // namespace
