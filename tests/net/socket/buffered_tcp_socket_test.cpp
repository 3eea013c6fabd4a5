/*
 * Runs BufferedTCPSocket over real loopback connections and checks what its line, block and plain
 * reads return when bytes arrive in chosen pieces. In most tests a ScriptedPeer sends prepared
 * bytes from its own thread while the test thread connects and reads; one test reverses the roles
 * and accepts a client. Objects a script uses by reference are declared before the peer, so they
 * outlive the thread that its destructor joins. The socket is declared after the peer and is
 * therefore destroyed first, before that join waits for a script that may be waiting for the
 * client to close.
 */
#include "net/socket/buffered_tcp_socket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "scripted_peer.h"
#include "tests/support/throws_what.h"

namespace {

using cc::BufferedTCPSocket;
using cc::Socket;
using Ex = cc::SocketError::Exception;
using socket_testing::ScriptedPeer;
using testing::Property;
using testing_support::IsExactly;
using testing_support::ThrowsWhat;
namespace st = socket_testing;

constexpr const char* kLoopback = "127.0.0.1";

// Copies by length instead of stopping at the first zero byte, so a comparison covers everything
// the CCString holds.
std::string Text(const CCString& text) { return std::string(text.GetText(), text.GetLength()); }

// Sends the pieces one after the other with a short pause, so the reader
// meets them in separate receives, then closes (or waits for the client).
ScriptedPeer::Script SendPieces(std::vector<std::string> pieces, bool wait_for_close = true) {
  // The pieces are captured by value because the script runs on the peer's thread after SendPieces
  // has returned.
  return [pieces = std::move(pieces), wait_for_close](int64_t fd) {
    for (const std::string& piece : pieces) {
      if (!st::SendAll(fd, piece)) return;
      // The pause makes separate receives likely but cannot guarantee them, so expectations must
      // also hold when two pieces arrive merged.
      st::Pause(2);
    }
    // While the script waits here the connection stays open and the reader meets no end of stream.
    // Without the wait the script returns and the peer closes straight after the last piece.
    if (wait_for_close) st::WaitForClose(fd);
  };
}

// Cuts must ascend and lie within the text, since a cut below start would wrap around in the
// unsigned subtraction. Cuts {2, 5} on 8 characters give the ranges 0-1, 2-4 and 5-7; no cuts give
// the whole text as one piece.
std::vector<std::string> SplitAt(const std::string& text, const std::vector<size_t>& cuts) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (size_t cut : cuts) {
    pieces.push_back(text.substr(start, cut - start));
    start = cut;
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

std::vector<std::string> ReadLines(BufferedTCPSocket& socket, int count, bool join) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    // The old content proves that ReadLine replaces the string: an empty line must come back as ""
    // and not as "stale".
    CCString line("stale");
    socket.ReadLine(line, join);
    lines.push_back(Text(line));
  }
  return lines;
}

// Two header lines, the first folded, and the closing empty line: 6 + 5 + 6 + 2 = 19 bytes. The
// line limit test depends on these sizes, so a change here changes its numbers too.
const std::string kFolded = "A: 1\r\n  2\r\nB: 3\r\n\r\n";

TEST(BufferedTCPSocketTest, FoldedHeaderBlockInEveryPieceSize) {
  std::vector<std::vector<std::string>> feeds;
  feeds.push_back({kFolded});
  std::vector<std::string> bytes;
  for (char c : kFolded) bytes.emplace_back(1, c);
  feeds.push_back(bytes);
  // The fixed seed repeats the same cuts on every run, so a failing split can be reproduced.
  std::mt19937 random(20261222);
  for (int round = 0; round < 6; ++round) {
    std::vector<size_t> cuts;
    // Starting at 1 and stopping before the end keeps every piece non-empty. About a third of the
    // 18 inner positions become cuts.
    for (size_t i = 1; i < kFolded.size(); ++i) {
      if (random() % 3 == 0) cuts.push_back(i);
    }
    feeds.push_back(SplitAt(kFolded, cuts));
  }
  for (const auto& feed : feeds) {
    SCOPED_TRACE("pieces: " + std::to_string(feed.size()));
    ScriptedPeer peer(SendPieces(feed));
    BufferedTCPSocket socket;
    ASSERT_TRUE(socket.Connect(kLoopback, peer.port(), 5000));
    // "A: 1" can only be returned once the first byte after its line end is known: a space
    // continues it, the B ends it. The empty line must come back without such a look ahead,
    // because the peer sends nothing more and keeps the connection open.
    EXPECT_EQ(ReadLines(socket, 3, true), (std::vector<std::string>{"A: 1 2", "B: 3", ""}));
    EXPECT_EQ(socket.GetBufferedCount(), 0);
  }
}

