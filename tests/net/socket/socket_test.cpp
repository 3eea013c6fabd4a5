/*
 * Runs the socket classes over real loopback connections and checks their results, byte counters,
 * states and error texts. In most tests a ScriptedPeer is the other end and runs the test's
 * callback on the descriptor it accepted, while the socket under test works on the main thread.
 * Where the peer records what it got, the order matters: send, Close so that the peer's read loop
 * ends, Join, and only then look at the recorded string. The codes in the expected error texts are
 * Winsock numbers, such as 10035 for "would block", although the descriptor checks read Linux's
 * /proc.
 */
#include "net/socket/socket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "common/cc_shared_ptr.h"
#include "net/socket/buffered_tcp_socket.h"
#include "net/socket/tcp_socket.h"
#include "scripted_peer.h"
#include "tests/support/refusing_port.h"
#include "tests/support/throws_what.h"

namespace {

using cc::Socket;
using Ex = cc::SocketError::Exception;
using socket_testing::ScriptedPeer;
using testing::Property;
using testing_support::IsExactly;
using testing_support::ThrowsWhat;
namespace st = socket_testing;

// Written as a dotted address, so connecting to it needs no resolver call; many of the expected
// error texts end with it.
constexpr const char* kLoopback = "127.0.0.1";

// Uses the steady clock, which a change of the system time cannot move. The cast cuts off
// fractions: 1499.9 ms is reported as 1499.
int64_t MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
      .count();
}

TEST(SocketTest, ConnectsSendsAndReceivesWithTheCountersAndAddresses) {
  // Declared before the peer because the callback writes to it by reference; locals are destroyed
  // in reverse order, so the string outlives the peer.
  std::string got;
  ScriptedPeer peer([&](int64_t fd) {
    st::SendAll(fd, "hello");
    got = st::ReceiveUntilClosed(fd);
  });
  CCSharedPtr<Socket> socket(new Socket);
  EXPECT_EQ(socket->GetRefCount(), 1);
  ASSERT_TRUE(socket->Connect(kLoopback, peer.port(), 5000));
  EXPECT_EQ(socket->GetState(), Socket::kConnected);
  EXPECT_TRUE(socket->IsBlocking());  // the connect's non-blocking wait is undone
  EXPECT_TRUE(socket->WaitConnected(0));
  EXPECT_FALSE(socket->IsConnecting());
  int port = 0;
  EXPECT_STREQ(socket->GetPeerAddress(&port).GetText(), "127.0.0.1");
  EXPECT_EQ(port, peer.port());
  int local_port = 0;
  EXPECT_STREQ(socket->GetLocalAddress(&local_port).GetText(), "127.0.0.1");
  EXPECT_GT(local_port, 0);
  EXPECT_NE(local_port, peer.port());
  // The first octet sits in the highest byte: 127 is 0x7F, then 0, 0 and 1 give 0x7F000001.
  EXPECT_EQ(socket->GetAddress(), 0x7F000001u);

  char buffer[16];
  int received = 0;
  // TCP keeps no message borders, so "hello" may arrive in several pieces. The loop collects until
  // 5 bytes are there, and the assertion inside ends the test if the peer closes early instead of
  // looping forever.
  while (received < 5) {
    const int n = socket->Receive(buffer + received, sizeof buffer - received);
    ASSERT_GT(n, 0);
    received += n;
  }
  EXPECT_EQ(std::string(buffer, 5), "hello");
  EXPECT_EQ(socket->GetBytesReceived(), 5u);

  // The calls chain because each returns the socket. They add 4 + 4 + 5 = 13 bytes to the sent
  // counter.
  socket->SendText("one ").SendString(CCString("two ")).Send("three", 5);
  const char* a = "GET ";
  const char* b = "/index";
  // The empty piece in the middle must neither end the gather send nor count: 4 + 6 + 0 + 2 = 12
  // bytes. The empty list sent after it adds nothing.
  std::vector<Socket::Buffer> pieces = {{a, 4}, {b, 6}, {"", 0}, {"\r\n", 2}};
  socket->SendBuffers(pieces);
  socket->SendBuffers({});
  EXPECT_EQ(socket->GetBytesSent(), 13u + 12u);
  // Close has to come before Join: the peer reads until the connection ends, so joining first
  // would wait for an end that does not come.
  socket->Close();
  peer.Join();
  EXPECT_EQ(got, "one two threeGET /index\r\n");
  EXPECT_EQ(socket->GetState(), Socket::kClosed);
  EXPECT_FALSE(socket->IsValid());
}

