#pragma once
// cc::HTTPClient: the HTTP/1.1 client over one buffered TCP socket. It sends
// GET and HEAD requests to one server at a time (directly, or through the
// proxy of the user's Internet settings), keeps every request sent and not
// yet answered in the sent queue (pipelining), reads the responses in order,
// and recovers from lost connections: it reconnects, resends the queue and,
// inside a body, resumes with a Range request.
//
//   cc::HTTPClient client;
//   client.userAgent = "Kestrel Player/1.0.3.154";
//   client.Request("GET", "http://127.0.0.1:8080/file");
//   CCString body = client.Body();   // reads the head on first use
//
// Reading a response runs in passes (3, plus 10 once for "Retry" socket
// errors): a 5xx is retried after 2000 ms and 4000 ms, a lost connection is
// retried at once; 3xx and 4xx reach the caller at once. Every handled
// failure closes the socket and is passed to the report callback. An
// OverLimit refusal is never retried, and once an armed cc::NetworkDeadline
// has passed no pass, wait or reconnect begins.
//
// An attempt that receives fewer than lowSpeedLimit bytes in a window of
// lowSpeedTimeMs ends as a time-out (10060), as curl's low-speed limit.
//
// Corking (holding requests back) is not provided: the corked flag and the
// corked queue exist and are checked, but nothing sets the flag.

#include <cstdint>
#include <deque>
#include <functional>

#include "common/cc_string.h"
#include "net/http/http.h"
#include "net/http/url.h"

namespace cc {

class HTTPClient : public HTTP {
 public:
  // One request in a queue.
  struct PendingRequest {
    PendingRequest(const char* method, const CCString& target, const CCString& headerBlock,
                   int32_t rangeStart, int32_t rangeLength);

    CCString method;       // case-insensitive
    CCString target;       // the path, or the whole URL through a proxy
    CCString requestLine;  // method " " target " HTTP/1.1\r\n"
    CCString headerBlock;
    CCString rangeHeader;  // empty when rangeLength is 0
    CCString body;         // to resend; always empty here
    int32_t rangeStart;
    int32_t rangeLength;
    bool isHead;
  };

  using ReportCallback = void (*)(const CCString& text, void* user);

  // The places that report failures, as they appear in report texts
  // ("peer - HTTP(site) - message - URL").
  enum ReportSite {
    kSiteRequestSend = 1,
    kSiteConnectedCheck = 2,
    kSiteConnect = 3,
    kSiteReadClientError = 10,
    kSiteReadServerError = 11,
    kSiteReadConnectionClosed = 12,
    kSiteReadSocketError = 13,
    kSiteReadOther = 14,
    kSiteReceiveConnectionClosed = 20,
    kSiteReceiveClientError = 21,
    kSiteReceiveSocketError = 22,
    kSiteReceiveOther = 23,
    kSiteReceiveTextConnectionClosed = 30,
    kSiteReceiveTextSocketError = 31,
    kSiteReceiveTextOther = 32,
  };

  // How a reading operation recovers from a failure: the one ladder of
  // catches and passes, with what differs between the operations.
  struct Recovery {
    // Which statuses are told apart from other socket errors. On the head
    // of a response, 3xx and 4xx end the operation and 5xx waits and
    // reconnects; inside a body only a 4xx (a refused resumption) is
    // resumed again; otherwise a status is a socket error like any other.
    enum Statuses { kHeadStatuses, kResumedClientErrors, kNoStatuses };
    // How a pass starts again: resend the queue, or resume the body.
    enum Step { kReconnect, kResume };

    Statuses statuses = kNoStatuses;
    Step step = kResume;
    // The sites of the failure reports; those of statuses the plan does not
    // tell apart are not used.
    ReportSite serverErrorSite = kSiteReadServerError;
    ReportSite clientErrorSite = kSiteReadClientError;
    ReportSite connectionClosedSite = kSiteReadConnectionClosed;
    ReportSite socketErrorSite = kSiteReadSocketError;
    ReportSite otherSite = kSiteReadOther;
  };

