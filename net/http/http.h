#pragma once
// cc::HTTP: the HTTP/1.1 message layer on one buffered TCP socket. It writes
// the head of a request, parses response headers, frames response bodies
// (fixed length or chunked) and reads them, and defines the HTTP exceptions.
// The status line, the first-party request headers and the headers it does
// not handle itself come from its subclass cc::HTTPClient.
//
// Body framing:
//   Content-Length: 5             => 5 bytes, then Complete
//   Transfer-Encoding: chunked    => "1A;ext=v\r\n" 26 bytes "\r\n" ... "0\r\n"
//                                    then the trailer lines and "\r\n"
//   neither                       => an empty body (reading to the close is
//                                    not supported)
//   HEAD, 204, 304, 412           => no body whatever the headers say
//
// Body lengths and counters are 32-bit: a Content-Length, a Content-Range
// value or a chunk size above 2,147,483,647 (or a negative one) is an
// UnexpectedResponse, never a wrapped count.
//
// Limits against a hostile peer, each an OverLimit refusal (not retried):
//   the head of one response (status lines, headers, continuation lines
//   and trailers)                 at most kMaxHeadBytes and kMaxHeadLines
//   a chunk-size line             at most kMaxFramingLine bytes
//   a body                        at most bodyLimit bytes, refused as soon
//                                 as its length or a chunk announces more;
//                                 no more than that is ever reserved
//
// Only Kill may be called from another thread.

#include <atomic>
#include <cstdint>
#include <map>

#include "common/cc_shared_ptr.h"
#include "common/cc_string.h"
#include "net/socket/buffered_tcp_socket.h"
#include "net/socket/socket_error.h"

namespace cc {

class HTTP {
 public:
  class Exception;

  static constexpr int kMaxHeadBytes = 262144;
  static constexpr int kMaxHeadLines = 1000;
  static constexpr int kMaxFramingLine = 4096;

  // The states of the message being received. Operations compare them with
  // less-than, so the order matters.
  enum State {
    // No connection; the next request connects.
    Closed = 0,
    // Connected, nothing of a response read yet: the next reading call
    // reads a status line.
    Idle = 1,
    // Header lines are being read; an empty line leads to ReadingBody.
    ReadingHeaders = 2,
    // The headers are done and body bytes (or the next chunk-size line) are
    // due; `remaining` counts the bytes of the body or the current chunk.
    ReadingBody = 3,
    // The body was read to its end (or there is none). The client turns this
    // back into Idle before it reads the next response.
    Complete = 4,
  };

  // The body of one direction: the response being read or the request being
  // written.
  struct MessageInfo {
    CCString contentEncoding;
    CCString contentType;
    int32_t contentLength = 0;
    int32_t rangeStart = 0;
    int32_t rangeEnd = -1;  // -1: no Content-Range
    int32_t rangeTotal = -1;
    std::map<CCString, CCString> extraHeaders;  // written in key order
    bool chunked = false;
  };

  // Options of the next request only.
  struct RequestOptions {
    int64_t ifModifiedSince = 0;    // 0: none
    int64_t ifUnmodifiedSince = 0;  // 0: none
    int32_t rangeStart = -1;
    int32_t rangeLength = 0;  // 0: no Range header
  };

  // Values of the last response that the client's header hook keeps.
  struct ResponseInfo {
    CCString location;
    int64_t date = 0;
    int64_t lastModified = 0;
  };

  // Takes one counted reference to the socket for its lifetime.
  explicit HTTP(BufferedTCPSocket* socket);
  HTTP(const HTTP&) = delete;
  HTTP& operator=(const HTTP&) = delete;

  // Names for the continuing argument of ReadHeaders.
  static constexpr bool kNewResponse = false;
  static constexpr bool kContinuing = true;

