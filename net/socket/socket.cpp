/*
 * Runs an IPv4 TCP connection over the platform transport: Create opens the descriptor, Connect
 * resolves the peer and drives the connect, and Send, SendGather and ReceiveSplit call
 * WaitConnected(0) before they move data. Transport errors pass through FetchLastError, which
 * moves the platform's last error into the inherited SocketError and sets state_ to kClosed when
 * the category means the connection is gone; Throw then raises it. Readiness waits all go through
 * WaitFor, which may cut them short for an armed NetworkDeadline, so WaitConnected and AwaitData
 * loop and work out the remaining time again.
 */
#include "net/socket/socket.h"

#include <algorithm>
#include <cstring>

#include "net/socket/network_deadline.h"
#include "net/socket/winsock_codes.h"
#include "platform/clock.h"

namespace cc {
namespace ps = platform::sockets;

namespace {

// Major version in the low byte, minor in the high byte: 0x0202 asks for 2.2.
constexpr uint16_t kWantedVersion = 0x0202;

// Process-wide: the socket service is started once, by the first socket
// that needs it, and cleaned up when the process exits.
bool network_started = false;

struct NetworkCleanUp {
  ~NetworkCleanUp() {
    // The flag is set only after CheckStartUp has accepted the answer, so a start that was refused
    // is not cleaned up again here.
    if (network_started) ps::CleanUp();
  }
} network_clean_up;

bool IsWouldBlockOrProgress(int code) { return code == winsock::kWouldBlock || code == winsock::kInProgress; }

// Restores blocking mode on the way out of a connect with a time-out, also
// when the connect throws.
class NonBlockingScope {
 public:
  NonBlockingScope(int64_t descriptor, bool active) : descriptor_(descriptor), active_(active) {
    if (active_) platform::CurrentTransport().SetNonBlocking(descriptor_, ps::kOn);
  }
  ~NonBlockingScope() {
    if (active_) {
      const int saved = ps::LastError();  // keep the error being reported
      platform::CurrentTransport().SetNonBlocking(descriptor_, ps::kOff);
      ps::SetLastError(saved);
    }
  }
  NonBlockingScope(const NonBlockingScope&) = delete;
  NonBlockingScope& operator=(const NonBlockingScope&) = delete;

