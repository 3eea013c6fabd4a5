#pragma once
// A scripted in-memory transport in place of the system's sockets, for the
// cases a real socket cannot produce on demand: a response split at any
// byte, a drop at any point, any socket error code, a silent peer.
//
// Each connect takes the next scripted connection. Its reads are what the
// peer sends, step by step: one receive returns at most one step's bytes, so
// a head split into one-byte steps is read one byte per receive. After the
// last step the peer has closed (receives answer 0).
//
//   SleepRecorder sleeps;                  // first: stalls and waits are recorded
//   ScriptedTransport transport({
//       {{Read::Data("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nab"), Read::Error(10054)}},
//       {{Read::Data("HTTP/1.1 206 Partial\r\nContent-Length: 3\r\n\r\ncde")}},
//   });
//   cc::HTTPClient client;                 // connects through the transport
//   client.Request("GET", "http://127.0.0.1/f");
//   EXPECT_EQ(Str(client.Body()), "abcde");
//   EXPECT_NE(transport.Written(1).find("Range: bytes=2-\r\n"), std::string::npos);
//
// A stall makes the readiness wait report a time-out at once; it lasts the
// wait's time, which goes to the current clock's Sleep (the SleepRecorder
// records it as a wait and its monotonic clock moves on by it). A receive
// that meets a stall fails as a blocking receive whose time-out ran out
// (10060). Nothing sleeps for real: with the system's clock in place the
// transport refuses to stall (it aborts).
//
// Header-only and free of GoogleTest, so the fuzz targets use it too.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/service.h"
#include "platform/sockets.h"

namespace testing_support {

// One step of what the peer sends.
struct Read {
  enum Kind {
    kData,   // bytes, delivered over one or more receives
    kError,  // the connection fails with a WinSock code
    kStall,  // nothing arrives for as long as the client waits
  };

  static Read Data(std::string bytes) { return {kData, std::move(bytes), 0}; }
  static Read Error(int code) { return {kError, std::string(), code}; }
  static Read Stall() { return {kStall, std::string(), 0}; }

  Kind kind;
  std::string bytes;
  int code;
};

// One connection of the script.
struct ScriptedConnection {
  std::vector<Read> reads;
  // The bytes the client is expected to write, all sends together; empty:
  // not checked (Written() still has them).
  std::string writes;
  // A code the connect fails with (10061 refused, ...); 0: it succeeds.
  int connectError = 0;
};

class ScriptedTransport final : public platform::SocketTransport {
 public:
  explicit ScriptedTransport(std::vector<ScriptedConnection> connections)
      : connections_(std::move(connections)), written_(connections_.size()), use_(*this) {}

  // What the client wrote on the n-th connection.
  const std::string& Written(size_t connection) const { return written_.at(connection); }
  // How many connections were made.
  size_t ConnectionsMade() const { return next_connection_; }
  // Every receive that delivered bytes: where they went and how many, so a
  // test can tell reads into the socket's own buffer from reads straight
  // into the caller's memory.
  struct Delivery {
    const void* at;
    size_t bytes;
  };
  const std::vector<Delivery>& Deliveries() const { return deliveries_; }
  // Every step of every connection made was read.
  bool AllReadsConsumed() const {
    for (const Socket& socket : sockets_) {
      if (socket.connection >= 0 && socket.step < connections_[socket.connection].reads.size()) return false;
    }
    return true;
  }
  // The connections whose writes differ from the expected ones, as
  // "connection n: wrote ... expected ..." lines; empty when all agree.
  std::string WriteMismatches() const {
    std::string report;
    for (size_t i = 0; i < next_connection_ && i < connections_.size(); ++i) {
      const std::string& expected = connections_[i].writes;
      if (expected.empty() || expected == written_[i]) continue;
      report += "connection " + std::to_string(i) + ": wrote \"" + written_[i] + "\" expected \"" + expected +
                "\"\n";
    }
    return report;
  }