  // Reads header lines up to the empty line. Not continuing: starts a new
  // response (ResetIncoming, ReadingHeaders). Continuing (after the last
  // chunk): reads one line. Answers true when the line that ends the
  // section was read.
  virtual bool ReadHeaders(bool continuing);
  virtual void ResetOutgoing();
  virtual void ResetIncoming();
  // Appends the first-party request header lines.
  virtual void WriteRequestHeaders(CCString& block) = 0;
  // A header the layer does not handle itself; true when taken.
  virtual bool OnHeader(const CCString& name, const CCString& value) = 0;
  // Reads the status line and headers when they are due; answers the state.
  virtual State WaitForHeaders();
  // Accounts n body bytes just read; answers the state.
  virtual State OnReceived(int n);
  virtual void OnBodyComplete();
  // Sets up the whole body, or reads the next chunk-size line.
  virtual void BeginBodyPart();
  virtual ~HTTP();
  virtual void Close();
  // Reads the status line and headers of the next response.
  virtual void ReadResponse() = 0;
  // A piece of the body (empty: the body is complete).
  virtual CCString Receive();
  // Up to `length` body bytes into `buffer`; 0 at the end of the body.
  virtual int Receive(char* buffer, int length);
  // The whole body; empty when it was already read.
  virtual CCString Body();
  // Appends the next part of the body to `body`; true while more is due.
  // The same text must be passed on every call for one body.
  virtual bool ContinueReceivingBody(CCString& body);
  // Whether body bytes can be read without waiting longer than timeoutMs.
  virtual bool DataAvailable(int timeoutMs);
  // From another thread: aborts the transfer. The owning thread then throws
  // ConnectionKilled.
  virtual void Kill();

  // The header block of the request being written; resets the outgoing
  // description and the request options.
  CCString BuildHeaderBlock();
  // Writes the chunked body of the current request (one chunk and the last
  // chunk) and closes it.
  void SendChunk(int length, const char* data);

  // The Range header for a start S and a length L:
  //   L = 0  => ""                      S = -1 => "Range: bytes=-L\r\n"
  //   L = -1 => "Range: bytes=S-\r\n"    else   => "Range: bytes=S-(S+L-1)\r\n"
  static CCString BuildRangeHeader(int32_t start, int32_t length);

  State GetState() const { return state; }
  int32_t GetBodyReceived() const { return bodyReceived; }
  int32_t GetRemaining() const { return remaining; }
  BufferedTCPSocket& GetSocket() const { return *socket; }

  // Set by callers before requests.
  CCString from;       // "From" header; not written when empty
  CCString userAgent;  // "User-Agent" header; not written when empty
  // Of the last response.
  CCString server;
  MessageInfo incoming;
  MessageInfo outgoing;
  RequestOptions requestOptions;
  ResponseInfo responseInfo;
  // Applied to the socket after each connect.
  int32_t sendTimeoutMs = 30000;
  int32_t receiveTimeoutMs = 30000;
  // The largest body accepted (OverLimit beyond it); callers set what the
  // file they fetch may be.
  int32_t bodyLimit = 2147483647;

 protected:
  // The socket's current error state (with the peer address), for the
  // exceptions that report a response problem.
  SocketError PeerState() const;
  // Starts the limits of one response's head.
  void LimitHead();
  // A line of the head (status line, header, trailer), within its limits.
  void ReadHeadLine(CCString& line, bool join);
  // A chunk-size line or the line end after a chunk, at most
  // kMaxFramingLine bytes; the head's limits are kept for the trailers.
  void ReadFramingLine(CCString& line);

  CCSharedPtr<BufferedTCPSocket> socket;
  State state = Idle;
  int32_t bodyReceived = 0;
  int32_t chunkSize = 0;
  int32_t chunkReceived = 0;
  int32_t remaining = 0;           // bytes still due in the body, or in the chunk
  int32_t lastBlock = 0;           // the block OnReceived is accounting; else 0
  int32_t outgoingBodyLength = 0;  // -1 while a chunked body is open
  int32_t outgoingBodyAccounted = 0;
  // Written by Kill from another thread and read at the checkpoints; no
  // lock, but atomic so the other thread's write is seen.
  std::atomic<bool> killed{false};

