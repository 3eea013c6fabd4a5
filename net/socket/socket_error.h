#pragma once
// cc::SocketError: a WinSock error code, the category it falls in and the
// peer address it concerns, and the exception family every socket (and HTTP)
// failure is thrown as.
//
// Categories, messages, detail texts and exception classes all come from one
// table (socket_error.cpp). Examples of what() texts:
//   code 10060, address 192.0.2.7 =>
//     "SocketError:Connection Timed-out - Destination host failed to respond (10060 - 192.0.2.7)"
//   category 12 set alone        => "SocketError:Not Connected"
//   code 10004, no address       => "SocketError:Misc Error (10004)"

#include <cstdint>
#include <exception>

#include "common/cc_string.h"

namespace cc {

class SocketError {
 public:
  // The categories a code is sorted into; 0 means "no error" or "not yet
  // classified".
  enum Category {
    kNone = 0,
    kNoAccess = 1,
    kRetry = 2,
    kLogicError = 3,
    kMessageTooLong = 4,
    kAddressInUse = 5,
    kCannotUseAddress = 6,
    kNetworkDown = 7,
    kUnreachable = 8,
    kNetworkReset = 9,
    kConnectionAborted = 10,
    kResetByPeer = 11,
    kNotConnected = 12,
    kTimedOut = 13,
    kConnectionRefused = 14,
    kPeerShuttingDown = 15,
    kHostNotFound = 16,
    kOutOfResources = 17,
    kMiscError = 18,
  };

  class Exception;

  SocketError() = default;
  SocketError(int code, int category, uint32_t address)
      : code_(code), category_(category), address_(address) {}
  SocketError(const SocketError& other) = default;
  SocketError& operator=(const SocketError& other) = default;

  virtual void SetCode(int code);
  virtual void SetCategory(int category);
  virtual void Clear();
  virtual ~SocketError();
  // Clear, and the thread's last socket error becomes 0.
  virtual void Reset();
  // Takes the thread's last socket error as the code (and clears it there);
  // returns the code.
  virtual int FetchLastError();
  // Throws the exception the table gives for the current state.
  [[noreturn]] virtual void Throw();
  // FetchLastError; throws when the code is not 0, else returns 0.
  virtual int ThrowIfLastError();
  virtual int GetCode() const;
  // The category, computed from the code on first use and kept.
  virtual int GetCategory() const;

  // The peer's IPv4 address in host byte order (first octet in the top
  // byte), 0 when none.
  uint32_t GetAddress() const { return address_; }
  void SetAddress(uint32_t address) { address_ = address; }

  // The category a code falls in (the table), without caching.
  static int CategoryOf(int code);
  // The category's message ("" for 0) and the detail text a code adds to it
  // ("" when none).
  static const char* MessageOf(int category);
  static const char* DetailOf(int code);

 private:
  int code_ = 0;
  mutable int category_ = 0;  // a cache of the code's category
  uint32_t address_ = 0;
};

// The root of every socket and HTTP exception. Copying shares the texts.
class SocketError::Exception : public std::exception {
 public:
  class Timeout;
  class ConnectionClosed;
  class ConnectionClosedError;
  class NetworkNotAvailable;
  class ConnectionFailed;
  class ConnectionRefused;
  class OutOfResources;

  Exception(const SocketError& error, const CCString& message);
  Exception(const Exception& other) = default;
  Exception& operator=(const Exception& other) = default;
  ~Exception() override;

  // "SocketError:" + message [+ " (" code [+ " - " address] + ")"]; built on
  // the first call, the same text afterwards.
  const char* what() const noexcept override;
  // The text up to the code's ")" without the address part; empty when the
  // code is 0. Builds the texts when what() has not run yet.
  virtual CCString GetDescription() const;

  // The error state the exception was made from (code, category, address).
  const SocketError& GetError() const { return error_; }

 protected:
  // For subclasses that build their own texts (the HTTP exceptions): the
  // message as given (before the first what()), the description, built.
  CCString& MessageText() const { return message_; }
  CCString& DescriptionText() const { return description_; }
  bool& Built() const { return built_; }

 private:
  void Build() const;

  SocketError error_;
  mutable CCString message_;
  mutable CCString description_;
  mutable bool built_ = false;
};

class SocketError::Exception::Timeout : public SocketError::Exception {
 public:
  using Exception::Exception;
  ~Timeout() override;
};

class SocketError::Exception::ConnectionClosed : public SocketError::Exception {
 public:
  using Exception::Exception;
  ~ConnectionClosed() override;
};

class SocketError::Exception::ConnectionClosedError : public SocketError::Exception::ConnectionClosed {
 public:
  using ConnectionClosed::ConnectionClosed;
  ~ConnectionClosedError() override;
};

class SocketError::Exception::NetworkNotAvailable : public SocketError::Exception {
 public:
  using Exception::Exception;
  ~NetworkNotAvailable() override;
};

class SocketError::Exception::ConnectionFailed : public SocketError::Exception {
 public:
  using Exception::Exception;
  ~ConnectionFailed() override;
};

class SocketError::Exception::ConnectionRefused : public SocketError::Exception::ConnectionFailed {
 public:
  using ConnectionFailed::ConnectionFailed;
  ~ConnectionRefused() override;
};

class SocketError::Exception::OutOfResources : public SocketError::Exception {
 public:
  using Exception::Exception;
  ~OutOfResources() override;
};

// "a.b.c.d" for an IPv4 address in host byte order (first octet in the top
// byte); 0 gives "0.0.0.0".
CCString DottedAddress(uint32_t host_order_address);

}  // namespace cc
