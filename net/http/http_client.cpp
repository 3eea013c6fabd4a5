/*
 * Sends HTTP/1.1 requests to a server or proxy and reads the responses in the order of the
 * requests, reconnecting after failures. Request builds a request and sends or corks it; a sent
 * one stays in sentQueue until its response is complete, so that Reconnect can write it again. The
 * reading calls run their attempt through RunWithRecovery, and Recover decides from the exception
 * whether to rethrow, hand out data already read, or try again. Retry then either repeats the
 * whole request or resumes the body through a Range header. The state, the byte counters and
 * sentQueue are shared by all of these and must change together.
 */
#include "net/http/http_client.h"

#include <exception>
#include <functional>
#include <vector>

#include "common/registry_key.h"
#include "net/http/http_date.h"
#include "net/http/http_parse.h"
#include "net/socket/network_deadline.h"

namespace cc {
namespace {

using ClientError = HTTP::Exception::UnhandledResponse::ClientError;
using Redirection = HTTP::Exception::UnhandledResponse::Redirection;
using ServerError = HTTP::Exception::UnhandledResponse::ServerError;
using BadResponse = HTTP::Exception::UnexpectedResponse::BadResponse;
using ConnectionClosed = SocketError::Exception::ConnectionClosed;
using OverLimit = HTTP::Exception::UnexpectedResponse::OverLimit;

// No pass is left, or the network stages' time is up.
bool OutOfPasses(int passes) { return passes <= 0 || NetworkDeadline::HasPassed(); }

constexpr char kInternetSettings[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// The row of the recovery ladder a failure takes. A status that the plan
// does not tell apart is a socket error like any other.
enum class Row { kRedirection, kClientError, kServerError, kOverLimit, kConnectionClosed, kSocketError };

// The plan decides how far HTTP statuses count. A 503 takes kServerError while a response head is
// read, but kSocketError under the two receiving plans.
Row RowOf(const SocketError::Exception& e, HTTPClient::Recovery::Statuses statuses) {
  const bool head = statuses == HTTPClient::Recovery::kHeadStatuses;
  if (head && dynamic_cast<const Redirection*>(&e)) return Row::kRedirection;
  if (statuses != HTTPClient::Recovery::kNoStatuses && dynamic_cast<const ClientError*>(&e)) {
    return Row::kClientError;
  }
  if (head && dynamic_cast<const ServerError*>(&e)) return Row::kServerError;
  if (dynamic_cast<const OverLimit*>(&e)) return Row::kOverLimit;
  if (dynamic_cast<const ConnectionClosed*>(&e)) return Row::kConnectionClosed;
  return Row::kSocketError;
}

// The cast is unchecked: call this only for an exception that RowOf has placed in the client error
// row.
int32_t StatusOf(const SocketError::Exception& e) {
  return static_cast<const HTTP::Exception::UnhandledResponse&>(e).GetStatusCode();
}

// Walks the counted length, not up to the first NUL, so a NUL inside the text and whatever follows
// it are seen.
bool HoldsLineBreakOrNul(const CCString& text) {
  const char* bytes = text.GetText();
  for (int i = 0; i < text.GetLength(); ++i)
    if (bytes[i] == '\r' || bytes[i] == '\n' || bytes[i] == '\0') return true;
  return false;
}

}  // namespace

// Keeps the request in separate pieces, because Reconnect may have to replace the Range header and
// leave the rest as it was.
HTTPClient::PendingRequest::PendingRequest(const char* m, const CCString& t, const CCString& h, int32_t start,
                                           int32_t length)
    : method(m), target(t), headerBlock(h), rangeStart(start), rangeLength(length) {
  method.SetFlags(method.GetFlags() | CCString::kCaseInsensitive);
  requestLine = method;
  requestLine.SetFlags(0);
  requestLine.Append(" ");
  requestLine.Append(target);
  requestLine.Append(" HTTP/1.1\r\n");
  rangeHeader = BuildRangeHeader(rangeStart, rangeLength);
  // method was marked case-insensitive above, so "head" counts as HEAD too, while the request line
  // keeps the spelling given.
  isHead = method.Compare("HEAD") == 0;
}

HTTPClient::HTTPClient() : HTTP(new BufferedTCPSocket()) {}

HTTPClient::~HTTPClient() = default;

// ---- requests ----------------------------------------------------------------------

void HTTPClient::WriteRequestHeaders(CCString& block) {
  block.Append("Host: ");
  block.Append(url.host);
  // Port 80 is the HTTP default and is left out; port 8080 gives "Host: name:8080".
  if (url.port != 80) {
    block.Append(":");
    block.AppendInt(url.port);
  }
  block.Append("\r\n");
  if (!from.IsEmpty()) {
    block.Append("From: ");
    block.Append(from);
    block.Append("\r\n");
  }
  if (!userAgent.IsEmpty()) {
    block.Append("User-Agent: ");
    block.Append(userAgent);
    block.Append("\r\n");
  }
  if (requestOptions.ifModifiedSince != 0)
    FormatHttpDate(requestOptions.ifModifiedSince, block, "If-Modified-Since: ");
  if (requestOptions.ifUnmodifiedSince != 0)
    FormatHttpDate(requestOptions.ifUnmodifiedSince, block, "If-Unmodified-Since: ");
}

void HTTPClient::Request(const char* method, const CCString& text) {
  // A line break in the target or the Host would let the URL write header
  // lines (or a second request) of its own.
  if (HoldsLineBreakOrNul(text) || !URL::Parse(text.GetText(), url)) {
    throw Exception::BadURL(SocketError(), "Bad URL");
  }
  if (url.scheme != URL::kHTTP) throw Exception::UnsupportedProtocol(SocketError(), "Unsupported protocol");
  // An open chunked body has length -1, so it passes this test and is ended below instead.
  if (outgoingBodyAccounted < outgoingBodyLength) {
    throw Exception(SocketError(), "Cannot send new response until body is complete");
  }
  if (outgoing.chunked && outgoing.contentLength != 0) {
    throw Exception(SocketError(), "Cannot have a Content-Length with Chunked");
  }
  // The last chunk must go out before the next request line, or the server would read that line as
  // part of the chunked body. It also has to precede EnsureConnected, which may close the
  // connection.
  if (outgoingBodyLength == -1) EndChunkedBody();

  EnsureConnected();

  // The body length and the range are copied first, because BuildHeaderBlock resets both outgoing
  // and requestOptions.
  outgoingBodyLength = outgoing.chunked ? -1 : outgoing.contentLength;
  outgoingBodyAccounted = 0;
  int32_t rangeStart = requestOptions.rangeStart;
  int32_t rangeLength = requestOptions.rangeLength;
  CCString headerBlock = BuildHeaderBlock();
  // A proxy needs the full URL in the request line to know where to forward it; a server reached
  // directly gets only the path.
  PendingRequest request(method, useProxy ? text : url.path, headerBlock, rangeStart, rangeLength);

  if (corked) {
    corkedQueue.push_back(request);
  } else {
    try {
      // The Range header may be an empty piece. The final line break is the empty line that ends
      // the head, so the header block must not bring its own.
      Socket::Buffer pieces[] = {
          {request.requestLine.GetText(), static_cast<size_t>(request.requestLine.GetLength())},
          {request.headerBlock.GetText(), static_cast<size_t>(request.headerBlock.GetLength())},
          {request.rangeHeader.GetText(), static_cast<size_t>(request.rangeHeader.GetLength())},
          {"\r\n", 2},
      };
      socket->SendGather(pieces, 4);
    } catch (const std::exception& e) {
      // A failed send is reported and passed on, not retried. The request has not entered
      // sentQueue yet, so no later Reconnect repeats it.
      ReportFailure(e.what(), kSiteRequestSend);
      throw;
    } catch (...) {
      ReportFailure("Unknown exception", kSiteRequestSend);
      throw;
    }
    sentQueue.push_back(request);
  }
  // A response still being read keeps its state, since this request may be queued behind it on the
  // same connection.
  if (state == Complete || state == Closed) state = Idle;
  outgoingBodyAccounted = outgoingBodyLength;
}

void HTTPClient::EndChunkedBody() {
  // While corked, requests wait in corkedQueue, and a chunk written now would overtake them.
  if (corked) throw Exception(SocketError(), "Cannot send chunk while corked");
  SendChunk(0, nullptr);  // no data: the last chunk alone
}

// ---- connections -------------------------------------------------------------------

void HTTPClient::LoadProxySettings() {
  // Stays false on every early return, so EnsureConnected then connects directly to the host of
  // the URL.
  useProxy = false;
  if (platform::registry::BypassesProxy(kProgramRegistryFile, url.host.GetText(), url.port))
    return;  // no_proxy names it
  RegistryKey key;
  if (!key.Open(kInternetSettings, RegistryKey::kCurrentUser)) return;
  uint32_t enabled = 0;
  if (!ReadRegistryDword(key.GetHandle(), "ProxyEnable", enabled) || enabled == 0) {
    key.Close();
    return;
  }
  CCString server = key.GetString("ProxyServer");
  key.Close();
  // "proxy:8080" gives host "proxy" and port 8080. "proxy" alone gives port 0, which becomes 80
  // below. An empty entry leaves the proxy off.
  int colon = server.Find(":");
  if (colon < 0) {
    proxyHost = server;
    proxyPort = 0;
  } else {
    proxyHost = server.Mid(0, colon);
    proxyPort = static_cast<int32_t>(server.Mid(colon + 1).ToInt64(10));
  }
  if (!proxyHost.IsEmpty()) {
    if (proxyPort == 0) proxyPort = 80;
    useProxy = true;
  }
}

void HTTPClient::SetSocketTimeouts() {
  socket->SetSendTimeout(sendTimeoutMs);
  socket->SetReceiveTimeout(receiveTimeoutMs);
  socket->SetLowSpeedLimit(lowSpeedLimit, lowSpeedTimeMs);
}

// Keeps the present connection if it leads to the right server and is still up; otherwise it opens
// a new one. Kill is checked between the steps because it can come from another thread at any
// point.
void HTTPClient::EnsureConnected() {
  if (useProxy && proxyPort == 0) LoadProxySettings();
  if (killed) throw Exception::ConnectionKilled();

  // Through a proxy, requests for different hosts share one connection, so a change of host does
  // not count as a new server.
  bool newServer =
      !useProxy && (url.host.Compare(connectedHost) != 0 ||
                    url.host.GetLength() != connectedHost.GetLength() || url.port != connectedPort);
  if (newServer) {
    if (sentQueue.size() == 1 && state == ReadingBody) {
      // With a limit of -1 no body is read off: even 0 bytes left is more than -1, so SkipBody
      // drops the response and its request at once.
      SkipBody(-1);
    } else if (sentQueue.size() > 1 || !corkedQueue.empty()) {
      // Requests still waiting belong to the old server, and a change of connection would lose
      // their answers.
      throw Exception(SocketError(), "Stacked requests can only be made to the same server");
    }
  } else {
    try {
      if (socket->WaitConnected(0)) return;
    } catch (const std::exception& e) {
      ReportFailure(e.what(), kSiteConnectedCheck);
      throw;
    } catch (...) {
      ReportFailure("Unknown exception", kSiteConnectedCheck);
      throw;
    }
  }

  state = Idle;
  // Set before ConnectSocket, which takes its target from these two. Later requests are compared
  // with them, and Reconnect uses them again.
  connectedHost = useProxy ? proxyHost : url.host;
  connectedPort = useProxy ? proxyPort : url.port;
  if (killed) throw Exception::ConnectionKilled();
  socket->Close();
  bool connected = !NetworkDeadline::HasPassed() && ConnectSocket();
  if (connected) {
    SetSocketTimeouts();
  } else {
    ReportFailure("Cannot connect", kSiteConnect);
  }
  // A Kill during the connect also makes it fail, so this test comes before the time-out is
  // thrown.
  if (killed) throw Exception::ConnectionKilled();
  if (!connected) throw SocketError::Exception::Timeout(SocketError(), "HTTPClient::Timeout in connect");
}

bool HTTPClient::ConnectSocket() {
  // Works on a copy: connectedHost must stay as it was stored, or the comparison in
  // EnsureConnected would see a new server. Without a positive port, "name:8080" is split into
  // "name" and 8080, and a plain "name" gets 80.
  CCString host = connectedHost;
  int port = connectedPort;
  if (port <= 0) {
    port = 80;
    int colon = host.Find(":");
    if (colon >= 0) {
      port = static_cast<int>(host.Mid(colon + 1).ToInt64(10));
      host = host.Mid(0, colon);
    }
  }
  return socket->Connect(host.GetText(), port, static_cast<uint32_t>(connectTimeoutMs));
}

// Opens a new connection to the same server and writes all requests in sentQueue again, in their
// order. offset is the number of body bytes already received for the first one; the others have
// had no answer yet and are repeated unchanged.
void HTTPClient::Reconnect(int32_t offset) {
  if (killed) throw Exception::ConnectionKilled();
  socket->Close();
  if (NetworkDeadline::HasPassed() || !ConnectSocket())
    throw SocketError::Exception::Timeout(SocketError(), "HTTPClient::Timeout in connect");
  // Connect opens a fresh socket, so the time-outs are set again: a stalled
  // peer after a reconnect must time out like the first one.
  SetSocketTimeouts();

  std::vector<Socket::Buffer> pieces;
  bool first = true;
  for (PendingRequest& request : sentQueue) {
    pieces.emplace_back(request.requestLine.GetText(), request.requestLine.GetLength());
    pieces.emplace_back(request.headerBlock.GetText(), request.headerBlock.GetLength());
    // With offset 100: no range becomes "bytes=100-", the last 500 bytes become "bytes=-400", and
    // start 200 with length 500 becomes "bytes=300-699". rangeStart and rangeLength keep the
    // original request, so a later resume counts from there again. The new header stays in the
    // queue, so a following Reconnect(0) still asks for the rest only.
    if (first && offset != 0) {
      int32_t start = request.rangeStart;
      int32_t length = request.rangeLength;
      if (length == 0) {
        request.rangeHeader = BuildRangeHeader(offset, -1);
      } else if (start == -1) {
        request.rangeHeader = BuildRangeHeader(-1, length - offset);
      } else {
        request.rangeHeader = BuildRangeHeader(start + offset, length > 0 ? length - offset : length);
      }
    }
    first = false;
    if (!request.rangeHeader.IsEmpty())
      pieces.emplace_back(request.rangeHeader.GetText(), request.rangeHeader.GetLength());
    pieces.emplace_back("\r\n", 2);
    if (!request.body.IsEmpty()) pieces.emplace_back(request.body.GetText(), request.body.GetLength());
  }
  // The queue can be empty, for instance after SkipBody dropped the only request; then just the
  // connection is made.
  if (!pieces.empty()) socket->SendBuffers(pieces);
}

// Besides reporting, this closes the socket and sets the state to Idle, even without a callback,
// so whoever goes on afterwards must reconnect first. The text reads "peer - HTTP(site) - message
// - url", with an empty peer when there is no address.
void HTTPClient::ReportFailure(const CCString& message, int site) {
  const uint32_t address = socket->GetAddress();
  CCString peer = address == 0 ? CCString() : DottedAddress(address);
  socket->Close();
  state = Idle;
  if (!reportCallback) return;
  CCString text(peer);
  text.Append(" - HTTP(");
  text.AppendInt(static_cast<int32_t>(site));
  text.Append(") - ");
  text.Append(message);
  text.Append(" - ");
  text.Append(url.ToString());
  reportCallback(text, reportUser);
}

void HTTPClient::Close() {
  HTTP::Close();
  // With no host and port -1 the next direct request counts as a new server and connects afresh.
  // The queues are emptied so that nothing from before is sent on that connection.
  connectedHost.Clear();
  connectedPort = -1;
  sentQueue.clear();
  corkedQueue.clear();
  corked = false;
}

// ---- responses ---------------------------------------------------------------------

void HTTPClient::ResetOutgoing() {
  HTTP::ResetOutgoing();
  requestOptions = RequestOptions();
}

void HTTPClient::ResetIncoming() {
  HTTP::ResetIncoming();
  // Otherwise a response without a Location header would still show the one of the response
  // before.
  responseInfo = ResponseInfo();
}

// Header names are case-insensitive, so the comparison runs on a copy with that flag set. A
// repeated header replaces the earlier value.
bool HTTPClient::OnHeader(const CCString& name, const CCString& value) {
  CCString key(name);
  key.SetFlags(key.GetFlags() | CCString::kCaseInsensitive);
  if (key.Compare("Location") == 0) {
    responseInfo.location = value;
  } else if (key.Compare("Date") == 0) {
    responseInfo.date = ParseDate(value.GetText());
  } else if (key.Compare("Last-Modified") == 0) {
    responseInfo.lastModified = ParseDate(value.GetText());
  } else if (key.Compare("Server") == 0) {
    server = value;
  } else {
    return false;
  }
  return true;
}

HTTP::State HTTPClient::WaitForHeaders() {
  // Complete with requests still queued means that another response is due. With an empty queue
  // the state is answered as it is, since ReadResponse would throw.
  if (state < ReadingBody || (state == Complete && !sentQueue.empty())) ReadResponse();
  return state;
}

void HTTPClient::OnBodyComplete() {
  state = Complete;
  // The front of sentQueue is the request whose response is being read. Once removed, it is not
  // written again by a Reconnect.
  if (!sentQueue.empty()) sentQueue.pop_front();
}

// Gets rid of the rest of the current body. If more than limit bytes are left, or the body is
// chunked and its full length unknown, a new connection replaces reading. With limit 65536, 50,000
// bytes left are read and dropped, while 80,000 lead to a reconnect.
void HTTPClient::SkipBody(int32_t limit) {
  if (incoming.chunked || incoming.contentLength - bodyReceived > limit) {
    // The order matters: the skipped request must leave the queue before Reconnect writes the
    // queue again.
    OnBodyComplete();
    Reconnect(0);
  }
  // Only this response's body: the state, not WaitForHeaders, decides, so a
  // pipelined response behind it is not read and dropped too.
  char buffer[32768];
  while (state == ReadingBody) {
    if (Receive(buffer, sizeof(buffer)) == 0) break;
  }
}

void HTTPClient::ReadStatusAndHeaders() {
  LimitHead();  // interim responses count towards the limits too
  while (state == Idle) {
    CCString line;
    ReadHeadLine(line, BufferedTCPSocket::kOneLine);
    const Parsed<StatusLine> status = ParseStatusLine(line);
    // This error is thrown before statusCode and reasonPhrase are stored, so they keep their
    // earlier values; other parse errors store what was parsed first.
    if (status.error == ParseError::kUnknownProtocol)
      throw BadResponse(PeerState(), ParseErrorMessage(status));
    statusCode = status.value.code;
    reasonPhrase = status.value.reason;
    if (!status) throw BadResponse(PeerState(), ParseErrorMessage(status));
    ReadHeaders(kNewResponse);
    // Back to Idle makes the loop read the next status line, because the real response follows a
    // 100. Other statuses leave the state past Idle and end the loop.
    if (statusCode == 100) {
      state = Idle;  // the interim response's headers were read and dropped
    } else if (statusCode == 204 || statusCode == 304 || statusCode == 412) {
      OnBodyComplete();
    }
  }

  // Comes after the statuses without a body were completed, so a 304 or 412 still throws here, but
  // its request has already left the queue.
  if (throwOnUnhandledStatus) {
    if (statusCode >= 300 && statusCode <= 399) throw Redirection(PeerState(), reasonPhrase, statusCode);
    if (statusCode >= 400 && statusCode <= 499) throw ClientError(PeerState(), reasonPhrase, statusCode);
    if (statusCode >= 500 && statusCode <= 599) throw ServerError(PeerState(), reasonPhrase, statusCode);
    if (statusCode > 100 && statusCode < 200) {
      throw Exception::UnhandledResponse(PeerState(), reasonPhrase, statusCode);
    }
  }

  if (state == ReadingBody) {
    if (!sentQueue.empty() && sentQueue.front().isHead) {
      OnBodyComplete();
    } else {
      BeginBodyPart();
    }
  }
}

// ---- recovery -----------------------------------------------------------------------

// The three reading operations differ only in these.
const HTTPClient::Recovery HTTPClient::kReadingHead = {
    .statuses = Recovery::kHeadStatuses,
    .step = Recovery::kReconnect,
    .serverErrorSite = kSiteReadServerError,
    .clientErrorSite = kSiteReadClientError,
    .connectionClosedSite = kSiteReadConnectionClosed,
    .socketErrorSite = kSiteReadSocketError,
    .otherSite = kSiteReadOther,
};
// Server errors are not told apart here and take the socket error row, which is why no
// serverErrorSite is given.
const HTTPClient::Recovery HTTPClient::kReceivingIntoBuffer = {
    .statuses = Recovery::kResumedClientErrors,
    .step = Recovery::kResume,
    .clientErrorSite = kSiteReceiveClientError,
    .connectionClosedSite = kSiteReceiveConnectionClosed,
    .socketErrorSite = kSiteReceiveSocketError,
    .otherSite = kSiteReceiveOther,
};
// No status is told apart, so even a 412 is handled as a socket error and may be retried.
const HTTPClient::Recovery HTTPClient::kReceivingText = {
    .statuses = Recovery::kNoStatuses,
    .step = Recovery::kResume,
    .connectionClosedSite = kSiteReceiveTextConnectionClosed,
    .socketErrorSite = kSiteReceiveTextSocketError,
    .otherSite = kSiteReceiveTextOther,
};

// Runs attempt up to three times. passes is lowered before each run, so Recover sees the passes
// still left: 2, 1, then 0. granted lives across the passes so that the extra ones are given once
// per call.
void HTTPClient::RunWithRecovery(const Recovery& plan, const std::function<void()>& attempt, int* handOut) {
  int passes = 3;
  bool granted = false;
  while (passes > 0) {
    --passes;
    try {
      attempt();
      return;
    } catch (const SocketError::Exception& e) {
      if (Recover(plan, e, passes, granted, handOut) == kHandedOut) return;
    } catch (const std::exception& e) {
      // An exception from outside the socket tree is reported and passed on without a retry.
      ReportFailure(e.what(), plan.otherSite);
      throw;
    } catch (...) {
      ReportFailure("Unknown exception", plan.otherSite);
      throw;
    }
  }
}

// Must be called from within the catch handler of RunWithRecovery: each bare throw rethrows the
// exception caught there with its full type. What this method throws leaves RunWithRecovery,
// because a handler does not catch for its own try block.
HTTPClient::RecoveryEnd HTTPClient::Recover(const Recovery& plan, const SocketError::Exception& e,
                                            int& passes, bool& granted, int* handOut) {
  switch (RowOf(e, plan.statuses)) {
    case Row::kRedirection:
      socket->Close();  // redirections are not followed
      throw;
    case Row::kClientError:
      // Kill aborts the transfer, which surfaces as an ordinary failure; testing the flag first
      // turns it into ConnectionKilled and stops the retries.
      if (killed) throw Exception::ConnectionKilled();
      if (plan.statuses == Recovery::kHeadStatuses) {
        socket->Close();
        // A 412 says that a condition set by the request was not met. It goes to the caller
        // without a report.
        if (StatusOf(e) != 412) ReportFailure(e.what(), plan.clientErrorSite);
        throw;
      }
      if (StatusOf(e) == 412) throw;
      ReportFailure(e.what(), plan.clientErrorSite);
      if (OutOfPasses(passes)) throw;
      break;
    case Row::kServerError:
      if (killed) throw Exception::ConnectionKilled();
      ReportFailure(e.what(), plan.serverErrorSite);
      // With the three plain passes, the first failure waits 2000 ms, the second 4000 ms, and the
      // third is rethrown.
      if (passes == 0 || !NetworkDeadline::Pause(static_cast<uint32_t>((3 - passes) * 2000))) throw;
      break;
    case Row::kOverLimit:
      if (killed) throw Exception::ConnectionKilled();
      ReportFailure(e.what(), plan.socketErrorSite);
      throw;  // the same request would only bring the same again
    case Row::kConnectionClosed:
      if (killed) throw Exception::ConnectionKilled();
      ReportFailure(e.what(), plan.connectionClosedSite);
      // Tried before the pass count is tested, so data that arrived is delivered even when the
      // last pass failed.
      if (HandOutLastBlock(handOut)) return kHandedOut;
      if (OutOfPasses(passes)) throw Exception::LostConnection(e);
      break;
    case Row::kSocketError:
      if (killed) throw Exception::ConnectionKilled();
      ReportFailure(e.what(), plan.socketErrorSite);
      if (HandOutLastBlock(handOut)) return kHandedOut;
      // A kRetry failure earns ten more passes, once: after a first failure 2 becomes 12, so at
      // most 13 attempts are made in all.
      if (e.GetError().GetCategory() == SocketError::kRetry && !granted) {
        passes += 10;
        granted = true;
      }
      if (OutOfPasses(passes)) throw Exception(e);
      break;
  }
  // A failure while reconnecting or resuming is not caught by the loop of this operation and goes
  // to its caller.
  Retry(plan);
  return kRetried;
}

bool HTTPClient::HandOutLastBlock(int* handOut) {
  if (!handOut || lastBlock == 0 || NetworkDeadline::HasPassed()) return false;
  // The block arrived; what failed came after it (a line end, the next
  // chunk-size line).
  *handOut = lastBlock;
  // Cleared before Resume, which would otherwise take the block off the count and fetch it again.
  // With 1000 bytes received, 200 of them in this block, the transfer goes on at 1000, not at 800.
  lastBlock = 0;
  Resume();
  return true;
}

void HTTPClient::Retry(const Recovery& plan) {
  if (plan.step == Recovery::kResume) {
    Resume();
  } else {
    // No part of the response is kept, so the request is repeated from the start. Idle makes the
    // next attempt read a status line.
    Reconnect(0);
    state = Idle;
  }
}

void HTTPClient::ReadResponse() {
  RunWithRecovery(
      kReadingHead,
      [this] {
        if (sentQueue.empty()) throw Exception(SocketError(), "No request sent");
        // Unread bytes of the previous body would otherwise be taken for the status line of the
        // next response.
        if (state == ReadingBody) SkipBody(65536);
        if (state == Complete) state = Idle;
        ReadStatusAndHeaders();
      },
      kNoHandOut);
}

// Continues a broken body on a new connection from the first byte not yet delivered, and restores
// the counters so that the caller sees one unbroken body.
void HTTPClient::Resume() {
  // The last block never reached the caller, so it is counted as not received. For a chunked body
  // remaining belongs to a chunk and is left alone.
  if (lastBlock != 0) {
    bodyReceived -= lastBlock;
    if (!incoming.chunked) remaining += lastBlock;
    lastBlock = 0;
  }
  // Saved in locals because reading the new response sets both counters anew.
  int32_t received = bodyReceived;
  int32_t expected = remaining;
  Reconnect(received);
  state = Idle;
  ReadResponse();
  if (!incoming.chunked) {
    // A server that ignores the Range header sends the whole body. With 400 of 1000 bytes
    // received, 600 are expected: a length of 600 passes and contentLength goes back to 1000
    // below, while a length of 1000 is refused.
    if (remaining != expected) throw ClientError(PeerState(), "Unable to Resume", 416);
    incoming.contentLength += received;
  }
  bodyReceived = received;
}

int HTTPClient::Receive(char* buffer, int length) {
  int result = 0;  // also when no pass is left
  // The pointer to result lets a block that is already in buffer be returned although the read
  // failed after it. A retry runs the attempt again and fills buffer from its start.
  RunWithRecovery(
      kReceivingIntoBuffer, [&] { result = HTTP::Receive(buffer, length); }, &result);
  return result;
}

CCString HTTPClient::Receive() {
  CCString piece;  // empty also when no pass is left
  // piece is set only when the read returns, so there is no block to hand out after a failure;
  // Resume asks for its bytes again.
  RunWithRecovery(
      kReceivingText, [&] { piece = HTTP::Receive(); }, kNoHandOut);
  return piece;
}

}  // namespace cc