  HTTPClient();
  ~HTTPClient() override;

  // Sends a request (it does not wait for the response). Throws BadURL for a
  // URL that does not parse or whose text holds a CR, LF or NUL byte (no
  // byte is sent then), UnsupportedProtocol for anything but "http".
  void Request(const char* method, const CCString& text);

  // Ends an open chunked request body with the last chunk.
  void EndChunkedBody();
  // Disposes of the unread body: read and dropped when chunked-free and at
  // most `limit` bytes remain, else the connection is abandoned.
  void SkipBody(int32_t limit);
  // Reconnects and resends the sent queue; the first request asks for the
  // rest of its entity after `offset` bytes when offset is not 0.
  void Reconnect(int32_t offset);
  // After a connection was lost inside a body: reconnects, asks for the
  // rest and checks that the answer continues the body ("Unable to Resume").
  void Resume();

  // The overrides of the message layer.
  void ResetOutgoing() override;
  void ResetIncoming() override;
  void WriteRequestHeaders(CCString& block) override;
  bool OnHeader(const CCString& name, const CCString& value) override;
  State WaitForHeaders() override;
  void OnBodyComplete() override;
  void Close() override;
  void ReadResponse() override;
  CCString Receive() override;
  int Receive(char* buffer, int length) override;

  size_t GetSentCount() const { return sentQueue.size(); }
  const std::deque<PendingRequest>& GetSentQueue() const { return sentQueue; }
  const URL& GetURL() const { return url; }
  bool IsUsingProxy() const { return useProxy; }
  const CCString& GetProxyHost() const { return proxyHost; }
  int32_t GetProxyPort() const { return proxyPort; }

  ReportCallback reportCallback = nullptr;
  void* reportUser = nullptr;
  // Of the last status line.
  CCString reasonPhrase;
  int32_t statusCode = 0;
  int32_t connectTimeoutMs = 30000;
  // The low-speed limit, applied to the socket after each connect.
  int32_t lowSpeedLimit = 1024;
  int32_t lowSpeedTimeMs = 30000;

 protected:
  void LoadProxySettings();
  void EnsureConnected();
  bool ConnectSocket();
  // Closes the socket, state Idle, and tells the report callback.
  void ReportFailure(const CCString& message, int site);
  // The status lines and headers of one response, then the status class
  // check and the body set-up.
  void ReadStatusAndHeaders();
  void SetSocketTimeouts();

  // Runs `attempt` in passes (3, plus 10 once for "Retry" socket errors)
  // until it succeeds, a failure ends the operation, or no pass is left.
  // With `handOut`, a block that arrived before a failure is stored there
  // and ends the operation after the body was resumed.
  void RunWithRecovery(const Recovery& plan, const std::function<void()>& attempt, int* handOut);
  static constexpr int* kNoHandOut = nullptr;

  static const Recovery kReadingHead;
  static const Recovery kReceivingIntoBuffer;
  static const Recovery kReceivingText;

  enum RecoveryEnd { kRetried, kHandedOut };
  // One failure of a pass: rethrows it, throws what it turns into, or makes
  // ready for the next pass.
  RecoveryEnd Recover(const Recovery& plan, const SocketError::Exception& e, int& passes, bool& granted,
                      int* handOut);
  bool HandOutLastBlock(int* handOut);
  void Retry(const Recovery& plan);

  std::deque<PendingRequest> sentQueue;    // front: the one being answered
  std::deque<PendingRequest> corkedQueue;  // never filled: no corking
  URL url;
  CCString connectedHost;
  CCString proxyHost;
  int32_t connectedPort = -1;
  int32_t proxyPort = 0;  // 0 until the proxy settings were read
  bool corked = false;
  bool throwOnUnhandledStatus = true;
  bool useProxy = true;  // until the settings are read
};

}  // namespace cc