// Outer blanks and tabs go while inner text stays. The second line ends in a bare line feed, and
// the third has its carriage return and line feed in different pieces.
TEST(BufferedTCPSocketTest, LinesWithoutJoiningStayApartAndAreTrimmed) {
  ScriptedPeer peer(SendPieces({"  1A;x=y \r\n", "\tsecond\t\n", "third\r", "\n"}));
  BufferedTCPSocket socket;
  ASSERT_TRUE(socket.Connect(kLoopback, peer.port(), 5000));
  EXPECT_EQ(ReadLines(socket, 3, false), (std::vector<std::string>{"1A;x=y", "second", "third"}));
  EXPECT_EQ(socket.GetCapacity(), BufferedTCPSocket::kBufferSize);
}

// IsExactly asks for ConnectionClosed itself, so the derived ConnectionClosedError that an early
// end of ReceiveN raises would not pass.
TEST(BufferedTCPSocketTest, PeerClosingInsideALineThrowsPeerIsShuttingDown) {
  ScriptedPeer peer(SendPieces({"no line end"}, false));
  BufferedTCPSocket socket;
  ASSERT_TRUE(socket.Connect(kLoopback, peer.port(), 5000));
  CCString line;
  // No line that never ended is read.
  EXPECT_THAT([&] { socket.ReadLine(line, true); },
              ThrowsWhat<Ex>("SocketError:Peer Is Shutting Down", IsExactly<Ex::ConnectionClosed>()));
  EXPECT_TRUE(socket.IsReceiveShut());
}

// The data holds no line end, so the buffer fills up before a line can be complete and ReadLine
// has to give up.
TEST(BufferedTCPSocketTest, LineLongerThanTheBufferThrowsMessageTooLong) {
  const std::string huge(BufferedTCPSocket::kBufferSize + 100, 'x');
  ScriptedPeer peer([&](int64_t fd) {
    st::SendAll(fd, huge);  // fails once the client has closed
  });
  BufferedTCPSocket socket;
  ASSERT_TRUE(socket.Connect(kLoopback, peer.port(), 5000));
  CCString line;
  // No line longer than the buffer is read.
  EXPECT_THAT([&] { socket.ReadLine(line, false); },
              ThrowsWhat<Ex>("SocketError:Message Too Long", IsExactly<Ex>(),
                             Property("GetError", &Ex::GetError,
                                      Property("GetCategory", &cc::SocketError::GetCategory, 4))));
  // The script may still be inside SendAll, because nobody reads the rest. Closing makes that send
  // fail, so the peer's thread can be joined.
  socket.Close();
}

struct BlockCase {
  const char* name;
  bool buffer_first;  // a line is read first, so the buffer exists
  int sent;           // bytes the peer sends before it closes
  // When true, a block cut off by the close is returned at its shorter length instead of throwing.
  bool allow_short;
  int expected;  // -1: throws
  // The expected what() of a throwing row; null in the rows that return a count.
  const char* text;
};