// The open flags of one of our descriptors, as the kernel shows them.
long DescriptorFlags(int64_t descriptor) {
  std::ifstream info("/proc/self/fdinfo/" + std::to_string(descriptor));
  std::string key;
  // Goes through the file word by word. Values pass through key as well, which does no harm
  // because only the word "flags:" is acted on.
  while (info >> key) {
    if (key == "flags:") {
      std::string octal;
      info >> octal;
      // The kernel prints the flags in octal, hence base 8; the constants below are octal literals
      // for the same reason.
      return std::stol(octal, nullptr, 8);
    }
  }
  // Reached when there is no such descriptor, since the file then fails to open and the loop never
  // runs.
  return -1;
}

constexpr long kCloseOnExec = 02000000;  // O_CLOEXEC as fdinfo shows it
constexpr long kNonBlocking = 04000;     // O_NONBLOCK

// Asks the kernel for the flags instead of the socket object, so a wrong idea the object has of
// its own mode cannot hide a mistake.
TEST(SocketTest, DescriptorsAreCloseOnExecAndBlockingAfterATimedConnect) {
  ScriptedPeer peer([](int64_t fd) { st::WaitForClose(fd); });
  cc::TCPSocket socket;
  ASSERT_TRUE(socket.Connect(kLoopback, peer.port(), 5000));
  long flags = DescriptorFlags(socket.GetDescriptor());
  // Must stop the test here: -1 has all bits set, so the close-on-exec check that follows would
  // pass on a failed lookup.
  ASSERT_NE(flags, -1);
  EXPECT_NE(flags & kCloseOnExec, 0);
  EXPECT_EQ(flags & kNonBlocking, 0);  // the connect's non-blocking wait is undone
  socket.SetBlocking(false);
  EXPECT_NE(DescriptorFlags(socket.GetDescriptor()) & kNonBlocking, 0);
  socket.SetBlocking(true);
  EXPECT_EQ(DescriptorFlags(socket.GetDescriptor()) & kNonBlocking, 0);

  cc::TCPSocket listener;
  // Port 0 lets the system pick a free port, which GetLocalAddress then reports.
  listener.Listen(0, kLoopback);
  EXPECT_NE(DescriptorFlags(listener.GetDescriptor()) & kCloseOnExec, 0);
  int port = 0;
  listener.GetLocalAddress(&port);
  Socket client;
  // One thread is enough for both ends: the system completes the handshake in the listener's queue
  // before Accept is called.
  ASSERT_TRUE(client.Connect(kLoopback, port, 5000));
  cc::TCPSocket accepted(listener.Accept());
  EXPECT_NE(DescriptorFlags(accepted.GetDescriptor()) & kCloseOnExec, 0);
}

TEST(SocketTest, PlainConnectWithoutTimeOut) {
  std::string got;
  ScriptedPeer peer([&](int64_t fd) { got = st::ReceiveUntilClosed(fd); });
  Socket socket;
  // The largest uint32_t stands for no time-out.
  ASSERT_TRUE(socket.Connect(kLoopback, peer.port(), uint32_t(-1)));
  EXPECT_EQ(socket.GetState(), Socket::kConnected);
  socket.SendText("plain");
  socket.Close();
  peer.Join();
  EXPECT_EQ(got, "plain");
}

TEST(SocketTest, GatherSendDeliversLargePiecesInOrder) {
  std::string got;
  ScriptedPeer peer([&](int64_t fd) { got = st::ReceiveUntilClosed(fd); });
  cc::BufferedTCPSocket socket;
  ASSERT_TRUE(socket.Connect(kLoopback, peer.port(), 5000));
  std::string big(3 * 1024 * 1024 + 17, '\0');
  // The second term keeps the pattern from repeating every 256 bytes, so a chunk that is lost or
  // out of place shows. For example i = 0 gives 0, while i = 256 gives 1792 + 1, whose low byte is
  // 1.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
  const Socket::Buffer pieces[] = {{"HEAD ", 5}, {big.data(), big.size()}, {"\r\n", 2}};
  socket.SendGather(pieces, 3);
  socket.Send(big.data(), big.size());
  // The gather send puts 5 + big.size() + 2 bytes on the wire and the plain send big.size() more.
  EXPECT_EQ(socket.GetBytesSent(), 2 * big.size() + 7);
  socket.Close();
  peer.Join();
  ASSERT_EQ(got.size(), 2 * big.size() + 7);
  EXPECT_EQ(got, "HEAD " + big + "\r\n" + big);
}

