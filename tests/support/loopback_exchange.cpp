/*
 * Makes one blocking TCP connection to the loopback address, sends the whole request, then gathers
 * the answer until its end condition holds. No object owns the descriptor, so each failure after
 * its creation closes it before throwing.
 */
#include "tests/support/loopback_exchange.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <stdexcept>

namespace testing_support {

std::string LoopbackExchange(int port, const std::string& request, const std::string& end, int seconds,
                             size_t limit) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("no socket");
  timeval wait{seconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    throw std::runtime_error("no connection to 127.0.0.1:" + std::to_string(port));
  }
  // send may take only a part, so each pass goes on from the first unsent byte. MSG_NOSIGNAL turns
  // a closed peer into an error instead of a SIGPIPE that would end the test program.
  for (size_t sent = 0; sent < request.size();) {
    ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      close(fd);
      throw std::runtime_error("the request was not sent");
    }
    sent += static_cast<size_t>(n);
  }
  std::string answer;
  char buffer[65536];
  // Only the tail is compared: with "\n" as the end, "ok\n" stops the loop and "ok\nx" reads on.
  // An empty end leaves the loop to the server's close.
  while (end.empty() || answer.size() < end.size() ||
         answer.compare(answer.size() - end.size(), end.size(), end)) {
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n == 0 && end.empty()) break;
    if (n <= 0) {
      close(fd);
      throw std::runtime_error(n == 0 ? "the server closed before the answer ended" : "no answer in time");
    }
    answer.append(buffer, static_cast<size_t>(n));
    if (answer.size() > limit) {
      close(fd);
      throw std::runtime_error("the answer is longer than " + std::to_string(limit) + " bytes");
    }
  }
  close(fd);
  return answer;
}

}  // namespace testing_support