// A close before the first byte returns 0 whether or not a short block is allowed. A close after
// some of the 100 bytes throws unless allow_short is set. The class named in the text shows which
// ReceiveN did the work: without a buffer, the one of TCPSocket.
TEST(BufferedTCPSocketTest, ReceiveNAgainstAPeerThatClosesEarly) {
  const BlockCase cases[] = {
      {"buffered, 40 of 100", true, 40, false, -1,
       "SocketError:cc::BufferedTCPSocket::ReceiveN got unexpected close during block read"},
      {"buffered, 40 of 100, allow short", true, 40, true, 40, nullptr},
      {"buffered, nothing", true, 0, false, 0, nullptr},
      {"buffered, nothing, allow short", true, 0, true, 0, nullptr},
      {"buffered, all 100", true, 100, false, 100, nullptr},
      {"unbuffered, 40 of 100", false, 40, false, -1,
       "SocketError:cc::TCPSocket::ReceiveN got unexpected close during block read"},
      {"unbuffered, 40 of 100, allow short", false, 40, true, 40, nullptr},
      {"unbuffered, nothing", false, 0, false, 0, nullptr},
  };
  for (const BlockCase& row : cases) {
    SCOPED_TRACE(row.name);
    std::string block;
    // The letters run from a to z and start over at index 26, so a lost or shifted byte shows in
    // the comparison.
    for (int i = 0; i < row.sent; ++i) block.push_back(static_cast<char>('a' + i % 26));
    std::vector<std::string> pieces;
    if (row.buffer_first) pieces.emplace_back("head\n");
    // Splitting the block, 40 bytes into 20 and 20, makes ReceiveN gather it over more than one
    // receive.
    if (row.sent > 0) {
      pieces.push_back(block.substr(0, row.sent / 2));
      pieces.push_back(block.substr(row.sent / 2));
    }
    ScriptedPeer peer(SendPieces(pieces, false));
    BufferedTCPSocket socket;
    ASSERT_TRUE(socket.Connect(kLoopback, peer.port(), 5000));
    if (row.buffer_first) {
      EXPECT_EQ(ReadLines(socket, 1, false), std::vector<std::string>{"head"});
    }
    char buffer[100];
    try {
      const int n = socket.ReceiveN(buffer, 100, row.allow_short);
      // A row that should have thrown fails here, since no count equals -1.
      EXPECT_EQ(n, row.expected);
      EXPECT_EQ(std::string(buffer, n > 0 ? n : 0), block.substr(0, n > 0 ? n : 0));
    } catch (const Ex& e) {
      // Rows that expect a count also land here if they throw, and then fail with the exception's
      // text.
      EXPECT_EQ(row.expected, -1) << e.what();
      EXPECT_STREQ(typeid(e).name(), typeid(Ex::ConnectionClosedError).name());
      if (row.text) {
        EXPECT_STREQ(e.what(), row.text);
      }
      // The close is no system error, so the code stays 0 and the text carries no bracketed
      // number.
      EXPECT_EQ(e.GetError().GetCode(), 0);
    }
  }
}

TEST(BufferedTCPSocketTest, ReceiveStringCutsToWhatArrived) {
  ScriptedPeer peer(SendPieces({"x\n", "0123456789", "abc"}, false));
  BufferedTCPSocket socket;
  ASSERT_TRUE(socket.Connect(kLoopback, peer.port(), 5000));
  socket.Fill(true);
  CCString line;
  socket.ReadLine(line, false);
  EXPECT_EQ(Text(line), "x");
  EXPECT_EQ(Text(socket.ReceiveString(4, false)), "0123");
  // 9 of the 13 characters are left, and they span two pieces. The request for 100 collects both
  // and ends at the close.
  EXPECT_EQ(Text(socket.ReceiveString(100, true)), "456789abc");
  EXPECT_TRUE(socket.ReceiveString(10, true).IsEmpty());
}

TEST(BufferedTCPSocketTest, LargeBlocksArriveWholeAroundTheBuffer) {
  std::string body(3 * BufferedTCPSocket::kBufferSize + 12345, '\0');
  // The product alone would repeat every 256 bytes. The shifted index changes the pattern every
  // 512 bytes, so index 0 gives 0 and index 512 gives 1, and a misplaced block is noticed.
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 131) ^ (i >> 9));
  ScriptedPeer peer([&](int64_t fd) {
    st::SendAll(fd, "Length: 3\r\n\r\n");
    st::SendAll(fd, body);
    st::WaitForClose(fd);
  });
  BufferedTCPSocket socket;
  ASSERT_TRUE(socket.Connect(kLoopback, peer.port(), 5000));
  EXPECT_EQ(ReadLines(socket, 2, true), (std::vector<std::string>{"Length: 3", ""}));
  std::string got(body.size(), '\0');
  // A small block, a medium one (below the buffer), then the rest in one.
  size_t offset = 0;
  // The sizes add up to the whole body: 10 + 100000 + (size - 100010). The last one exceeds the
  // buffer.
  for (size_t size : {size_t{10}, size_t{100000}, body.size() - 100010}) {
    EXPECT_EQ(socket.ReceiveN(&got[offset], static_cast<int>(size), false), static_cast<int>(size));
    offset += size;
  }
  EXPECT_TRUE(got == body);
  EXPECT_EQ(socket.GetBytesReceived(), body.size() + 13);
  EXPECT_EQ(socket.GetBufferedCount(), 0);
}