TEST(SocketTest, PartlyAcceptedGatherSendCountsAndDeliversExactlyWhatWentOut) {
  // A non-blocking socket towards a peer that does not read yet: the system
  // takes part of the pieces, then "would block".
  std::atomic<bool> read_now{false};
  std::string got;
  ScriptedPeer peer([&](int64_t fd) {
    while (!read_now) st::Pause(1);
    // Reading starts only after the test has seen its send fail; until then the system's buffers
    // fill up and stay full.
    got = st::ReceiveUntilClosed(fd);
  });
  Socket socket;
  ASSERT_TRUE(socket.Connect(kLoopback, peer.port(), 5000));
  socket.SetBlocking(false);
  // A pattern whose period (a prime) no piece length is a multiple of.
  std::string period(1000003, '\0');
  // Mixing in i >> 11 makes neighbouring 2048-byte blocks differ: i = 0 gives 0, i = 2048 gives
  // 2049, whose low byte is 1.
  for (size_t i = 0; i < period.size(); ++i) period[i] = static_cast<char>(i ^ (i >> 11));
  // Whole periods are appended until 24 MiB, which is 25165824 bytes, are reached: 25 copies make
  // 25000075, so a 26th is added and big ends up with 26000078 bytes.
  std::string big;
  while (big.size() < 24u * 1024 * 1024) big += period;
  const std::string all = "HEAD" + big + "TAIL";
  const Socket::Buffer pieces[] = {{"HEAD", 4}, {big.data(), big.size()}, {"TAIL", 4}};
  // 24 MiB do not fit into the socket buffers.
  EXPECT_THAT([&] { socket.SendGather(pieces, 3); },
              ThrowsWhat<Ex>("SocketError:Retry - Would block (10035 - 127.0.0.1)"));
  // The counter has to include the bytes taken before the exception, because it is the caller's
  // only way to learn where to go on.
  const uint64_t sent = socket.GetBytesSent();
  // More than 4 means that the send got past "HEAD" into the second piece, so the count is checked
  // across a piece border.
  EXPECT_GT(sent, 4u) << sent;
  EXPECT_LT(sent, all.size());
  socket.Close();
  // Without this the peer would never leave its waiting loop and Join would hang. What the system
  // had already accepted is still delivered after Close.
  read_now = true;
  peer.Join();
  ASSERT_EQ(got.size(), sent);
  // Compared inside EXPECT_TRUE so that a failure does not print megabytes of binary data.
  EXPECT_TRUE(got == all.substr(0, sent));
}

TEST(SocketTest, DottedAddressNeverAsksTheResolverAndANameDoes) {
  ScriptedPeer peer([](int64_t fd) { st::WaitForClose(fd); }, 2);
  Socket socket;
  // The count covers the whole process, so earlier tests may have raised it; only the difference
  // from this starting value means anything.
  const uint64_t before = platform::sockets::ResolverCallCountForTesting();
  ASSERT_TRUE(socket.Connect(kLoopback, peer.port(), 5000));
  EXPECT_EQ(platform::sockets::ResolverCallCountForTesting(), before);
  socket.Close();
  ASSERT_TRUE(socket.Connect("localhost", peer.port(), 5000));
  EXPECT_EQ(platform::sockets::ResolverCallCountForTesting(), before + 1);
  EXPECT_STREQ(socket.GetPeerAddress(nullptr).GetText(), "127.0.0.1");
}

TEST(SocketTest, RefusedConnectionThrowsConnectionRefusedFromConnect) {
  testing_support::RefusingPort refusing;
  // Covers both ways to connect: the timed one with its non-blocking wait, and the plain one
  // without a time-out.
  for (uint32_t timeout : {uint32_t{2000}, static_cast<uint32_t>(-1)}) {
    SCOPED_TRACE(timeout);
    Socket socket;
    EXPECT_THAT([&] { socket.Connect(kLoopback, refusing.port(), timeout); },
                ThrowsWhat<Ex>("SocketError:Connection Refused (10061 - 127.0.0.1)",
                               IsExactly<Ex::ConnectionRefused>()));
    EXPECT_EQ(socket.GetState(), Socket::kClosed);  // category 14 closes
  }
}

