/*
 * Turns a socket error code into a category, a message and an exception class by means of two
 * tables: kCodes gives a code its category and detail text, and kCategories gives a category its
 * message and Kind. A SocketError holds either a code, whose category is worked out when first
 * asked for, or a category alone. Throw looks up both tables and raises the matching exception,
 * which carries the code, category and peer address. The full exception text is put together only
 * when what or GetDescription first needs it.
 */
#include "net/socket/socket_error.h"

#include <cstdio>

#include "net/socket/winsock_codes.h"
#include "platform/sockets.h"

namespace cc {
namespace {

// The exception class a category is thrown as.
enum class Kind {
  // Categories without a class of their own are thrown as the base Exception.
  kRoot,
  kTimeout,
  kConnectionClosed,
  kConnectionClosedError,
  kConnectionRefused,
  kOutOfResources,
};

struct CategoryRow {
  int category;
  const char* message;
  Kind kind;
};

// The categories: message and exception class. Category 18 takes every code
// that the code table below does not list.
constexpr CategoryRow kCategories[] = {
    {SocketError::kNone, "", Kind::kRoot},
    {SocketError::kNoAccess, "No Access", Kind::kRoot},
    {SocketError::kRetry, "Retry", Kind::kRoot},
    {SocketError::kLogicError, "Logic Error", Kind::kRoot},
    {SocketError::kMessageTooLong, "Message Too Long", Kind::kRoot},
    {SocketError::kAddressInUse, "Address In Use", Kind::kRoot},
    {SocketError::kCannotUseAddress, "Cannot Use Address", Kind::kRoot},
    {SocketError::kNetworkDown, "Network Down", Kind::kRoot},
    {SocketError::kUnreachable, "Unreachable", Kind::kRoot},
    {SocketError::kNetworkReset, "Network Reset", Kind::kRoot},
    {SocketError::kConnectionAborted, "Connection Aborted", Kind::kConnectionClosedError},
    {SocketError::kResetByPeer, "Reset By Peer", Kind::kConnectionClosed},
    {SocketError::kNotConnected, "Not Connected", Kind::kRoot},
    {SocketError::kTimedOut, "Connection Timed-out", Kind::kTimeout},
    {SocketError::kConnectionRefused, "Connection Refused", Kind::kConnectionRefused},
    {SocketError::kPeerShuttingDown, "Peer Is Shutting Down", Kind::kConnectionClosed},
    {SocketError::kHostNotFound, "Host Not Found", Kind::kConnectionClosedError},
    {SocketError::kOutOfResources, "Out Of Resources", Kind::kOutOfResources},
    {SocketError::kMiscError, "Misc Error", Kind::kRoot},
};

// Several codes may share one category, and the detail then tells them apart: kTimedOut and
// kHostDown both give "Connection Timed-out", each with its own ending.
struct CodeRow {
  int code;
  int category;
  const char* detail;  // appended to the category's message; null for none
};

// Every WinSock code the system tells apart, its category and detail text.
constexpr CodeRow kCodes[] = {
    {winsock::kAccessDenied, SocketError::kNoAccess, nullptr},
    {winsock::kWouldBlock, SocketError::kRetry, " - Would block"},
    {winsock::kInProgress, SocketError::kRetry, " - In progress"},
    {winsock::kAlreadyInProgress, SocketError::kRetry, " - Already in progress"},
    {winsock::kTryAgain, SocketError::kRetry, " - Try again"},
    {winsock::kBadAddress, SocketError::kLogicError, nullptr},
    {winsock::kInvalidArgument, SocketError::kLogicError, nullptr},
    {winsock::kNotASocket, SocketError::kLogicError, nullptr},
    {winsock::kDestinationRequired, SocketError::kLogicError, nullptr},
    {winsock::kWrongProtocolType, SocketError::kLogicError, nullptr},
    {winsock::kNoProtocolOption, SocketError::kLogicError, nullptr},
    {winsock::kProtocolNotSupported, SocketError::kLogicError, nullptr},
    {winsock::kSocketTypeNotSupported, SocketError::kLogicError, nullptr},
    {winsock::kOperationNotSupported, SocketError::kLogicError, nullptr},
    {winsock::kProtocolFamilyNotSupported, SocketError::kLogicError, nullptr},
    {winsock::kAddressFamilyNotSupported, SocketError::kLogicError, nullptr},
    {winsock::kAlreadyConnected, SocketError::kLogicError, nullptr},
    {winsock::kShutDown, SocketError::kLogicError, nullptr},
    {winsock::kMessageSize, SocketError::kMessageTooLong, nullptr},
    {winsock::kAddressInUse, SocketError::kAddressInUse, nullptr},
    {winsock::kAddressNotAvailable, SocketError::kCannotUseAddress, nullptr},
    {winsock::kNetworkDown, SocketError::kNetworkDown, nullptr},
    {winsock::kNetworkUnreachable, SocketError::kUnreachable, " - Network not available"},
    {winsock::kHostUnreachable, SocketError::kUnreachable, " - Host not reachable"},
    {winsock::kNoData, SocketError::kUnreachable, " - No data"},
    {winsock::kNetworkReset, SocketError::kNetworkReset, nullptr},
    {winsock::kConnectionAborted, SocketError::kConnectionAborted, nullptr},
    {winsock::kConnectionReset, SocketError::kResetByPeer, nullptr},
    {winsock::kNotConnected, SocketError::kNotConnected, nullptr},
    {winsock::kTimedOut, SocketError::kTimedOut, " - Destination host failed to respond"},
    {winsock::kHostDown, SocketError::kTimedOut, " - Destination host is down"},
    {winsock::kConnectionRefused, SocketError::kConnectionRefused, nullptr},
    {winsock::kDisconnected, SocketError::kPeerShuttingDown, nullptr},
    {winsock::kHostNotFound, SocketError::kHostNotFound, nullptr},
    {winsock::kTooManySockets, SocketError::kOutOfResources, " - Too many open sockets"},
    {winsock::kNoBuffers, SocketError::kOutOfResources, " - No socket buffers available"},
    {winsock::kTooManyReferences, SocketError::kOutOfResources,
     " - Too many references to required kernel resource"},
};

// Null means the code is not listed; CategoryOf turns that into kMiscError and DetailOf into an
// empty text.
const CodeRow* FindCode(int code) {
  for (const CodeRow& row : kCodes) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

const CategoryRow& RowOf(int category) {
  for (const CategoryRow& row : kCategories) {
    if (row.category == category) return row;
  }
  // Uses the category as an index, so the misc row must stay at the position equal to its value,
  // 18. A new row placed before it without renumbering would make unknown categories report the
  // wrong message.
  return kCategories[SocketError::kMiscError];
}

}  // namespace

CCString DottedAddress(uint32_t host_order_address) {
  // Four numbers of up to three digits, three dots and the terminator: 12 + 3 + 1 = 16.
  char dotted[16];
  platform::sockets::FormatDotted(host_order_address, dotted);
  return CCString(dotted);
}

// ---- SocketError ----

SocketError::~SocketError() = default;

void SocketError::SetCode(int code) {
  code_ = code;
  // Zero marks the category as not worked out yet; a value left from an earlier error would be
  // returned by GetCategory in place of this code's own.
  category_ = 0;
}

void SocketError::SetCategory(int category) {
  // Without a code, Throw adds no detail and the exception text shows no number.
  code_ = 0;
  category_ = category;
}

void SocketError::Clear() {
  code_ = 0;
  category_ = 0;
}

// Clear empties only this object; the platform's last error has to go too, or the next
// FetchLastError would pick up an old failure.
void SocketError::Reset() {
  Clear();
  platform::sockets::SetLastError(0);
}

// Takes each error once: a second fetch with no new failure in between answers 0 and also wipes
// the code held here.
int SocketError::FetchLastError() {
  SocketError::SetCode(platform::sockets::LastError());
  platform::sockets::SetLastError(0);
  return code_;
}

int SocketError::ThrowIfLastError() {
  // FetchLastError is overridden in Socket, so there this call also updates the connection state
  // before the throw.
  if (FetchLastError() != 0) Throw();
  return 0;
}

int SocketError::GetCode() const { return code_; }

// Works the category out on first use and keeps it. With code 0 it returns what SetCategory
// stored, or 0 for no error; code 10060, for example, gives kTimedOut.
int SocketError::GetCategory() const {
  if (category_ != 0 || code_ == 0) return category_;
  category_ = CategoryOf(code_);
  return category_;
}

int SocketError::CategoryOf(int code) {
  // Zero is not in the table and would otherwise come out as kMiscError.
  if (code == 0) return kNone;
  const CodeRow* row = FindCode(code);
  return row ? row->category : kMiscError;
}

const char* SocketError::MessageOf(int category) { return RowOf(category).message; }

const char* SocketError::DetailOf(int code) {
  const CodeRow* row = FindCode(code);
  // An empty text rather than null, so Throw can append the result without a check.
  return row && row->detail ? row->detail : "";
}

// The category picks the message and the class, the code adds the detail: a timed-out code throws
// Timeout with "Connection Timed-out - Destination host failed to respond". With neither set, the
// base Exception goes out with an empty message.
void SocketError::Throw() {
  const CategoryRow& row = RowOf(GetCategory());
  CCString message(row.message);
  message.Append(DetailOf(code_));
  switch (row.kind) {
    case Kind::kTimeout:
      throw Exception::Timeout(*this, message);
    case Kind::kConnectionClosed:
      throw Exception::ConnectionClosed(*this, message);
    case Kind::kConnectionClosedError:
      throw Exception::ConnectionClosedError(*this, message);
    case Kind::kConnectionRefused:
      throw Exception::ConnectionRefused(*this, message);
    case Kind::kOutOfResources:
      throw Exception::OutOfResources(*this, message);
    case Kind::kRoot:
      break;
  }
  throw Exception(*this, message);
}

// ---- SocketError::Exception ----

SocketError::Exception::Exception(const SocketError& error, const CCString& message)
    : error_(error.GetCode(), error.category_, error.GetAddress()), message_(message) {}

SocketError::Exception::~Exception() = default;

void SocketError::Exception::Build() const {
  // message_ is both the input and the result, so a second run would add the prefix and the number
  // twice.
  if (built_) return;
  built_ = true;
  CCString text("SocketError:");
  text.Append(message_);
  const int code = error_.GetCode();
  if (code != 0) {
    text.Append(" (");
    text.AppendInt(static_cast<int32_t>(code));
    const uint32_t address = error_.GetAddress();
    if (address != 0) {
      // The description leaves the peer out: for code 10060 it ends in "(10060)", while the text
      // for what goes on inside the same brackets, as "(10060 - " followed by the dotted address
      // and ")".
      description_ = text + ")";
      text.Append(" - ");
      text.Append(DottedAddress(address));
      text.Append(")");
    } else {
      text.Append(")");
      description_ = text;
    }
  }
  message_ = text;
}

const char* SocketError::Exception::what() const noexcept {
  Build();
  // The text belongs to message_, so the pointer must not be used after the exception is gone.
  return message_.GetText();
}

CCString SocketError::Exception::GetDescription() const {
  Build();
  return description_;
}

SocketError::Exception::Timeout::~Timeout() = default;
SocketError::Exception::ConnectionClosed::~ConnectionClosed() = default;
SocketError::Exception::ConnectionClosedError::~ConnectionClosedError() = default;
SocketError::Exception::NetworkNotAvailable::~NetworkNotAvailable() = default;
SocketError::Exception::ConnectionFailed::~ConnectionFailed() = default;
SocketError::Exception::ConnectionRefused::~ConnectionRefused() = default;
SocketError::Exception::OutOfResources::~OutOfResources() = default;

}  // namespace cc
