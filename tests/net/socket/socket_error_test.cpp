/*
 * Checks how SocketError turns a numeric code into a category, a message and an exception class,
 * and how the exception puts its texts together. Tables of expected results drive most tests: each
 * row sets a code or category, throws, and compares the text and the class that arrives. Further
 * tests cover the path by which codes get in, from errno values through the platform's last error
 * to FetchLastError. That last error is kept per thread and outlives a call, so the tests that use
 * it set it themselves.
 */
#include "net/socket/socket_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <typeindex>
#include <typeinfo>

#include "net/socket/socket.h"
#include "platform/sockets.h"
#include "tests/support/errno_names.h"
#include "tests/support/throws_what.h"

namespace {

using cc::SocketError;
using Ex = cc::SocketError::Exception;
using testing::Property;
using testing_support::ThrowsWhat;

// A type_index can be stored in a table row, which a type_info cannot. These constants must stay
// above the tables that copy them, because initialization within a file follows the order of
// definition.
const std::type_index kRoot = typeid(Ex);
const std::type_index kTimeout = typeid(Ex::Timeout);
const std::type_index kClosed = typeid(Ex::ConnectionClosed);
const std::type_index kClosedError = typeid(Ex::ConnectionClosedError);
const std::type_index kRefused = typeid(Ex::ConnectionRefused);
const std::type_index kResources = typeid(Ex::OutOfResources);

struct CodeCase {
  int code;
  int category;
  const char* message;  // message with its detail text
  std::type_index type;
};

// Every code the tables list, plus unlisted ones.
const CodeCase kCodeCases[] = {
    {10013, 1, "No Access", kRoot},
    {10035, 2, "Retry - Would block", kRoot},
    {10036, 2, "Retry - In progress", kRoot},
    {10037, 2, "Retry - Already in progress", kRoot},
    {11002, 2, "Retry - Try again", kRoot},
    {10014, 3, "Logic Error", kRoot},
    {10022, 3, "Logic Error", kRoot},
    {10038, 3, "Logic Error", kRoot},
    {10039, 3, "Logic Error", kRoot},
    {10041, 3, "Logic Error", kRoot},
    {10042, 3, "Logic Error", kRoot},
    {10043, 3, "Logic Error", kRoot},
    {10044, 3, "Logic Error", kRoot},
    {10045, 3, "Logic Error", kRoot},
    {10046, 3, "Logic Error", kRoot},
    {10047, 3, "Logic Error", kRoot},
    {10056, 3, "Logic Error", kRoot},
    {10058, 3, "Logic Error", kRoot},
    {10040, 4, "Message Too Long", kRoot},
    {10048, 5, "Address In Use", kRoot},
    {10049, 6, "Cannot Use Address", kRoot},
    {10050, 7, "Network Down", kRoot},
    {10051, 8, "Unreachable - Network not available", kRoot},
    {10065, 8, "Unreachable - Host not reachable", kRoot},
    {11004, 8, "Unreachable - No data", kRoot},
    {10052, 9, "Network Reset", kRoot},
    {10053, 10, "Connection Aborted", kClosedError},
    {10054, 11, "Reset By Peer", kClosed},
    {10057, 12, "Not Connected", kRoot},
    {10060, 13, "Connection Timed-out - Destination host failed to respond", kTimeout},
    {10064, 13, "Connection Timed-out - Destination host is down", kTimeout},
    {10061, 14, "Connection Refused", kRefused},
    {10101, 15, "Peer Is Shutting Down", kClosed},
    {11001, 16, "Host Not Found", kClosedError},
    {10024, 17, "Out Of Resources - Too many open sockets", kResources},
    {10055, 17, "Out Of Resources - No socket buffers available", kResources},
    {10059, 17, "Out Of Resources - Too many references to required kernel resource", kResources},
    {10004, 18, "Misc Error", kRoot},
    {10040 + 100, 18, "Misc Error", kRoot},
    {-5, 18, "Misc Error", kRoot},
};

TEST(SocketErrorTest, EveryCodeHasItsCategoryMessageDetailAndClass) {
  for (const CodeCase& row : kCodeCases) {
    SCOPED_TRACE("code " + std::to_string(row.code));
    SocketError error;
    error.SetCode(row.code);
    // The category kept by SetCode and the one CategoryOf works out directly must agree. Unlisted
    // codes such as 10140 and -5 fall into 18.
    EXPECT_EQ(error.GetCategory(), row.category);
    EXPECT_EQ(SocketError::CategoryOf(row.code), row.category);
    // Code 10061, for example, gives "SocketError:Connection Refused (10061)".
    const std::string expected =
        std::string("SocketError:") + row.message + " (" + std::to_string(row.code) + ")";
    // No peer address is set, so what() and GetDescription() must give the same text here.
    EXPECT_THAT(
        [&] { error.Throw(); },
        ThrowsWhat<Ex>(
            expected, testing_support::HasDynamicType(row.type),
            testing::ResultOf(
                "description", [](const Ex& e) { return std::string(e.GetDescription().GetText()); },
                expected),
            Property("GetError", &Ex::GetError, Property("GetCode", &cc::SocketError::GetCode, row.code)),
            Property("GetError", &Ex::GetError,
                     Property("GetCategory", &cc::SocketError::GetCategory, row.category))));
    // Throwing leaves the state as it was.
    EXPECT_EQ(error.GetCode(), row.code);
    EXPECT_EQ(error.GetCategory(), row.category);
  }
}

TEST(SocketErrorTest, CategoriesSetAloneThrowTheirMessageWithoutBracket) {
  // A category without a code has neither detail text nor bracket: 13 gives just "Connection
  // Timed-out", while code 10060 adds the reason and its number. Category 0 leaves only the
  // prefix.
  const struct {
    int category;
    const char* text;
    std::type_index type;
  } cases[] = {
      {0, "SocketError:", kRoot},
      {1, "SocketError:No Access", kRoot},
      {2, "SocketError:Retry", kRoot},
      {3, "SocketError:Logic Error", kRoot},
      {4, "SocketError:Message Too Long", kRoot},
      {5, "SocketError:Address In Use", kRoot},
      {6, "SocketError:Cannot Use Address", kRoot},
      {7, "SocketError:Network Down", kRoot},
      {8, "SocketError:Unreachable", kRoot},
      {9, "SocketError:Network Reset", kRoot},
      {10, "SocketError:Connection Aborted", kClosedError},
      {11, "SocketError:Reset By Peer", kClosed},
      {12, "SocketError:Not Connected", kRoot},
      {13, "SocketError:Connection Timed-out", kTimeout},
      {14, "SocketError:Connection Refused", kRefused},
      {15, "SocketError:Peer Is Shutting Down", kClosed},
      {16, "SocketError:Host Not Found", kClosedError},
      {17, "SocketError:Out Of Resources", kResources},
      {18, "SocketError:Misc Error", kRoot},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE("category " + std::to_string(row.category));
    SocketError error(0, 0, 0xC0000207);  // an address does not add a bracket
    error.SetCategory(row.category);
    EXPECT_EQ(error.GetCategory(), row.category);
    EXPECT_EQ(error.GetCode(), 0);
    try {
      error.Throw();
    } catch (const Ex& e) {
      // Catching by reference keeps the thrown object's own type, so this compares the exact class
      // and not just a common base.
      EXPECT_STREQ(typeid(e).name(), row.type.name());
      EXPECT_STREQ(e.what(), row.text);
      // Without a code the description stays empty, although what() has a text.
      EXPECT_TRUE(e.GetDescription().IsEmpty());
    }
  }
}

TEST(SocketErrorTest, TextNamesThePeerAddressAndDescriptionLeavesItOut) {
  SocketError error(10060, 0, 0xC0000207);  // 192.0.2.7
  try {
    error.Throw();
  } catch (const Ex::Timeout& e) {
    // The description asked first builds the same texts.
    EXPECT_STREQ(e.GetDescription().GetText(),
                 "SocketError:Connection Timed-out - Destination host failed to respond (10060)");
    EXPECT_STREQ(e.what(),
                 "SocketError:Connection Timed-out - Destination host failed to respond (10060 - 192.0.2.7)");
  }
  SocketError other(10061, 0, 0x0A000001);
  try {
    other.Throw();
  } catch (const Ex& e) {
    EXPECT_STREQ(e.what(), "SocketError:Connection Refused (10061 - 10.0.0.1)");
  }
}

TEST(SocketErrorTest, WhatIsBuiltOnceAndCopiesKeepTheBuiltText) {
  // The message is passed without prefix or number; the exception adds both, and the address, when
  // a text is asked for.
  Ex original(SocketError(10054, 0, 0x7F000001), "Reset By Peer");
  const char* first = original.what();
  EXPECT_STREQ(first, "SocketError:Reset By Peer (10054 - 127.0.0.1)");
  // Both sides are const char pointers, so this compares addresses and not characters. A pointer
  // taken from what() has to stay valid through later calls.
  EXPECT_EQ(original.what(), first);  // the same text, not built again
  Ex copy(original);
  EXPECT_STREQ(copy.what(), "SocketError:Reset By Peer (10054 - 127.0.0.1)");
  EXPECT_STREQ(copy.GetDescription().GetText(), "SocketError:Reset By Peer (10054)");
  // A copy made before what() builds its own texts from the message.
  Ex fresh(SocketError(10053, 0, 0), "Connection Aborted");
  // Copied before either object has built a text. Each must then be able to build its own from the
  // copied error and message, in whichever order they are asked.
  Ex fresh_copy(fresh);
  EXPECT_STREQ(fresh_copy.what(), "SocketError:Connection Aborted (10053)");
  EXPECT_STREQ(fresh.what(), "SocketError:Connection Aborted (10053)");
}

TEST(SocketErrorTest, BaseClassesCatchTheirFamilies) {
  // The first two codes throw ConnectionClosedError and the last two ConnectionClosed, so one
  // handler for the base class has to catch both.
  for (int code : {11001, 10053, 10054, 10101}) {
    SCOPED_TRACE(code);
    bool caught = false;
    try {
      SocketError(code, 0, 0).Throw();
    } catch (const Ex::ConnectionClosed&) {
      caught = true;
    } catch (...) {
    }
    // The catch-all above keeps an exception of another class from leaving the loop; such a code
    // fails here, with its number in the trace.
    EXPECT_TRUE(caught);
  }
  bool failed = false;
  try {
    SocketError(10061, 0, 0).Throw();
  } catch (const Ex::ConnectionFailed&) {
    failed = true;
  }
  EXPECT_TRUE(failed);
  bool root = false;
  try {
    SocketError(10060, 0, 0).Throw();
  } catch (const std::exception& e) {
    // The handler knows only std::exception, so the cast shows that generic handlers receive
    // socket errors and can still get back to the root class.
    root = dynamic_cast<const Ex*>(&e) != nullptr;
  }
  EXPECT_TRUE(root);
}

TEST(SocketErrorTest, FetchTakesAndClearsTheThreadsLastError) {
  // Puts a code in place as a failed socket call would, without needing a connection.
  platform::sockets::SetLastError(10061);
  SocketError error;
  EXPECT_EQ(error.FetchLastError(), 10061);
  EXPECT_EQ(platform::sockets::LastError(), 0);
  EXPECT_EQ(error.GetCategory(), 14);
  EXPECT_EQ(error.FetchLastError(), 0);  // a stale code is never fetched twice
  // With no error pending the call returns 0 and does not throw.
  EXPECT_EQ(error.ThrowIfLastError(), 0);
  platform::sockets::SetLastError(10035);
  // Would-block belongs to the retry category but throws like other codes, so a caller that wants
  // to retry has to handle it before this call.
  EXPECT_THROW(error.ThrowIfLastError(), Ex);
  error.SetCode(10054);
  // Leaves a pending error beside the object's own code, so that Reset has to clear both.
  platform::sockets::SetLastError(7);
  error.Reset();
  EXPECT_EQ(error.GetCode(), 0);
  EXPECT_EQ(error.GetCategory(), 0);
  EXPECT_EQ(platform::sockets::LastError(), 0);
}

TEST(SocketErrorTest, StartUpFailuresAreNetworkNotAvailable) {
  EXPECT_NO_THROW(cc::Socket::CheckStartUp(0, 0x0202));
  EXPECT_NO_THROW(cc::Socket::StartNetwork());
  // A failed start reports its own result even when the granted version is acceptable, as with
  // 10091 and 0x0202. When the result is 0 the version decides: 0x0101 is refused with 10092, and
  // so is 0x0302, so a larger number is not enough.
  const struct {
    int result;
    uint16_t granted;
    const char* text;
  } cases[] = {
      {10091, 0x0202, "SocketError:Startup failed (10091)"},
      {10067, 0x0000, "SocketError:Startup failed (10067)"},
      {0, 0x0101, "SocketError:Startup failed due to old WinSock (10092)"},
      {0, 0x0302, "SocketError:Startup failed due to old WinSock (10092)"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    EXPECT_THAT([&] { cc::Socket::CheckStartUp(row.result, row.granted); },
                ThrowsWhat<Ex::NetworkNotAvailable>(row.text));
  }
}

TEST(SocketErrorTest, SystemErrorsMapToTheirWinSockCodes) {
  // Several errno values may share one code: ECONNRESET and EPIPE both become 10054, ENOTSOCK and
  // EBADF both 10038. The way back from a code to errno is therefore not unique.
  const struct {
    int error;
    int code;
  } cases[] = {
      {ECONNREFUSED, 10061},  {ETIMEDOUT, 10060},    {EINPROGRESS, 10036},  {EWOULDBLOCK, 10035},
      {EAGAIN, 10035},        {EALREADY, 10037},     {EISCONN, 10056},      {ECONNRESET, 10054},
      {ENOTCONN, 10057},      {EHOSTUNREACH, 10065}, {ENETUNREACH, 10051},  {EACCES, 10013},
      {EINVAL, 10022},        {EMFILE, 10024},       {ENOBUFS, 10055},      {EADDRINUSE, 10048},
      {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050},     {ECONNABORTED, 10053}, {EMSGSIZE, 10040},
      {ENOTSOCK, 10038},      {EHOSTDOWN, 10064},    {ESHUTDOWN, 10058},    {EPIPE, 10054},
      {EAFNOSUPPORT, 10047},  {ENETRESET, 10052},    {EINTR, 10004},        {EBADF, 10038},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.error);
    EXPECT_EQ(platform::sockets::CodeForErrno(row.error), row.code);
  }
  // An errno value without a WinSock counterpart keeps its number (Misc Error).
  EXPECT_EQ(platform::sockets::CodeForErrno(ENOENT), ENOENT);
  EXPECT_EQ(SocketError::CategoryOf(ENOENT), 18);
}

}  // namespace
