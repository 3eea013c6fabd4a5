#include "net/http/http.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "net/http/http_parse.h"
#include "platform/memory.h"

namespace cc {
namespace {

constexpr int32_t kMaxInt32 = std::numeric_limits<int32_t>::max();
// Bodies from this size on are received into memory advised for large pages.
constexpr int64_t kLargeBody = int64_t{4} * 1048576;
// Without large pages, a body's pages are faulted in this far ahead of what
// has arrived: in batches, but never much memory before the bytes that fill
// it (a peer may announce a large body and send nothing).
constexpr int64_t kFaultInAhead = int64_t{4} * 1048576;

CCString Over(const char* what, int64_t limit, const char* unit) {
  CCString message(what);
  message.Append(" ");
  message.AppendInt(limit);
  message.Append(unit);
  return message;
}

}  // namespace

// ---- exceptions -----------------------------------------------------------------

HTTP::Exception::Exception(const SocketError& error, const CCString& message)
    : SocketError::Exception(error, message) {}

HTTP::Exception::Exception(const SocketError::Exception& caught) : SocketError::Exception(caught) {}

HTTP::Exception::~Exception() = default;

// The text is built on the first call and then kept, which keeps the returned pointer valid with
// the exception. MessageText is both source and result, so without the Built flag a second call
// would add the prefix again. DescriptionText takes the text before the peer's address is added.
const char* HTTP::Exception::what() const noexcept {
  if (!Built()) {
    Built() = true;
    CCString text("HTTP::Exception: ");
    text.Append(MessageText());
    DescriptionText() = text;
    if (GetError().GetAddress() != 0) {
      text.Append(" (");
      text.Append(DottedAddress(GetError().GetAddress()));
      text.Append(")");
    }
    MessageText() = text;
  }
  return MessageText().GetText();
}

CCString HTTP::Exception::GetDescription() const {
  // Called for its side effect: DescriptionText is filled only once the text has been built.
  what();
  return DescriptionText();
}

HTTP::Exception::BadURL::~BadURL() = default;
HTTP::Exception::UnsupportedProtocol::~UnsupportedProtocol() = default;
HTTP::Exception::LostConnection::~LostConnection() = default;
HTTP::Exception::UnexpectedResponse::~UnexpectedResponse() = default;
HTTP::Exception::UnexpectedResponse::BadResponse::~BadResponse() = default;
HTTP::Exception::UnexpectedResponse::OverLimit::~OverLimit() = default;

HTTP::Exception::UnhandledResponse::UnhandledResponse(const SocketError& error, const CCString& message,
                                                      int32_t statusCode)
    : Exception(error, message), statusCode_(statusCode) {}

HTTP::Exception::UnhandledResponse::~UnhandledResponse() = default;

// Works like the base version, but the address appears only beside a status code. Status 404 with
// a known peer ends in " (404 - " and the dotted address, then ")"; without an address it ends in
// " (404)".
const char* HTTP::Exception::UnhandledResponse::what() const noexcept {
  if (!Built()) {
    Built() = true;
    CCString text("HTTP::Exception::UnhandledResponse: ");
    text.Append(MessageText());
    DescriptionText() = text;
    if (statusCode_ != 0) {
      text.Append(" (");
      text.AppendInt(statusCode_);
      if (GetError().GetAddress() != 0) {
        text.Append(" - ");
        text.Append(DottedAddress(GetError().GetAddress()));
      }
      text.Append(")");
    }
    MessageText() = text;
  }
  return MessageText().GetText();
}

HTTP::Exception::UnhandledResponse::Redirection::~Redirection() = default;
HTTP::Exception::UnhandledResponse::ClientError::~ClientError() = default;
HTTP::Exception::UnhandledResponse::ServerError::~ServerError() = default;

HTTP::Exception::ConnectionKilled::ConnectionKilled() : Exception(SocketError(), CCString()) {}
HTTP::Exception::ConnectionKilled::~ConnectionKilled() = default;

// ---- the message layer -------------------------------------------------------------

HTTP::HTTP(BufferedTCPSocket* s) : socket(s) {}

HTTP::~HTTP() = default;

SocketError HTTP::PeerState() const { return static_cast<const SocketError&>(*socket); }

// Sets one allowance for the head as a whole, not for each line; ReadHeadLine depends on it to
// tell which limit ran out.
void HTTP::LimitHead() { socket->lineLimit = {kMaxHeadBytes, kMaxHeadLines}; }

void HTTP::ReadHeadLine(CCString& line, bool join) {
  try {
    socket->ReadLine(line, join);
  } catch (const SocketError::Exception& e) {
    // Only the line limit's own error is translated; a closed connection or a timeout passes
    // through unchanged, so callers can still tell it from an oversized head.
    if (e.GetError().GetCategory() != SocketError::kMessageTooLong) throw;
    throw Exception::UnexpectedResponse::OverLimit(
        PeerState(), socket->lineLimit.lines == 0
                         ? Over("Response head longer than", kMaxHeadLines, " lines")
                         : Over("Response head longer than", kMaxHeadBytes, " bytes"));
  }
}

// Reads a chunk-size line or the line end after chunk data under a limit of its own. The
// destructor of Restore puts the head's limits back on a throw as well as on return.
void HTTP::ReadFramingLine(CCString& line) {
  // The head's limits stay for the trailers after the last chunk.
  struct Restore {
    BufferedTCPSocket& socket;
    BufferedTCPSocket::LineLimit saved;
    ~Restore() { socket.lineLimit = saved; }
  } restore{*socket, socket->lineLimit};
  socket->lineLimit = {kMaxFramingLine, 1};
  try {
    socket->ReadLine(line, BufferedTCPSocket::kOneLine);
  } catch (const SocketError::Exception& e) {
    if (e.GetError().GetCategory() != SocketError::kMessageTooLong) throw;
    throw Exception::UnexpectedResponse::OverLimit(PeerState(),
                                                   Over("Chunk line longer than", kMaxFramingLine, " bytes"));
  }
}

void HTTP::ResetOutgoing() { outgoing = MessageInfo(); }

// Clears everything known about the previous response, the body counters included; the outgoing
// message is left alone.
void HTTP::ResetIncoming() {
  incoming = MessageInfo();
  bodyReceived = 0;
  chunkSize = 0;
  chunkReceived = 0;
  remaining = 0;
  lastBlock = 0;
  state = Idle;
}

// Uses up `outgoing`: the fields are reset before returning, so one request's headers don't leak
// into the next and a second call won't repeat them. The content headers are written only for a
// chunked body or a length other than 0.
CCString HTTP::BuildHeaderBlock() {
  CCString block;
  block.Reserve(256);
  WriteRequestHeaders(block);
  for (const auto& [name, value] : outgoing.extraHeaders) {
    block.Append(name);
    block.Append(": ");
    block.Append(value);
    block.Append("\r\n");
  }
  if (outgoing.contentLength != 0 || outgoing.chunked) {
    if (!outgoing.contentEncoding.IsEmpty()) {
      block.Append("Content-Encoding: ");
      block.Append(outgoing.contentEncoding);
      block.Append("\r\n");
    }
    block.Append("Content-Type: ");
    block.Append(outgoing.contentType.IsEmpty() ? CCString("text/plain") : outgoing.contentType);
    block.Append("\r\n");
    if (outgoing.chunked) {
      block.Append("Transfer-Encoding: chunked\r\n");
    } else {
      block.Append("Content-Length: ");
      block.AppendInt(outgoing.contentLength);
      block.Append("\r\n");
    }
    // A rangeEnd of -1 means that no range was set.
    if (outgoing.rangeEnd != -1) {
      block.Append("Content-Range: bytes ");
      block.AppendInt(outgoing.rangeStart);
      block.Append("-");
      block.AppendInt(outgoing.rangeEnd);
      block.Append("/");
      block.AppendInt(outgoing.rangeTotal);
      block.Append("\r\n");
    }
  }
  ResetOutgoing();
  return block;
}

// Start 100 with length 50 gives "bytes=100-149", as both ends are inclusive. Length -1 leaves the
// end open, "bytes=100-", and start -1 asks for the last bytes, "bytes=-50". Length 0 gives an
// empty string, so no header at all.
CCString HTTP::BuildRangeHeader(int32_t start, int32_t length) {
  CCString header;
  if (length == 0) return header;
  header.Append("Range: bytes=");
  if (start == -1) {
    header.Append("-");
    header.AppendInt(length);
  } else {
    header.AppendInt(start);
    header.Append("-");
    // Widened to 64 bits before adding, since start plus length can exceed the 32-bit range.
    if (length != -1) header.AppendInt(static_cast<int64_t>(start) + length - 1);
  }
  header.Append("\r\n");
  return header;
}

// Sends the whole chunked body in one call: the data as one chunk, then the closing zero chunk. 26
// bytes go out as "1A", a line end, the data, a line end and the last chunk. Afterwards
// outgoingBodyLength is no longer -1, so a second call for the same message throws.
void HTTP::SendChunk(int length, const char* data) {
  if (outgoingBodyLength != -1) throw Exception(SocketError(), "SendChunk() is only legal for chunked");
  static const char kLastChunk[] = "0\r\n\r\n";
  if (length != 0) {
    CCString size;
    size.AppendUInt(static_cast<uint64_t>(static_cast<uint32_t>(length)), 16, 0);  // digits upper-case
    size.Append("\r\n");
    Socket::Buffer pieces[] = {
        {size.GetText(), static_cast<size_t>(size.GetLength())},
        {data, static_cast<size_t>(length)},
        {"\r\n", 2},
        {kLastChunk, sizeof(kLastChunk) - 1},
    };
    socket->SendGather(pieces, 4);
  } else {
    socket->SendText(kLastChunk);
  }
  outgoingBodyLength = 0;
  outgoingBodyAccounted = 0;
}

// A fresh call resets the incoming message and reads lines until the empty one. A continuing call
// keeps the state; when that is already ReadingBody, as for trailers, the loop ends after one
// line, so the caller must repeat until true is returned.
bool HTTP::ReadHeaders(bool continuing) {
  if (!continuing) {
    ResetIncoming();
    state = ReadingHeaders;
  }
  bool ended = false;
  do {
    CCString line;
    ReadHeadLine(line, BufferedTCPSocket::kJoinFolded);
    if (line.IsEmpty()) {
      state = ReadingBody;
      ended = true;
    } else {
      HandleHeaderLine(line);
    }
  } while (state < ReadingBody);
  return ended;
}

void HTTP::HandleHeaderLine(const CCString& line) {
  const auto [name, value] = SplitHeaderLine(line);
  if (name.Compare("Content-Encoding") == 0) {
    incoming.contentEncoding = value;
  } else if (name.Compare("Content-Type") == 0) {
    incoming.contentType = value;
  } else if (name.Compare("Content-Length") == 0) {
    const Parsed<int32_t> length = ParseContentLength(value);
    if (!length) throw Exception::UnexpectedResponse(PeerState(), ParseErrorMessage(length));
    incoming.contentLength = length.value;
  } else if (name.Compare("Content-Range") == 0) {
    const Parsed<ContentRange> range = ParseContentRange(value);
    // Too large a range throws before any field is stored. For other parse errors the fields are
    // stored first if the value was in bytes, and the throw follows.
    if (range.error == ParseError::kContentRangeTooLarge) {
      throw Exception::UnexpectedResponse(PeerState(), ParseErrorMessage(range));
    }
    if (range.value.bytes) {
      incoming.rangeStart = range.value.start;
      incoming.rangeEnd = range.value.end;
      incoming.rangeTotal = range.value.total;
    }
    if (!range) throw Exception::UnexpectedResponse(PeerState(), ParseErrorMessage(range));
  } else if (name.Compare("Transfer-Encoding") == 0 && IsChunkedCoding(value)) {
    // A transfer coding that isn't chunked fails this branch's condition and goes to OnHeader like
    // an unknown header.
    incoming.chunked = true;
  } else {
    OnHeader(name, value);
  }
}

// Cheap to call repeatedly: once the head has been read, it only returns the state.
HTTP::State HTTP::WaitForHeaders() {
  if (state < ReadingBody) ReadResponse();
  return state;
}

// Sets `remaining` for the next stretch of body: the next chunk, or the whole body when a length
// was given. It runs again after each chunk, and a stretch of 0 bytes completes the message.
void HTTP::BeginBodyPart() {
  if (state != ReadingBody) {
    remaining = 0;
    chunkReceived = 0;
    chunkSize = 0;
    return;
  }
  if (incoming.chunked) {
    CCString line;
    ReadFramingLine(line);
    const Parsed<int32_t> size = ParseChunkSize(line);
    if (!size) throw Exception::UnexpectedResponse(PeerState(), ParseErrorMessage(size));
    // Checked on the announced size, before any of the chunk's data is received. With a limit of
    // 1000 and 900 bytes received, a chunk of 100 passes and one of 101 throws. Subtracting in 64
    // bits avoids an overflowing sum.
    if (size.value > bodyLimit - static_cast<int64_t>(bodyReceived)) {
      throw Exception::UnexpectedResponse::OverLimit(PeerState(),
                                                     Over("Body longer than", bodyLimit, " bytes"));
    }
    chunkSize = size.value;
    remaining = chunkSize;
    chunkReceived = 0;
    if (chunkSize == 0) {
      // The trailer lines (within the head's limits), then the empty line
      // that ends the message, so that a following response on the
      // connection starts clean.
      while (!ReadHeaders(kContinuing)) {
      }
    }
  } else {
    if (incoming.contentLength > bodyLimit) {
      CCString message("Body of ");
      message.AppendInt(incoming.contentLength);
      message.Append(" bytes longer than ");
      message.AppendInt(bodyLimit);
      message.Append(" bytes");
      throw Exception::UnexpectedResponse::OverLimit(PeerState(), message);
    }
    remaining = incoming.contentLength;
  }
  if (remaining == 0) OnBodyComplete();
}

void HTTP::OnBodyComplete() { state = Complete; }

// Accounts for n bytes just taken from the socket and moves the state on. The killed check comes
// first, so a receive cut short by Kill isn't taken for an ordinary close. An n of 0 changes no
// count and leaves the body unfinished, which the callers turn into an error.
HTTP::State HTTP::OnReceived(int n) {
  if (killed) throw Exception::ConnectionKilled();
  if (state == ReadingBody) {
    bodyReceived += n;
    remaining -= n;
    // Holds n only while the steps below may throw, for instance when the connection drops before
    // the next chunk-size line. A handler can then see how many counted bytes the receive call
    // never returned; on a normal return it is 0 again.
    lastBlock = n;
    if (incoming.chunked) {
      chunkReceived += n;
      // A framing error is the peer's fault, not a lost connection: the
      // block is not handed out (lastBlock 0), so the client's retries end
      // instead of resuming the same broken body for ever; nor is it counted,
      // so a resumed body starts where the bytes handed out end.
      if (chunkReceived > chunkSize) {
        bodyReceived -= n;
        lastBlock = 0;
        throw Exception(SocketError(), "Received too many bytes for chunk");
      }
      if (chunkReceived == chunkSize) {
        // The line end after the chunk data. Anything else there means the
        // chunk held more bytes than its size line announced.
        CCString line;
        ReadFramingLine(line);
        if (!line.IsEmpty()) {
          bodyReceived -= n;
          lastBlock = 0;
          throw Exception(PeerState(), "Received too many bytes for chunk");
        }
        // Reads the next size line at once, so `remaining` already describes the following chunk,
        // or the message is Complete, when the current block is returned.
        BeginBodyPart();
      }
    } else if (bodyReceived >= incoming.contentLength) {
      OnBodyComplete();
    }
  }
  lastBlock = 0;
  return state;
}

int HTTP::Receive(char* buffer, int length) {
  WaitForHeaders();
  if (state != Complete) {
    // Capped at `remaining`, so one call never crosses a chunk boundary into the framing.
    int n = socket->Receive(buffer, std::min(length, remaining));
    OnReceived(n);
    if (n != 0) return n;
  }
  // Getting nothing is a normal end only when nothing is due. The length passed in should
  // therefore be above 0 while body bytes remain, or the call looks like a close.
  if (remaining == 0) return 0;
  throw SocketError::Exception::ConnectionClosedError(
      SocketError(), "cc::HTTP::Receive got unexpected close during block read");
}

CCString HTTP::Receive() {
  WaitForHeaders();
  CCString piece;
  if (state != Complete) {
    // Never more than the body part still due: bytes beyond it belong to
    // the next chunk-size line or to a pipelined response.
    socket->Fill(BufferedTCPSocket::kOnlyWhenEmpty);
    // Takes what is already buffered, up to the end of the current part, so the size of a piece
    // follows the arrival of data and not the chunks.
    piece = socket->ReceiveString(std::min(remaining, socket->GetBufferedCount()), TCPSocket::kWholeBlock);
    OnReceived(piece.GetLength());
  }
  if (!piece.IsEmpty() || remaining == 0) return piece;
  throw SocketError::Exception::ConnectionClosedError(
      SocketError(), "cc::HTTP::Receive got unexpected close during block read");
}

CCString HTTP::Body() {
  WaitForHeaders();
  CCString result;
  if (state == Complete) return result;
  if (bodyReceived != 0) {
    CCString message("Already read ");
    message.AppendUInt(static_cast<uint32_t>(bodyReceived));
    message.Append(" bytes of the body");
    throw Exception(SocketError(), message);
  }
  bool large_pages = false;
  int64_t faulted_in = 0;  // the body's bytes whose pages are in
  while (state == ReadingBody) {
    int64_t wanted = static_cast<int64_t>(bodyReceived) + remaining;
    if (wanted > kMaxInt32)
      throw Exception::UnexpectedResponse(PeerState(), "Body longer than 2147483647 bytes");
    if (wanted + 1 > result.GetCapacity()) {
      // Chunked bodies grow chunk by chunk: room ahead, so they are not
      // copied on every chunk.
      // Never more than the body may be.
      int64_t room =
          std::min<int64_t>(std::min(kMaxInt32 - 1, bodyLimit),
                            std::max<int64_t>(wanted, 2 * static_cast<int64_t>(result.GetCapacity())));
      // A fresh string's reservation holds no NUL of its own: one more, or
      // setting the length below would move the whole body.
      result.Reserve(static_cast<int>(room) + (result.GetCapacity() == 0 ? 1 : 0));
      // The body is received straight into this buffer; large pages spare
      // most of the page faults of filling it.
      if (room >= kLargeBody)
        large_pages =
            platform::AdviseLargePages(const_cast<char*>(result.GetText()), static_cast<size_t>(room));
    }
    char* data = result.GetBufferSetLength(static_cast<int>(wanted));
    // Faulted in ahead up to a fixed-length body's end, or into a chunked
    // one's room: at most the window beyond the body if it ends sooner.
    const int64_t end = incoming.chunked ? result.GetCapacity() - 1 : wanted;
    if (!large_pages && end >= kLargeBody && faulted_in - bodyReceived < kFaultInAhead / 2) {
      const int64_t from = std::max<int64_t>(faulted_in, bodyReceived);
      const int64_t to = std::min<int64_t>(end, bodyReceived + kFaultInAhead);
      if (to > from) platform::FaultInForWriting(data + from, static_cast<size_t>(to - from));
      faulted_in = to;
    }
    int n = Receive(data + bodyReceived, remaining);
    if (n == 0) {
      throw SocketError::Exception::ConnectionClosedError(SocketError(),
                                                          "cc::HTTP::Body got unexpected close during read");
    }
  }
  result.SetLength(bodyReceived);
  return result;
}

bool HTTP::ContinueReceivingBody(CCString& body) {
  WaitForHeaders();
  if (bodyReceived == 0) {
    body.Clear();
    if (incoming.contentLength > 0) {
      body.Reserve(incoming.contentLength + 1);  // the body and its NUL: never moved while it fills
      if (incoming.contentLength >= kLargeBody)
        platform::AdviseLargePages(const_cast<char*>(body.GetText()),
                                   static_cast<size_t>(incoming.contentLength));
    }
  }
  if (incoming.chunked) {
    CCString piece = Receive();
    body.Append(piece);
    return !piece.IsEmpty();
  }
  if (body.GetLength() < bodyReceived) {
    throw Exception(
        SocketError(),
        "Body size seems to be off. You must use the same string to retrieve the entire body when "
        "using ContinueReceivingBody().");
  }
  if (incoming.contentLength == 0) return false;
  char* data = body.GetBufferSetLength(incoming.contentLength);
  Receive(data + bodyReceived, remaining);
  body.SetLength(bodyReceived);
  return bodyReceived != incoming.contentLength;
}

bool HTTP::DataAvailable(int timeoutMs) { return socket->WaitReadable(static_cast<uint32_t>(timeoutMs)); }

void HTTP::Kill() {
  // Set before the descriptor is closed, so that a receive ended by the close finds the flag in
  // OnReceived and throws ConnectionKilled.
  killed = true;
  socket->CloseDescriptor();
}

// Clears the killed flag so that the object can be used again. The incoming headers and counters
// stay readable until the next response resets them.
void HTTP::Close() {
  socket->Close();
  state = Closed;
  outgoingBodyLength = 0;
  outgoingBodyAccounted = 0;
  killed = false;
}

}  // namespace cc
