// The Windows form of loopback_exchange.cpp, over WinSock.
#include "tests/support/loopback_exchange.h"

#include <winsock2.h>

#include <stdexcept>

namespace testing_support {
namespace {

// Closes the socket on every way out.
struct Socket {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ~Socket() {
    // A socket that was never opened has nothing to close.
    if (s != INVALID_SOCKET) closesocket(s);
  }
};

}  // namespace

std::string LoopbackExchange(int port, const std::string& request, const std::string& end, int seconds,
                             size_t limit) {
  // The initializer runs once per process, at the first call, and its result is kept: after a
  // failure later calls throw without another try.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) throw std::runtime_error("WSAStartup failed");
  // From here the destructor closes the socket on each throw and on the return.
  Socket socket;
  if (socket.s == INVALID_SOCKET) throw std::runtime_error("no socket");
  // WinSock takes these time-outs as a DWORD of milliseconds, not as a timeval: 10 seconds become
  // 10000.
  DWORD wait = static_cast<DWORD>(seconds) * 1000;
  setsockopt(socket.s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait), sizeof wait);
  setsockopt(socket.s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&wait), sizeof wait);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<u_short>(port));
  if (connect(socket.s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("no connection to 127.0.0.1:" + std::to_string(port));
  for (size_t sent = 0; sent < request.size();) {
    // The length is an int here, so one call offers at most 1 MiB; a request of 2.5 MiB takes at
    // least three calls.
    int n = send(socket.s, request.data() + sent,
                 static_cast<int>(std::min<size_t>(request.size() - sent, 1 << 20)), 0);
    if (n <= 0) throw std::runtime_error("the request was not sent");
    sent += static_cast<size_t>(n);
  }
  std::string answer;
  char buffer[65536];
  while (end.empty() || answer.size() < end.size() ||
         answer.compare(answer.size() - end.size(), end.size(), end)) {
    int n = recv(socket.s, buffer, sizeof buffer, 0);
    // The server's close is a proper end only when no end text was given; otherwise it is an
    // error.
    if (n == 0 && end.empty()) break;
    if (n <= 0)
      throw std::runtime_error(n == 0 ? "the server closed before the answer ended" : "no answer in time");
    answer.append(buffer, static_cast<size_t>(n));
    // Checked after the append, so an answer of exactly limit bytes passes, and the string can
    // outgrow the limit by at most one buffer.
    if (answer.size() > limit)
      throw std::runtime_error("the answer is longer than " + std::to_string(limit) + " bytes");
  }
  return answer;
}

}  // namespace testing_support