 private:
  void HandleHeaderLine(const CCString& line);
};

// The HTTP exception tree, under the root of the socket exceptions.
//
//   what() of Exception and its children (but the UnhandledResponse branch):
//     "HTTP::Exception: " + message [+ " (" + peer + ")"]
//   what() of UnhandledResponse and its children:
//     "HTTP::Exception::UnhandledResponse: " + message
//     [+ " (" + status [+ " - " + peer] + ")"]   when the status is not 0
//
//   ClientError("Not Found", 404, peer 10.0.0.1)
//     => "HTTP::Exception::UnhandledResponse: Not Found (404 - 10.0.0.1)"
class HTTP::Exception : public SocketError::Exception {
 public:
  class BadURL;
  class UnsupportedProtocol;
  class LostConnection;
  class UnexpectedResponse;
  class UnhandledResponse;
  class ConnectionKilled;

  Exception(const SocketError& error, const CCString& message);
  // A copy of a caught exception: message, state and built texts, so its
  // what() stays the caught exception's text.
  explicit Exception(const SocketError::Exception& caught);
  ~Exception() override;
  const char* what() const noexcept override;
  CCString GetDescription() const override;
};

class HTTP::Exception::BadURL : public HTTP::Exception {
 public:
  using Exception::Exception;
  ~BadURL() override;
};

class HTTP::Exception::UnsupportedProtocol : public HTTP::Exception {
 public:
  using Exception::Exception;
  ~UnsupportedProtocol() override;
};

// Made from a caught ConnectionClosed when the retries are used up.
class HTTP::Exception::LostConnection : public HTTP::Exception {
 public:
  using Exception::Exception;
  ~LostConnection() override;
};

class HTTP::Exception::UnexpectedResponse : public HTTP::Exception {
 public:
  class BadResponse;
  class OverLimit;
  using Exception::Exception;
  ~UnexpectedResponse() override;
};

class HTTP::Exception::UnexpectedResponse::BadResponse : public HTTP::Exception::UnexpectedResponse {
 public:
  using UnexpectedResponse::UnexpectedResponse;
  ~BadResponse() override;
};

// A head or body beyond the limits that keep a hostile peer from exhausting
// memory. Retrying would only fetch the same again: neither the client nor
// the fetches retry it.
class HTTP::Exception::UnexpectedResponse::OverLimit : public HTTP::Exception::UnexpectedResponse {
 public:
  using UnexpectedResponse::UnexpectedResponse;
  ~OverLimit() override;
};

class HTTP::Exception::UnhandledResponse : public HTTP::Exception {
 public:
  class Redirection;
  class ClientError;
  class ServerError;

  UnhandledResponse(const SocketError& error, const CCString& message, int32_t statusCode);
  ~UnhandledResponse() override;
  const char* what() const noexcept override;

  int32_t GetStatusCode() const { return statusCode_; }

 private:
  int32_t statusCode_;
};

class HTTP::Exception::UnhandledResponse::Redirection : public HTTP::Exception::UnhandledResponse {
 public:
  using UnhandledResponse::UnhandledResponse;
  ~Redirection() override;
};

class HTTP::Exception::UnhandledResponse::ClientError : public HTTP::Exception::UnhandledResponse {
 public:
  using UnhandledResponse::UnhandledResponse;
  ~ClientError() override;
};

class HTTP::Exception::UnhandledResponse::ServerError : public HTTP::Exception::UnhandledResponse {
 public:
  using UnhandledResponse::UnhandledResponse;
  ~ServerError() override;
};

class HTTP::Exception::ConnectionKilled : public HTTP::Exception {
 public:
  ConnectionKilled();
  ~ConnectionKilled() override;
};

}  // namespace cc