  int64_t OpenStream() override {
    sockets_.emplace_back();
    return kFirstDescriptor + static_cast<int64_t>(sockets_.size()) - 1;
  }
  int Close(int64_t socket) override {
    Socket* s = Find(socket);
    if (!s || !s->open) return Fail(10038);
    s->open = false;
    return 0;
  }
  int Abort(int64_t socket) override { return Find(socket) ? 0 : Fail(10038); }
  int SetNonBlocking(int64_t socket, bool /*on*/) override { return Find(socket) ? 0 : Fail(10038); }
  int SetNoDelay(int64_t socket, bool /*on*/) override { return Find(socket) ? 0 : Fail(10038); }
  int SetReuseAddress(int64_t socket, bool /*on*/) override { return Find(socket) ? 0 : Fail(10038); }
  int SetSendTimeout(int64_t socket, int /*milliseconds*/) override { return Find(socket) ? 0 : Fail(10038); }
  int SetReceiveTimeout(int64_t socket, int milliseconds) override {
    Socket* s = Find(socket);
    if (!s) return Fail(10038);
    s->receiveTimeoutMs = milliseconds;
    return 0;
  }
  int Connect(int64_t socket, const platform::sockets::Address& /*peer*/) override {
    Socket* s = Find(socket);
    if (!s) return Fail(10038);
    if (s->connection >= 0) return Fail(10056);                       // WSAEISCONN
    if (next_connection_ >= connections_.size()) return Fail(10061);  // the script has no more
    const size_t index = next_connection_++;
    if (connections_[index].connectError != 0) return Fail(connections_[index].connectError);
    s->connection = static_cast<int>(index);
    return 0;
  }
  int Bind(int64_t /*socket*/, const platform::sockets::Address& /*local*/) override { return Fail(10045); }
  int Listen(int64_t /*socket*/, int /*backlog*/) override { return Fail(10045); }
  int64_t Accept(int64_t /*socket*/, platform::sockets::Address* /*peer*/) override { return Fail(10045); }
  int Shutdown(int64_t socket, platform::sockets::Direction /*direction*/) override {
    return Connected(socket) ? 0 : Fail(10057);
  }