TEST(SocketTest, UnknownHostThrowsHostNotFoundOrTryAgain) {
  Socket socket;
  try {
    // The .invalid domain is reserved, so no proper resolver finds the name.
    socket.Connect("no-such-host.invalid", 80, 2000);
    ADD_FAILURE() << "a .invalid name resolved";
  } catch (const Ex& e) {
    const int code = e.GetError().GetCode();
    // Without a reachable resolver the system answers "try again" instead.
    ASSERT_TRUE(code == 11001 || code == 11002) << e.what();
    // The two answers differ in kind: 11001 closes the socket and has its own exception type,
    // while 11002 is a retry and comes as the base type. Catching by reference keeps the thrown
    // type visible to typeid.
    if (code == 11001) {
      EXPECT_STREQ(typeid(e).name(), typeid(Ex::ConnectionClosedError).name());
      EXPECT_STREQ(e.what(), "SocketError:Host Not Found (11001)");
      EXPECT_EQ(socket.GetState(), Socket::kClosed);
    } else {
      EXPECT_STREQ(typeid(e).name(), typeid(Ex).name());
      EXPECT_STREQ(e.what(), "SocketError:Retry - Try again (11002)");
    }
  }
}

TEST(SocketTest, ConnectTimeOutAnswersFalseAfterTheTimeOut) {
  // A listener that never accepts and whose queue is full neither accepts
  // nor refuses: its SYNs are dropped.
  ScriptedPeer peer(nullptr, 0, 0);
  // Keeps the filling sockets alive; if they were destroyed in the loop, their places in the queue
  // could not be relied on to stay taken.
  std::vector<CCSharedPtr<Socket>> fillers;
  bool full = false;
  for (int i = 0; i < 16 && !full; ++i) {
    CCSharedPtr<Socket> filler(new Socket);
    // The first connect that gets no answer within 200 ms shows that the queue is full.
    full = !filler->Connect(kLoopback, peer.port(), 200);
    fillers.push_back(filler);
  }
  ASSERT_TRUE(full) << "the listener's queue never filled";

  Socket socket;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(socket.Connect(kLoopback, peer.port(), 1500));
  const int64_t elapsed = MillisecondsSince(start);
  // Leaves 10 ms for rounding below the 1500 asked for; the upper bound is wide so that a busy
  // machine does not fail the test.
  EXPECT_GE(elapsed, 1490);
  EXPECT_LT(elapsed, 10000);
  // A time-out is not an error: the attempt stays open as kConnecting, yet the blocking mode is
  // restored just as after a success.
  EXPECT_EQ(socket.GetState(), Socket::kConnecting);
  EXPECT_TRUE(socket.IsConnecting());
  EXPECT_TRUE(socket.IsBlocking());
  // Not sent on a connection that is not up.
  EXPECT_THAT([&] { socket.Send("x", 1); }, ThrowsWhat<Ex>("SocketError:Not Connected"));
}

TEST(SocketTest, ReceiveTimeOutOnASilentPeerThrowsTimeout) {
  ScriptedPeer peer([](int64_t fd) { st::WaitForClose(fd); });
  Socket socket;
  ASSERT_TRUE(socket.Connect(kLoopback, peer.port(), 5000));
  socket.SetReceiveTimeout(200).SetSendTimeout(200);
  EXPECT_EQ(socket.GetReceiveTimeout(), 200);
  char buffer[8];
  EXPECT_THAT([&] { socket.Receive(buffer, sizeof buffer); },
              ThrowsWhat<Ex>(
                  "SocketError:Connection Timed-out - Destination host failed to respond (10060 - 127.0.0.1)",
                  IsExactly<Ex::Timeout>()));
}

TEST(SocketTest, SendTimeOutOnAPeerThatDoesNotReadThrowsTimeout) {
  std::atomic<bool> done{false};
  ScriptedPeer peer([&](int64_t) {
    while (!done) st::Pause(5);
  });
  Socket socket;
  ASSERT_TRUE(socket.Connect(kLoopback, peer.port(), 5000));
  // Sends succeed while the system's buffers have room; after that a single send may block for 100
  // ms before it throws.
  socket.SetSendTimeout(100);
  std::string block(1 << 20, 'x');
  // 256 MiB do not go to a peer that reads nothing.
  EXPECT_THAT(
      [&] {
        for (int i = 0; i < 256; ++i) socket.Send(block.data(), block.size());
      },
      ThrowsWhat<Ex>(
          testing::_, IsExactly<Ex::Timeout>(),
          Property("GetError", &Ex::GetError, Property("GetCode", &cc::SocketError::GetCode, 10060))));
  // The peer's callback loops until this is set.
  done = true;
}