TEST(BufferedTCPSocketTest, AfterThePeerClosedAndTheBufferDrainedReadsBypassIt) {
  ScriptedPeer peer(SendPieces({"line\nabc"}, false));
  BufferedTCPSocket socket;
  ASSERT_TRUE(socket.Connect(kLoopback, peer.port(), 5000));
  EXPECT_EQ(ReadLines(socket, 1, false), std::vector<std::string>{"line"});
  char buffer[10];
  std::string rest;
  // Declared outside the loop so that the final 0, the end of the stream, can be checked
  // afterwards.
  int n;
  while ((n = socket.Receive(buffer, sizeof buffer)) > 0) rest.append(buffer, n);
  EXPECT_EQ(rest, "abc");
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(socket.IsBypassing());
  EXPECT_TRUE(socket.IsReceiveShut());
  EXPECT_EQ(socket.Receive(buffer, sizeof buffer), 0);  // the plain socket answers
  EXPECT_TRUE(socket.ReceiveAvailable().IsEmpty());
  // Nothing arrived for this block, so it returns 0 instead of throwing, although a short block is
  // not allowed.
  EXPECT_EQ(socket.ReceiveN(buffer, 10, false), 0);
}

TEST(BufferedTCPSocketTest, WaitReadableAnswersAtOnceWhileBytesAreBuffered) {
  ScriptedPeer peer(SendPieces({"a\nb\n"}));
  BufferedTCPSocket socket;
  ASSERT_TRUE(socket.Connect(kLoopback, peer.port(), 5000));
  EXPECT_EQ(ReadLines(socket, 1, false), std::vector<std::string>{"a"});
  ASSERT_EQ(socket.GetBufferedCount(), 2);
  EXPECT_TRUE(socket.WaitReadable(0));  // nothing waits in the system
  EXPECT_EQ(ReadLines(socket, 1, false), std::vector<std::string>{"b"});
  // The same call now has no buffered bytes to report. The peer must still be connected here,
  // because a closed connection would count as readable.
  EXPECT_FALSE(socket.WaitReadable(0));
}

TEST(BufferedTCPSocketTest, ReceiveAvailableReturnsTheBufferedBytesFirst) {
  ScriptedPeer peer(SendPieces({"top\nleft over", "later"}));
  BufferedTCPSocket socket;
  ASSERT_TRUE(socket.Connect(kLoopback, peer.port(), 5000));
  EXPECT_EQ(ReadLines(socket, 1, false), std::vector<std::string>{"top"});
  std::string got = Text(socket.ReceiveAvailable());
  EXPECT_EQ(socket.GetBufferedCount(), 0);
  // "later" may come in one receive or several, so the loop runs until all 14 characters are
  // there.
  while (got.size() < std::string("left overlater").size()) {
    const CCString piece = socket.ReceiveAvailable();
    // An empty piece would add nothing and keep the loop running forever, so it ends the test.
    ASSERT_FALSE(piece.IsEmpty());
    got += Text(piece);
  }
  EXPECT_EQ(got, "left overlater");
}

TEST(BufferedTCPSocketTest, ANewConnectionNeverSeesBytesOfTheOldOne) {
  ScriptedPeer old_peer(SendPieces({"old 1\nold 2\nold 3\n"}));
  ScriptedPeer new_peer(SendPieces({"new 1\n"}));
  BufferedTCPSocket socket;
  ASSERT_TRUE(socket.Connect(kLoopback, old_peer.port(), 5000));
  EXPECT_EQ(ReadLines(socket, 1, false), std::vector<std::string>{"old 1"});
  EXPECT_GT(socket.GetBufferedCount(), 0);
  // The socket connects again without a Close while "old 2" and "old 3" may still be buffered. The
  // bytes must go, while the allocated buffer stays for reuse.
  ASSERT_TRUE(socket.Connect(kLoopback, new_peer.port(), 5000));
  EXPECT_EQ(socket.GetBufferedCount(), 0);
  EXPECT_FALSE(socket.IsBypassing());
  EXPECT_EQ(socket.GetCapacity(), BufferedTCPSocket::kBufferSize);  // kept
  EXPECT_EQ(ReadLines(socket, 1, false), std::vector<std::string>{"new 1"});
}