  int64_t Send(int64_t socket, const void* data, size_t length) override {
    Socket* s = Connected(socket);
    if (!s) return Fail(10057);
    written_[s->connection].append(static_cast<const char*>(data), length);
    return static_cast<int64_t>(length);
  }
  int64_t SendGather(int64_t socket, const platform::sockets::Piece* pieces, int count) override {
    Socket* s = Connected(socket);
    if (!s) return Fail(10057);
    int64_t total = 0;
    for (int i = 0; i < count; ++i) {
      written_[s->connection].append(static_cast<const char*>(pieces[i].data), pieces[i].length);
      total += static_cast<int64_t>(pieces[i].length);
    }
    return total;
  }
  int64_t Receive(int64_t socket, void* buffer, size_t size) override {
    Socket* s = Connected(socket);
    if (!s) return Fail(10057);
    Read* read = Current(*s);
    if (!read) return 0;  // the peer has closed
    switch (read->kind) {
      case Read::kData: {
        const size_t n = std::min(size, read->bytes.size() - s->offset);
        std::memcpy(buffer, read->bytes.data() + s->offset, n);
        if (n) deliveries_.push_back({buffer, n});
        s->offset += n;
        if (s->offset == read->bytes.size()) Advance(*s);
        return static_cast<int64_t>(n);
      }
      case Read::kError: {
        const int code = read->code;
        Advance(*s);
        return Fail(code);
      }
      case Read::kStall:
        Advance(*s);
        Pass(static_cast<uint32_t>(std::max(s->receiveTimeoutMs, 0)));
        return Fail(10060);
    }
    return Fail(10022);
  }
  // As Receive, the step's bytes spread over the spaces in order.
  int64_t ReceiveScatter(int64_t socket, const platform::sockets::Space* spaces, int count) override {
    Socket* s = Connected(socket);
    if (!s) return Fail(10057);
    const Read* read = Current(*s);
    if (!read || read->kind != Read::kData)
      return count > 0 ? Receive(socket, spaces[0].data, spaces[0].length) : 0;
    int64_t total = 0;
    for (int i = 0; i < count && Current(*s) == read; ++i) {
      if (spaces[i].length == 0) continue;
      total += Receive(socket, spaces[i].data, spaces[i].length);
    }
    return total;
  }
  int BytesWaiting(int64_t socket, int* count) override {
    Socket* s = Connected(socket);
    if (!s) return Fail(10057);
    const Read* read = Current(*s);
    *count = read && read->kind == Read::kData ? static_cast<int>(read->bytes.size() - s->offset) : 0;
    return 0;
  }
  int PendingError(int64_t socket, int* code) override {
    Socket* s = Find(socket);
    if (!s) return Fail(10038);
    *code = 0;
    const Read* read = s->connection >= 0 ? Current(*s) : nullptr;
    if (read && read->kind == Read::kError) {
      *code = read->code;
      Advance(*s);
    }
    return 0;
  }
  int LocalAddress(int64_t socket, platform::sockets::Address* local) override {
    Socket* s = Find(socket);
    if (!s) return Fail(10038);
    *local = platform::sockets::Address::Make(0x7F000001,
                                              static_cast<uint16_t>(50000 + (socket - kFirstDescriptor)));
    return 0;
  }
  int Wait(int64_t socket, bool for_writing, uint32_t milliseconds) override {
    Socket* s = Connected(socket);
    if (!s) return Fail(10038);
    if (for_writing) return platform::sockets::kWritable;
    const Read* read = Current(*s);
    if (!read || read->kind == Read::kData) return platform::sockets::kReadable;
    if (read->kind == Read::kError) return platform::sockets::kReadable | platform::sockets::kException;
    Advance(*s);  // a stall lasts one wait, however long the client waits
    Pass(milliseconds == platform::sockets::kNoLimit ? 0 : milliseconds);
    return 0;
  }
  bool Resolve(const char* host, uint16_t port, platform::sockets::Address* address) override {
    if (host && std::strcmp(host, "localhost") == 0) {
      *address = platform::sockets::Address::Make(0x7F000001, port);
      return true;
    }
    Fail(11001);
    return false;
  }

 private:
  // Far above any real descriptor: a stray close of one by the system's
  // sockets fails harmlessly.
  static constexpr int64_t kFirstDescriptor = 2000000000;

  struct Socket {
    int connection = -1;  // index into connections_, -1 before the connect
    size_t step = 0;      // the read step due
    size_t offset = 0;    // bytes of that step already delivered
    int receiveTimeoutMs = 0;
    bool open = true;
  };

  static int Fail(int code) {
    platform::sockets::SetLastError(code);
    return -1;
  }

  // Time passes on the current clock; never on the system's, where it
  // would be a real wait.
  static void Pass(uint32_t milliseconds) {
    if (&platform::CurrentClock() == &platform::Service<platform::Clock>::Default()) std::abort();
    platform::CurrentClock().Sleep(milliseconds);
  }

  Socket* Find(int64_t descriptor) {
    const int64_t index = descriptor - kFirstDescriptor;
    if (index < 0 || index >= static_cast<int64_t>(sockets_.size())) return nullptr;
    return &sockets_[static_cast<size_t>(index)];
  }
  Socket* Connected(int64_t descriptor) {
    Socket* s = Find(descriptor);
    return s && s->open && s->connection >= 0 ? s : nullptr;
  }
  Read* Current(const Socket& s) {
    std::vector<Read>& reads = connections_[s.connection].reads;
    return s.step < reads.size() ? &reads[s.step] : nullptr;
  }
  static void Advance(Socket& s) {
    ++s.step;
    s.offset = 0;
  }

  std::vector<ScriptedConnection> connections_;
  std::vector<std::string> written_;
  std::vector<Delivery> deliveries_;
  std::vector<Socket> sockets_;
  size_t next_connection_ = 0;
  platform::ScopedOverride<platform::SocketTransport> use_;
};

}  // namespace testing_support