TEST(SocketTest, PeerThatClosesMakesReceiveReturnZero) {
  ScriptedPeer peer([](int64_t fd) { st::SendAll(fd, "bye"); });
  Socket socket;
  ASSERT_TRUE(socket.Connect(kLoopback, peer.port(), 5000));
  std::string got;
  char buffer[8];
  int n;
  while ((n = socket.Receive(buffer, sizeof buffer)) > 0) got.append(buffer, n);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(got, "bye");
  // The end of the stream is lasting: asking again gives 0 once more and does not throw.
  EXPECT_EQ(socket.Receive(buffer, sizeof buffer), 0);
}

// On Linux, writing to a broken connection raises SIGPIPE, which by default ends the process;
// getting an exception here shows that the signal does not get through.
TEST(SocketTest, SendingToAPeerThatClosedThrowsAndTheProcessSurvives) {
  ScriptedPeer peer([](int64_t) {});  // accepts and closes at once
  Socket socket;
  ASSERT_TRUE(socket.Connect(kLoopback, peer.port(), 5000));
  char buffer[8];
  EXPECT_EQ(socket.Receive(buffer, sizeof buffer), 0);  // the peer has gone
  bool thrown = false;
  // The first send after the peer's close usually succeeds, because the reset arrives only as the
  // answer to it. Up to 200 tries with 5 ms pauses give the reset about a second to arrive.
  for (int i = 0; i < 200 && !thrown; ++i) {
    try {
      socket.Send("ping", 4);
      st::Pause(5);
    } catch (const Ex::ConnectionClosed& e) {
      thrown = true;
      EXPECT_STREQ(e.what(), "SocketError:Reset By Peer (10054 - 127.0.0.1)");
    }
  }
  EXPECT_TRUE(thrown);
  EXPECT_EQ(socket.GetState(), Socket::kClosed);  // category 11 closes
  EXPECT_THAT([&] { socket.Send("ping", 4); }, ThrowsWhat<Ex>("SocketError:Not Connected", IsExactly<Ex>()));
}

TEST(SocketTest, ResetWhileWaitingIsThrownFromTheWait) {
  // Closing with unread data makes the peer's system reset the connection.
  ScriptedPeer peer([](int64_t fd) { platform::sockets::Wait(fd, false, st::kPeerPatienceMs); });
  Socket socket;
  ASSERT_TRUE(socket.Connect(kLoopback, peer.port(), 5000));
  socket.SendText("unread");
  EXPECT_THAT(
      [&] { socket.WaitReadable(5000); },
      ThrowsWhat<Ex>("SocketError:Reset By Peer (10054 - 127.0.0.1)", IsExactly<Ex::ConnectionClosed>()));
  EXPECT_EQ(socket.GetState(), Socket::kClosed);
}

TEST(SocketTest, OperationsOnAClosedSocketThrowNotConnected) {
  Socket socket;
  char buffer[4];
  // Wrapped as functions so that one loop can hold them all to the same text, type and category.
  const std::function<void()> operations[] = {
      [&] { socket.Send("x", 1); },
      [&] { socket.SendText("x"); },
      [&] { socket.Receive(buffer, 4); },
      [&] { socket.WaitReadable(0); },
      [&] { socket.WaitWritable(0); },
      [&] { socket.GetLocalAddress(nullptr); },
      [&] { socket.GetPeerAddress(nullptr); },
  };
  for (const auto& operation : operations) {
    EXPECT_THAT(operation,
                ThrowsWhat<Ex>("SocketError:Not Connected", IsExactly<Ex>(),
                               Property("GetError", &Ex::GetError,
                                        Property("GetCategory", &cc::SocketError::GetCategory, 12))));
  }
  // These two are questions about the state, so on a closed socket they answer false where the
  // operations above throw.
  EXPECT_FALSE(socket.WaitConnected(1000));
  EXPECT_FALSE(socket.IsConnecting());
}

TEST(SocketTest, NonBlockingReceiveWithNothingWaitingThrowsWouldBlock) {
  ScriptedPeer peer([](int64_t fd) { st::WaitForClose(fd); });
  Socket socket;
  // Set before there is a connection, so the mode has to carry over to it; the connect itself
  // still waits for its result.
  socket.SetBlocking(false);
  ASSERT_TRUE(socket.Connect(kLoopback, peer.port(), 5000));
  EXPECT_FALSE(socket.WaitReadable(0));
  EXPECT_TRUE(socket.WaitWritable(0));
  char buffer[4];
  EXPECT_THAT([&] { socket.Receive(buffer, sizeof buffer); },
              ThrowsWhat<Ex>("SocketError:Retry - Would block (10035 - 127.0.0.1)",
                             Property("GetError", &Ex::GetError,
                                      Property("GetCategory", &cc::SocketError::GetCategory, 2))));
  EXPECT_EQ(socket.GetState(), Socket::kConnected);  // "Retry" keeps the connection
  // An empty result can mean "nothing yet" or "peer closed"; IsReceiveShut tells the two apart,
  // and here it must still be false.
  EXPECT_TRUE(socket.ReceiveAvailable().IsEmpty());
  EXPECT_FALSE(socket.IsReceiveShut());
}