TEST(BufferedTCPSocketTest, ShutdownSendLetsThePeerAnswerAndCloseGracefullyDrains) {
  std::string peer_got;
  ScriptedPeer peer([&](int64_t fd) {
    peer_got = st::ReceiveUntilClosed(fd);  // ends at our shutdown
    st::SendAll(fd, "answer\n");
    st::SendAll(fd, std::string(5000, 'z'));
  });
  BufferedTCPSocket socket;
  ASSERT_TRUE(socket.Connect(kLoopback, peer.port(), 5000));
  socket.SendText("request");
  socket.ShutdownSend();
  EXPECT_EQ(socket.GetState(), Socket::kSendShut);
  // Once the sending side is shut, sending and waiting to send fail with different errors, while
  // reading goes on as the next lines show.
  EXPECT_THAT([&] { socket.SendText("more"); }, ThrowsWhat<Ex>("SocketError:Not Connected"));
  EXPECT_THAT([&] { socket.WaitWritable(0); }, ThrowsWhat<Ex>("SocketError:Logic Error"));
  EXPECT_EQ(ReadLines(socket, 1, false), std::vector<std::string>{"answer"});
  // The 5000 z bytes have not been read by the test at this point, so the close has data to drain.
  socket.CloseGracefully(2000);
  EXPECT_EQ(socket.GetState(), Socket::kClosed);
  EXPECT_FALSE(socket.IsValid());
  EXPECT_TRUE(socket.IsBlocking());  // the next connection blocks again
  // The script thread writes peer_got, so it must have finished before the test reads the string.
  peer.Join();
  EXPECT_EQ(peer_got, "request");
}

TEST(BufferedTCPSocketTest, ListenAndAcceptHandTheConnectionToASocket) {
  cc::TCPSocket listener;
  // Port 0 lets the system choose a free one. It is fetched before the client thread starts,
  // because that thread reads the variable by reference.
  listener.Listen(0, kLoopback);
  int port = 0;
  EXPECT_STREQ(listener.GetLocalAddress(&port).GetText(), "127.0.0.1");
  std::atomic<int> client_port{0};
  std::thread client([&] {
    BufferedTCPSocket socket;
    if (!socket.Connect(kLoopback, port, 5000)) return;
    int local = 0;
    socket.GetLocalAddress(&local);
    client_port = local;
    socket.SendText("hello server\n");
    CCString reply;
    socket.ReadLine(reply, false);
    socket.SendString(reply + "!\n");
    socket.CloseGracefully(1000);
  });
  BufferedTCPSocket accepted(listener.Accept());
  EXPECT_EQ(accepted.GetState(), Socket::kConnected);
  EXPECT_EQ(ReadLines(accepted, 1, false), std::vector<std::string>{"hello server"});
  accepted.SendText("hi\n");
  EXPECT_EQ(ReadLines(accepted, 1, false), std::vector<std::string>{"hi!"});
  int peer_port = 0;
  EXPECT_STREQ(accepted.GetPeerAddress(&peer_port).GetText(), "127.0.0.1");
  char buffer[4];
  EXPECT_EQ(accepted.Receive(buffer, sizeof buffer), 0);  // the client shut its side
  accepted.Close();                                       // ends the client's graceful close
  client.join();
  // The port the server saw must be the client's own local port. The comparison waits for the
  // join, after which client_port is final.
  EXPECT_EQ(peer_port, client_port.load());
}

}  // namespace

// The line limit spans calls: a folded header and its continuation lines
// count line by line and byte by byte, line feeds included.
TEST(BufferedTCPSocketTest, TheLineLimitBoundsWhatTheFollowingLinesTake) {
  struct Case {
    const char* name = "";
    // The first number bounds bytes, the second lines, and -1 switches a bound off. With {18, 4}
    // the first two reads use 11 + 6 = 17 bytes, and the last 2 do not fit. With {19, 3} they use
    // 2 + 1 lines, and the fourth is refused.
    BufferedTCPSocket::LineLimit limit;
    int lines_read = -1;  // before "Message Too Long"; -1: all three read
  } cases[] = {
      {"just enough", {19, 4}, -1},    // "A: 1 2", "B: 3", "": 6 + 5 + 6 + 2 bytes, 4 lines
      {"one byte short", {18, 4}, 2},  // the empty line no longer fits
      {"one line short", {19, 3}, 2}, {"a first line too long", {5, -1}, 0}, {"no limit", {-1, -1}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer(SendPieces({kFolded}));
    BufferedTCPSocket socket;
    ASSERT_TRUE(socket.Connect(kLoopback, peer.port(), 5000));
    socket.lineLimit = c.limit;
    // Lives outside the try block so the handler can see how many lines were complete; a throwing
    // ReadLine skips the increment.
    int read = 0;
    try {
      for (; read < 3; ++read) {
        CCString line;
        socket.ReadLine(line, true);
      }
      EXPECT_EQ(c.lines_read, -1);
    } catch (const Ex& e) {
      EXPECT_STREQ(e.what(), "SocketError:Message Too Long");
      EXPECT_EQ(read, c.lines_read);
    }
    socket.Close();
  }
}
