#pragma once
// cc::Socket: an IPv4 TCP client socket. It resolves a host name or dotted
// address, connects with a time-out, sends (also several pieces in one gather
// send) and receives with optional time-outs, and reports its addresses.
// Every failure is thrown through the socket's own cc::SocketError, so each
// exception names the peer the socket was connecting to.
//
// Sockets are counted (CCSharedPtr_Base): hold them in CCSharedPtr<>.
//
// States (GetState):
//   kClosed (0)       no connection; Connect or Bind leave it.
//   kConnecting (1)   a connect with a time-out is under way; WaitConnected
//                     turns it into kConnected.
//   kConnected (2)    data flows both ways.
//   kBound (3)        bound to a local address (a listener).
//   kSendShut (5)     our sending side is shut down; receiving goes on.
// A fetched error of the categories 7 to 14 or 16 (the connection is gone)
// makes the state kClosed.
//
// Time-outs are milliseconds; in the waits (uint32_t) -1 means no limit.
//
// Low-speed limit (SetLowSpeedLimit), in the manner of curl's: from each
// connect on, time runs in windows of `milliseconds`; a window that ends
// with fewer than `bytes` received ends the next receive as a time-out
// (10060), however the bytes trickle in. Under an armed cc::NetworkDeadline
// every wait ends at the deadline, except for a connection that is
// delivering (a window, or the current one so far, reached `bytes`): that
// one may finish under the low-speed limit alone.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "common/cc_shared_ptr.h"
#include "common/cc_string.h"
#include "net/socket/selector.h"
#include "net/socket/socket_error.h"
#include "platform/sockets.h"

namespace cc {

class Socket : public CCSharedPtr_Base, public Selector::Item, public SocketError {
 public:
  enum State {
    kClosed = 0,
    kConnecting = 1,
    kConnected = 2,
    kBound = 3,
    kSendShut = 5,
  };

  // One piece of a gather send: its bytes and their count.
  using Buffer = std::pair<const void*, size_t>;

  static constexpr int kStreamType = 1;  // SOCK_STREAM

  Socket();
  ~Socket() override;

  // Starts the socket service once per process (every Create does this).
  // Throws NetworkNotAvailable "Startup failed" with the service's result,
  // or "Startup failed due to old WinSock" (10092) when the version granted
  // is not 2.2.
  static void StartNetwork();
  // The check StartNetwork applies to the service's answer.
  static void CheckStartUp(int result, uint16_t granted_version);

  // Closes any connection and opens a fresh socket; byte counters and the
  // receive-shut flag start over.
  virtual void Create();
  // Creates the socket and binds it to the port on the address (any address
  // when null). Answers 0.
  virtual int Bind(int port, const char* address);
  virtual int GetState() const;
  // Opens a fresh connection. A time-out of -1 connects plainly (blocking);
  // otherwise the connect waits at most that long and answers false when
  // the time ran out. A dotted address never asks the resolver.
  virtual bool Connect(const char* host, int port, uint32_t timeout_ms);
  // Whether the connection is up, waiting at most `timeout_ms` for a connect
  // under way; 0 asks without waiting.
  virtual bool WaitConnected(uint32_t timeout_ms);
  virtual bool IsConnecting();
  virtual void Close();
  // Aborts the connection so that a call blocked on it (in another thread)
  // returns; the descriptor itself is released by Close.
  virtual void CloseDescriptor();

  virtual Socket& SendBuffers(const std::vector<Buffer>& buffers);
  virtual Socket& SendGather(const Buffer* buffers, int count);
  virtual Socket& SendString(const CCString& text);
  virtual Socket& SendText(const char* text);
  virtual Socket& Send(const void* data, size_t length);

  // Whatever has arrived (waiting for something when blocking); empty when
  // the peer has closed.
  virtual CCString ReceiveAvailable();
  // Up to `size` bytes; 0 when the peer has closed.
  virtual int Receive(void* buffer, int size);
  // Up to `first_size` + `second_size` bytes in one receive, into `first`
  // and then `second`; 0 when the peer has closed.
  int ReceiveSplit(void* first, int first_size, void* second, int second_size);

  // Dotted address texts; the port (host order) goes to `port` when given.
  virtual CCString GetLocalAddress(int* port);
  virtual CCString GetPeerAddress(int* port);

  virtual bool WaitReadable(uint32_t timeout_ms);
  virtual bool WaitWritable(uint32_t timeout_ms);

  virtual Socket& SetBlocking(bool on);
  virtual Socket& SetSendTimeout(int milliseconds);
  virtual Socket& SetReceiveTimeout(int milliseconds);
  // 0 bytes or 0 milliseconds: no low-speed limit. Applies from the next
  // connect.
  void SetLowSpeedLimit(int bytes, int milliseconds);

  // After fetching, a category that means the connection is gone (7 to 14,
  // 16) closes the socket's state.
  int FetchLastError() override;
  // Takes the socket's pending error as the last error and fetches it.
  void OnException() override;

  uint64_t GetBytesReceived() const { return bytes_received_; }
  uint64_t GetBytesSent() const { return bytes_sent_; }
  bool IsBlocking() const { return blocking_; }
  bool IsReceiveShut() const { return receive_shut_; }
  int GetReceiveTimeout() const { return receive_timeout_; }

 protected:
  // Every descriptor call goes through the current transport (the system's
  // sockets, or a test's scripted one).
  static platform::SocketTransport& Transport() { return platform::CurrentTransport(); }
  // Makes the socket own an accepted connection (state kConnected).
  void Adopt(int64_t descriptor, const platform::sockets::Address& peer);
  // Throws the category alone (no code).
  [[noreturn]] void ThrowCategory(int category);
  // Fetches the last error and throws it, whatever its code (0 included).
  [[noreturn]] void ThrowLastError();
  // Sets receive shut and shuts the receiving side down.
  void ShutReceiving();
  void SetState(int state) { state_ = state; }

  std::unique_ptr<platform::sockets::Address> peer_;
  uint64_t bytes_received_ = 0;
  uint64_t bytes_sent_ = 0;
  int socket_type_ = kStreamType;
  int receive_timeout_ = 0;
  int state_ = kClosed;
  bool blocking_ = true;
  bool receive_shut_ = false;

 private:
  bool ResolvePeer(const char* host, int port);
  int WaitFor(bool for_writing, uint32_t timeout_ms);
  // Waits until a receive can go ahead: false when the receive time-out,
  // the low-speed limit or the deadline ends the wait.
  bool AwaitData();
  bool IsDelivering() const;
  void StartSpeedWindow();

  int low_speed_bytes_ = 0;
  int low_speed_ms_ = 0;
  int64_t window_start_ = 0;  // monotonic milliseconds
  int64_t window_bytes_ = 0;
  bool delivered_ = false;  // a whole window reached the low-speed bytes
};

}  // namespace cc