TEST(SocketTest, ReceiveAvailableTakesWhatArrivedThenSeesTheClose) {
  std::atomic<bool> go{false};
  ScriptedPeer peer([&](int64_t fd) {
    st::SendAll(fd, "first part");
    while (!go) st::Pause(1);
  });
  Socket socket;
  ASSERT_TRUE(socket.Connect(kLoopback, peer.port(), 5000));
  std::string got;
  while (got.size() < 10) {
    const CCString piece = socket.ReceiveAvailable();
    ASSERT_FALSE(piece.IsEmpty());
    got.append(piece.GetText(), piece.GetLength());
  }
  EXPECT_EQ(got, "first part");
  go = true;
  // On this blocking socket the call waits until the released peer closes, then returns empty;
  // this time IsReceiveShut is true.
  EXPECT_TRUE(socket.ReceiveAvailable().IsEmpty());
  EXPECT_TRUE(socket.IsReceiveShut());
  EXPECT_THAT([&] { socket.WaitReadable(0); },
              ThrowsWhat<Ex::ConnectionClosed>("SocketError:Peer Is Shutting Down"));
}

TEST(SocketTest, BindingAPortInUseThrowsAddressInUse) {
  cc::TCPSocket first;
  first.Listen(0, kLoopback);
  EXPECT_EQ(first.GetState(), Socket::kBound);
  int port = 0;
  first.GetLocalAddress(&port);
  cc::TCPSocket second;
  EXPECT_THAT([&] { second.Listen(port, kLoopback); }, ThrowsWhat<Ex>("SocketError:Address In Use (10048)"));
}

TEST(SocketTest, AbortWakesAReceiveBlockedInAnotherThread) {
  ScriptedPeer peer([](int64_t fd) { st::WaitForClose(fd); });
  Socket socket;
  ASSERT_TRUE(socket.Connect(kLoopback, peer.port(), 5000));
  // Starts at -1 for "not finished"; the reader stores -2 if Receive threw, and 0 if it ended as
  // at the end of a stream, which is what the abort should look like.
  std::atomic<int> result{-1};
  std::thread reader([&] {
    char buffer[4];
    try {
      result = socket.Receive(buffer, sizeof buffer);
    } catch (const Ex&) {
      result = -2;
    }
  });
  // Gives the reader time to get into Receive, so that the abort meets a blocked call.
  st::Pause(50);
  socket.CloseDescriptor();
  reader.join();
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(socket.IsValid());  // released by Close, not by the abort
  socket.Close();
  EXPECT_FALSE(socket.IsValid());
}

TEST(SocketTest, TenThousandConnectionsLeakNoDescriptor) {
  cc::TCPSocket listener;
  listener.Listen(0, kLoopback);
  int port = 0;
  listener.GetLocalAddress(&port);
  cc::BufferedTCPSocket reused;
  // Counted with the listener open and the reused socket not yet connected, so the reused socket
  // must be closed again before the second count.
  const int before = st::OpenDescriptorCount();
  for (int i = 0; i < 10000; ++i) {
    // Even rounds connect the same object again without closing it first, so Connect must release
    // the old descriptor. The accepted side ends in three ways: adopted by a socket and closed (i
    // = 0, 4, 8), dropped as a named seed (i = 2, 6), or dropped as an unused return value (odd
    // i).
    if (i % 2 == 0) {
      ASSERT_TRUE(reused.Connect(kLoopback, port, 5000)) << i;
      cc::TCPSocket::Seed seed = listener.Accept();
      if (i % 4 == 0) {
        cc::TCPSocket accepted(std::move(seed));
        accepted.Close();
      }
      // otherwise the seed closes its connection itself
    } else {
      CCSharedPtr<Socket> fresh(new Socket);
      ASSERT_TRUE(fresh->Connect(kLoopback, port, uint32_t(-1))) << i;
      listener.Accept();
    }
  }
  reused.Close();
  EXPECT_EQ(st::OpenDescriptorCount(), before);
}

}  // namespace