 private:
  int64_t descriptor_;
  bool active_;
};

int64_t Monotonic() { return platform::CurrentClock().MonotonicMilliseconds(); }

// A clock reading below the start counts as no time passed, so the time left never grows beyond
// the time-out asked for.
int64_t ElapsedSince(int64_t start) {
  const int64_t elapsed = Monotonic() - start;
  return elapsed < 0 ? 0 : elapsed;
}

}  // namespace

void Socket::CheckStartUp(int result, uint16_t granted_version) {
  if (result != 0) {
    throw SocketError::Exception::NetworkNotAvailable(SocketError(result, 0, 0), "Startup failed");
  }
  if (granted_version != kWantedVersion) {
    // The service did start, only with another version, and network_started stays false, so this
    // start has to be released here before the throw.
    ps::CleanUp();
    throw SocketError::Exception::NetworkNotAvailable(SocketError(winsock::kVersionNotSupported, 0, 0),
                                                      "Startup failed due to old WinSock");
  }
}

void Socket::StartNetwork() {
  if (network_started) return;
  uint16_t granted = 0;
  const int result = ps::StartUp(kWantedVersion, &granted);
  CheckStartUp(result, granted);
  network_started = true;
}

Socket::Socket() = default;

// Derived parts are already destroyed here, so the base versions are named outright. Reset also
// clears the platform's last error, so an error from closing is not left for the next fetch.
Socket::~Socket() {
  if (IsValid()) Transport().Close(descriptor_);
  Selector::Item::Invalidate();
  SocketError::Reset();
  peer_.reset();
}

void Socket::Create() {
  Close();
  bytes_received_ = 0;
  bytes_sent_ = 0;
  receive_shut_ = false;
  // The first low-speed window opens here, before resolving and connecting, so the time these take
  // counts in it.
  StartSpeedWindow();
  StartNetwork();
  const int64_t descriptor = Transport().OpenStream();
  if (descriptor == ps::kNoSocket) {
    ThrowIfLastError();
    ThrowCategory(kMiscError);  // no code was left: still no socket
  }
  Transport().SetNoDelay(descriptor, ps::kOn);  // requests go out at once
  descriptor_ = descriptor;
  if (!blocking_) Transport().SetNonBlocking(descriptor_, ps::kOn);
}

int Socket::Bind(int port, const char* address) {
  Create();
  uint32_t local = 0;                                                     // any address
  if (address && !ps::ParseDotted(address, &local)) local = 0xFFFFFFFFu;  // INADDR_NONE
  const ps::Address bound = ps::Address::Make(local, static_cast<uint16_t>(port));
  // Has to come before Bind, since the option is looked at when the address is bound.
  Transport().SetReuseAddress(descriptor_, ps::kOn);
  if (Transport().Bind(descriptor_, bound) != 0) ThrowIfLastError();
  state_ = kBound;
  return 0;
}

int Socket::GetState() const { return state_; }

// Needs peer_ allocated, which Connect does just before. The address kept for error reports stays
// 0 until the host is resolved, so a failed lookup is reported without one.
bool Socket::ResolvePeer(const char* host, int port) {
  // The address of an earlier connection must not name this one's failure.
  SetAddress(0);
  *peer_ = ps::Address::Make(0, static_cast<uint16_t>(port));
  uint32_t dotted = 0;
  if (ps::ParseDotted(host, &dotted)) {
    peer_->SetHostOrder(dotted);
  } else if (!Transport().Resolve(host, static_cast<uint16_t>(port), peer_.get())) {
    return false;
  }
  SetAddress(peer_->HostOrder());
  return true;
}

bool Socket::Connect(const char* host, int port, uint32_t timeout_ms) {
  Create();
  // Create has dropped the old peer_ by way of Close, so each connect normally allocates a fresh
  // one.
  if (!peer_) peer_ = std::make_unique<ps::Address>();
  if (!ResolvePeer(host, port)) {
    ThrowIfLastError();
    ThrowCategory(kHostNotFound);  // the resolver left no code
  }
  if (timeout_ms == ps::kNoLimit) {
    if (Transport().Connect(descriptor_, *peer_) != 0) ThrowIfLastError();
    state_ = kConnected;
    return true;
  }
  {
    // Only a blocking socket is switched, and it is switched back at the end of this block; a
    // socket that is non-blocking already stays so.
    NonBlockingScope non_blocking(descriptor_, blocking_);
    if (Transport().Connect(descriptor_, *peer_) == 0) {
      state_ = kConnected;
    } else {
      const int code = FetchLastError();
      if (IsWouldBlockOrProgress(code)) {
        state_ = kConnecting;
        // Would-block is the normal answer to a connect without blocking. If it stayed recorded,
        // the GetCode check at the foot of WaitConnected's loop would throw it.
        Reset();
        WaitConnected(timeout_ms);
      } else if (code != 0) {
        Throw();
      }
    }
  }
  // After a time-out the state stays kConnecting and the descriptor stays open, so a later
  // WaitConnected can take up the same connect.
  return state_ == kConnected;
}

// Waits until the socket is writable, then calls Connect again on the same peer to learn the
// outcome. Success or already-connected means the connection is up; would-block, in-progress,
// already-in-progress and invalid-argument mean it is still pending and are cleared; another code
// stays recorded and is thrown at the foot of the loop.
bool Socket::WaitConnected(uint32_t timeout_ms) {
  if (state_ > kConnecting) return true;
  if (state_ == kClosed) return false;
  const int64_t start = Monotonic();
  const bool unlimited = timeout_ms == ps::kNoLimit;
  while (state_ == kConnecting) {
    int64_t elapsed = ElapsedSince(start);
    uint32_t left = ps::kNoLimit;
    // With a time-out of 500 and 120 ms gone, 380 are left. From 500 on it is 0, which still polls
    // once, so a time-out of 0 also gets one look. The loop is needed because WaitFor may come
    // back early for a deadline or a watch slice.
    if (!unlimited) left = elapsed >= timeout_ms ? 0 : static_cast<uint32_t>(timeout_ms - elapsed);
    const bool writable = WaitWritable(left);
    elapsed = ElapsedSince(start);
    // Measured after the wait but acted on only once the outcome is known, so a connect that
    // completes at the last moment still counts.
    const bool timed_out = !unlimited && elapsed >= timeout_ms;
    if (writable) {
      if (Transport().Connect(descriptor_, *peer_) == 0) {
        state_ = kConnected;
        Reset();
      } else {
        const int code = FetchLastError();
        if (code == winsock::kAlreadyConnected) {  // the connection is up
          state_ = kConnected;
          Reset();
        } else if (code == winsock::kInvalidArgument || IsWouldBlockOrProgress(code) ||
                   code == winsock::kAlreadyInProgress) {
          Reset();
          if (timed_out) return false;
        }
      }
    } else if (timed_out || NetworkDeadline::IsCancelled()) {
      return false;
    }
    if (GetCode() != 0) Throw();
  }
  return state_ == kConnected;
}

// The poll may itself complete the connect or throw its failure, so state_ must be read after it.
bool Socket::IsConnecting() { return !WaitConnected(0) && state_ == kConnecting; }

void Socket::Close() {
  if (IsValid()) Transport().Close(descriptor_);
  Invalidate();
  state_ = kClosed;
  Reset();
  peer_.reset();
}

void Socket::CloseDescriptor() {
  // Closing the descriptor under a call that another thread has blocked on
  // neither wakes that call nor is safe (the number may be reused at once),
  // so the connection is aborted and Close releases the descriptor.
  if (IsValid()) Transport().Abort(descriptor_);
}

Socket& Socket::SendBuffers(const std::vector<Buffer>& buffers) {
  if (!buffers.empty()) SendGather(buffers.data(), static_cast<int>(buffers.size()));
  return *this;
}

Socket& Socket::SendGather(const Buffer* buffers, int count) {
  // kSendShut is tested first because WaitConnected answers true for any state above kConnecting.
  if (state_ == kSendShut || !WaitConnected(0)) ThrowCategory(kNotConnected);
  // A copy, because a partial send moves the data pointers and lengths forward and the caller's
  // buffers are const.
  std::vector<ps::Piece> pieces;
  pieces.reserve(count > 0 ? static_cast<size_t>(count) : 0);
  size_t total = 0;
  for (int i = 0; i < count; ++i) {
    if (buffers[i].second == 0) continue;
    pieces.push_back({buffers[i].first, buffers[i].second});
    total += buffers[i].second;
  }
  // One gather send takes everything on a blocking socket; should the system
  // accept only a part (a signal, a send time-out), the rest follows.
  size_t first = 0;
  size_t sent_total = 0;
  while (sent_total < total) {
    const int64_t sent =
        Transport().SendGather(descriptor_, pieces.data() + first, static_cast<int>(pieces.size() - first));
    if (sent < 0) {
      // A blocking socket tries again on would-block; a non-blocking one throws, and bytes_sent_
      // then includes the parts already accepted.
      if (FetchLastError() == winsock::kWouldBlock && blocking_) continue;
      Throw();
    }
    bytes_sent_ += static_cast<uint64_t>(sent);
    sent_total += static_cast<size_t>(sent);
    size_t consumed = static_cast<size_t>(sent);
    // Skips the pieces sent whole and trims the one sent in part: with pieces of 100 and 50 bytes
    // and 120 sent, the first is dropped, 20 remain consumed, and the second moves on by 20 with
    // 30 left.
    while (first < pieces.size() && consumed >= pieces[first].length) {
      consumed -= pieces[first].length;
      ++first;
    }
    if (first < pieces.size()) {
      pieces[first].data = static_cast<const char*>(pieces[first].data) + consumed;
      pieces[first].length -= consumed;
    }
  }
  return *this;
}

Socket& Socket::SendString(const CCString& text) {
  return Send(text.GetText(), static_cast<size_t>(text.GetLength()));
}

// A null text has length 0, so Send checks the connection and returns before it uses the pointer.
Socket& Socket::SendText(const char* text) { return Send(text, text ? std::strlen(text) : 0); }

Socket& Socket::Send(const void* data, size_t length) {
  if (state_ == kSendShut || !WaitConnected(0)) ThrowCategory(kNotConnected);
  if (length == 0) return *this;
  const char* bytes = static_cast<const char*>(data);
  size_t sent_total = 0;
  while (sent_total < length) {
    const int64_t sent = Transport().Send(descriptor_, bytes + sent_total, length - sent_total);
    if (sent < 0) {
      if (FetchLastError() == winsock::kWouldBlock && blocking_) continue;
      Throw();
    }
    sent_total += static_cast<size_t>(sent);
  }
  // Counted once, after the last part has gone; SendGather counts part by part.
  bytes_sent_ += length;
  return *this;
}

// Asks how many bytes are waiting so that the text can be sized before the receive. An empty
// result alone does not prove that the peer has closed: a wait that ends with nothing readable
// returns empty too, and only the closed case sets the flag behind IsReceiveShut.
CCString Socket::ReceiveAvailable() {
  CCString text;
  if (receive_shut_) return text;  // the end of the data was seen already
  int waiting = 0;
  if (Transport().BytesWaiting(descriptor_, &waiting) != 0) ThrowLastError();
  if (waiting == 0) {
    if (!WaitReadable(blocking_ ? ps::kNoLimit : 0)) return text;
    // Readable with still nothing waiting is how a closed peer shows; the text then stays empty
    // and receiving is shut below.
    if (Transport().BytesWaiting(descriptor_, &waiting) != 0) ThrowLastError();
  }
  if (waiting > 0) {
    const int received = Receive(text.GetBufferSetLength(waiting), waiting);
    // Receive may deliver less than was announced, so the text is cut to what came.
    text.SetLength(received);
  }
  if (text.IsEmpty()) ShutReceiving();
  return text;
}

int Socket::Receive(void* buffer, int size) { return ReceiveSplit(buffer, size, nullptr, 0); }

int Socket::ReceiveSplit(void* first, int first_size, void* second, int second_size) {
  if (!WaitConnected(0)) ThrowCategory(kNotConnected);
  if (receive_shut_) return 0;
  int failures = 0;
  for (;;) {
    if (!AwaitData()) {
      // Set by hand rather than fetched, so a Timeout is thrown while state_ stays as it was; a
      // fetched time-out would make it kClosed.
      SocketError::SetCode(winsock::kTimedOut);
      Throw();
    }
    const size_t size = first_size > 0 ? static_cast<size_t>(first_size) : 0;
    int64_t received;
    if (second_size > 0) {
      const ps::Space spaces[] = {{first, size}, {second, static_cast<size_t>(second_size)}};
      received = Transport().ReceiveScatter(descriptor_, spaces, 2);
    } else {
      received = Transport().Receive(descriptor_, first, size);
    }
    if (received >= 0) {
      NetworkDeadline::NoteReceived(received);
      bytes_received_ += static_cast<uint64_t>(received);
      // This count decides at the end of the window whether the transfer is too slow, and through
      // IsDelivering whether a passed deadline may end it.
      window_bytes_ += received;
      return static_cast<int>(received);
    }
    const int code = FetchLastError();
    const bool retry = code == winsock::kNoBuffers || (code == winsock::kWouldBlock && blocking_);
    // The 1000th failure throws. Before that there are at most 999 sleeps of 5 ms, about five
    // seconds, and each new try goes through AwaitData, so the time limits still hold.
    if (!retry || ++failures >= 1000) Throw();
    platform::CurrentClock().Sleep(5);
  }
}

CCString Socket::GetLocalAddress(int* port) {
  if (state_ == kClosed) ThrowCategory(kNotConnected);
  ps::Address local;
  if (Transport().LocalAddress(descriptor_, &local) != 0) ThrowLastError();
  if (port) *port = local.Port();
  return DottedAddress(local.HostOrder());
}

CCString Socket::GetPeerAddress(int* port) {
  if (state_ == kClosed) ThrowCategory(kNotConnected);
  // A socket that was only bound has no peer, as Create cleared it.
  if (!peer_) ThrowCategory(kLogicError);
  if (port) *port = peer_->Port();
  return DottedAddress(peer_->HostOrder());
}

// Both values are zeroed together, because AwaitData tests the milliseconds and IsDelivering the
// bytes; either one then tells whether a limit is set.
void Socket::SetLowSpeedLimit(int bytes, int milliseconds) {
  low_speed_bytes_ = bytes > 0 && milliseconds > 0 ? bytes : 0;
  low_speed_ms_ = low_speed_bytes_ > 0 ? milliseconds : 0;
}

void Socket::StartSpeedWindow() {
  window_start_ = Monotonic();
  window_bytes_ = 0;
  delivered_ = false;
}

// The current window counts as soon as it reaches the limit. delivered_ remembers an earlier full
// window, so the fall of window_bytes_ to 0 at a window's start does not end the exemption from
// the deadline.
bool Socket::IsDelivering() const {
  return low_speed_bytes_ > 0 && (delivered_ || window_bytes_ >= low_speed_bytes_);
}

// Sleeps until the nearest limit, then checks them all again. The receive time-out counts from the
// start of this call, while the low-speed window runs on across calls.
bool Socket::AwaitData() {
  const bool timed = receive_timeout_ > 0;
  if (!timed && low_speed_ms_ == 0 && !NetworkDeadline::IsArmed()) return true;  // a plain blocking receive
  const int64_t start = Monotonic();
  for (;;) {
    const int64_t now = Monotonic();
    if (low_speed_ms_ > 0 && now - window_start_ >= low_speed_ms_) {
      // With a limit of 1000 bytes in 5000 ms, 999 bytes at the end of the window stop the
      // receive; 1000 open a new window that counts from 0.
      if (window_bytes_ < low_speed_bytes_) return false;  // too slow
      window_start_ = now;
      window_bytes_ = 0;
      delivered_ = true;
    }
    if (NetworkDeadline::IsCancelled() || (!IsDelivering() && NetworkDeadline::HasPassed())) return false;
    int64_t wait = timed ? receive_timeout_ - (now - start) : INT64_MAX;
    if (timed && wait <= 0) return false;
    // With 28000 ms of the receive time-out left and a 5000 ms window that began 3000 ms ago, the
    // wait is 2000 ms. Without this the end of the window would be noticed late.
    if (low_speed_ms_ > 0) wait = std::min<int64_t>(wait, window_start_ + low_speed_ms_ - now);
    const uint32_t limit =
        wait >= ps::kNoLimit ? ps::kNoLimit : static_cast<uint32_t>(std::max<int64_t>(wait, 0));
    if (WaitReadable(limit)) return true;
  }
}

// A result of 0 says only that this wait, perhaps cut short, ran out; callers must measure for
// themselves whether timeout_ms has passed.
int Socket::WaitFor(bool for_writing, uint32_t timeout_ms) {
  timeout_ms = IsDelivering() ? NetworkDeadline::Slice(timeout_ms) : NetworkDeadline::Cap(timeout_ms);
  const int ready = Transport().Wait(descriptor_, for_writing, timeout_ms);
  if (ready < 0) ThrowLastError();
  if (ready == 0) return 0;
  // Tested before readiness, so a pending error is thrown even when the socket also reports
  // readable or writable.
  if (ready & ps::kException) {
    OnException();
    Throw();
  }
  return ready & (for_writing ? ps::kWritable : ps::kReadable);
}

bool Socket::WaitReadable(uint32_t timeout_ms) {
  if (state_ == kClosed) ThrowCategory(kNotConnected);
  if (receive_shut_) ThrowCategory(kPeerShuttingDown);
  return WaitFor(ps::kForReading, timeout_ms) != 0;
}

bool Socket::WaitWritable(uint32_t timeout_ms) {
  if (state_ == kClosed) ThrowCategory(kNotConnected);
  if (state_ == kSendShut) ThrowCategory(kLogicError);
  return WaitFor(ps::kForWriting, timeout_ms) != 0;
}

Socket& Socket::SetBlocking(bool on) {
  // Remembered even with no descriptor open; Create and Adopt apply it to the next one.
  blocking_ = on;
  if (IsValid()) Transport().SetNonBlocking(descriptor_, !on);
  return *this;
}

Socket& Socket::SetSendTimeout(int milliseconds) {
  if (Transport().SetSendTimeout(descriptor_, milliseconds) != 0) FetchLastError();
  return *this;
}

Socket& Socket::SetReceiveTimeout(int milliseconds) {
  // AwaitData enforces this value itself, so it holds even if the transport refuses the option; a
  // refusal is recorded but not thrown.
  receive_timeout_ = milliseconds;
  if (Transport().SetReceiveTimeout(descriptor_, milliseconds) != 0) FetchLastError();
  return *this;
}

int Socket::FetchLastError() {
  const int code = SocketError::FetchLastError();
  const int category = GetCategory();
  // The range relies on the numeric order of the categories. kPeerShuttingDown is in neither test,
  // so it leaves the state alone.
  if ((category >= kNetworkDown && category <= kConnectionRefused) || category == kHostNotFound) {
    state_ = kClosed;
  }
  return code;
}

void Socket::OnException() {
  int pending = 0;
  // Handing the pending error over as the last error lets FetchLastError apply its state change.
  // If it cannot be read, the error of that call is fetched instead.
  if (Transport().PendingError(descriptor_, &pending) == 0) ps::SetLastError(pending);
  FetchLastError();
}

// Close comes first so that a descriptor held until now is released, not overwritten. SetAddress
// makes later errors name this peer.
void Socket::Adopt(int64_t descriptor, const ps::Address& peer) {
  Close();
  bytes_received_ = 0;
  bytes_sent_ = 0;
  receive_shut_ = false;
  StartSpeedWindow();
  descriptor_ = descriptor;
  peer_ = std::make_unique<ps::Address>(peer);
  SetAddress(peer.HostOrder());
  state_ = kConnected;
  Transport().SetNoDelay(descriptor_, ps::kOn);
  if (!blocking_) Transport().SetNonBlocking(descriptor_, ps::kOn);
}

void Socket::ThrowCategory(int category) {
  SetCategory(category);
  SocketError::Throw();
}

void Socket::ThrowLastError() {
  FetchLastError();
  SocketError::Throw();
}

void Socket::ShutReceiving() {
  // From here on ReceiveSplit returns 0 and ReceiveAvailable an empty text without touching the
  // descriptor, while WaitReadable throws.
  receive_shut_ = true;
  if (IsValid()) Transport().Shutdown(descriptor_, ps::Direction::kReceive);
}

}  // namespace cc
