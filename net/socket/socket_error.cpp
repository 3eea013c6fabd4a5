#include "net/socket/socket_error.h"

#include <cstdio>

#include "platform/sockets.h"

namespace cc {
namespace {

// The exception class a category is thrown as.
enum class Kind {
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

struct CodeRow {
  int code;
  int category;
  const char* detail;  // appended to the category's message; null for none
};

// Every WinSock code the system tells apart, its category and detail text.
constexpr CodeRow kCodes[] = {
    {10013, SocketError::kNoAccess, nullptr},                                  // WSAEACCES
    {10035, SocketError::kRetry, " - Would block"},                            // WSAEWOULDBLOCK
    {10036, SocketError::kRetry, " - In progress"},                            // WSAEINPROGRESS
    {10037, SocketError::kRetry, " - Already in progress"},                    // WSAEALREADY
    {11002, SocketError::kRetry, " - Try again"},                              // WSATRY_AGAIN
    {10014, SocketError::kLogicError, nullptr},                                // WSAEFAULT
    {10022, SocketError::kLogicError, nullptr},                                // WSAEINVAL
    {10038, SocketError::kLogicError, nullptr},                                // WSAENOTSOCK
    {10039, SocketError::kLogicError, nullptr},                                // WSAEDESTADDRREQ
    {10041, SocketError::kLogicError, nullptr},                                // WSAEPROTOTYPE
    {10042, SocketError::kLogicError, nullptr},                                // WSAENOPROTOOPT
    {10043, SocketError::kLogicError, nullptr},                                // WSAEPROTONOSUPPORT
    {10044, SocketError::kLogicError, nullptr},                                // WSAESOCKTNOSUPPORT
    {10045, SocketError::kLogicError, nullptr},                                // WSAEOPNOTSUPP
    {10046, SocketError::kLogicError, nullptr},                                // WSAEPFNOSUPPORT
    {10047, SocketError::kLogicError, nullptr},                                // WSAEAFNOSUPPORT
    {10056, SocketError::kLogicError, nullptr},                                // WSAEISCONN
    {10058, SocketError::kLogicError, nullptr},                                // WSAESHUTDOWN
    {10040, SocketError::kMessageTooLong, nullptr},                            // WSAEMSGSIZE
    {10048, SocketError::kAddressInUse, nullptr},                              // WSAEADDRINUSE
    {10049, SocketError::kCannotUseAddress, nullptr},                          // WSAEADDRNOTAVAIL
    {10050, SocketError::kNetworkDown, nullptr},                               // WSAENETDOWN
    {10051, SocketError::kUnreachable, " - Network not available"},            // WSAENETUNREACH
    {10065, SocketError::kUnreachable, " - Host not reachable"},               // WSAEHOSTUNREACH
    {11004, SocketError::kUnreachable, " - No data"},                          // WSANO_DATA
    {10052, SocketError::kNetworkReset, nullptr},                              // WSAENETRESET
    {10053, SocketError::kConnectionAborted, nullptr},                         // WSAECONNABORTED
    {10054, SocketError::kResetByPeer, nullptr},                               // WSAECONNRESET
    {10057, SocketError::kNotConnected, nullptr},                              // WSAENOTCONN
    {10060, SocketError::kTimedOut, " - Destination host failed to respond"},  // WSAETIMEDOUT
    {10064, SocketError::kTimedOut, " - Destination host is down"},            // WSAEHOSTDOWN
    {10061, SocketError::kConnectionRefused, nullptr},                         // WSAECONNREFUSED
    {10101, SocketError::kPeerShuttingDown, nullptr},                          // WSAEDISCON
    {11001, SocketError::kHostNotFound, nullptr},                              // WSAHOST_NOT_FOUND
    {10024, SocketError::kOutOfResources, " - Too many open sockets"},         // WSAEMFILE
    {10055, SocketError::kOutOfResources, " - No socket buffers available"},   // WSAENOBUFS
    {10059, SocketError::kOutOfResources,
     " - Too many references to required kernel resource"},  // WSAETOOMANYREFS
};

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
  return kCategories[SocketError::kMiscError];
}

}  // namespace

CCString DottedAddress(uint32_t host_order_address) {
  char dotted[16];
  platform::sockets::FormatDotted(host_order_address, dotted);
  return CCString(dotted);
}

// ---- SocketError ----

SocketError::~SocketError() = default;

void SocketError::SetCode(int code) {
  code_ = code;
  category_ = 0;
}

void SocketError::SetCategory(int category) {
  code_ = 0;
  category_ = category;
}

void SocketError::Clear() {
  code_ = 0;
  category_ = 0;
}

void SocketError::Reset() {
  Clear();
  platform::sockets::SetLastError(0);
}

int SocketError::FetchLastError() {
  SocketError::SetCode(platform::sockets::LastError());
  platform::sockets::SetLastError(0);
  return code_;
}

int SocketError::ThrowIfLastError() {
  if (FetchLastError() != 0) Throw();
  return 0;
}

int SocketError::GetCode() const { return code_; }

int SocketError::GetCategory() const {
  if (category_ != 0 || code_ == 0) return category_;
  category_ = CategoryOf(code_);
  return category_;
}

int SocketError::CategoryOf(int code) {
  if (code == 0) return kNone;
  const CodeRow* row = FindCode(code);
  return row ? row->category : kMiscError;
}

const char* SocketError::MessageOf(int category) { return RowOf(category).message; }

const char* SocketError::DetailOf(int code) {
  const CodeRow* row = FindCode(code);
  return row && row->detail ? row->detail : "";
}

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
