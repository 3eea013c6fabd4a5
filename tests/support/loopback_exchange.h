#pragma once
// One exchange with a server on 127.0.0.1 over the system's own sockets
// (not the platform layer's, which tests check): send `request`, then read
// until the answer ends with `end` or the server closes, waiting at most
// `seconds` for each read; at most `limit` bytes.
//
//   std::string line = LoopbackExchange(port, "{\"op\": \"ping\"}\n", "\n", 10, 1024);
//   std::string whole = LoopbackExchange(port, "GET / HTTP/1.0\r\n\r\n", "", 10, 1 << 20);
//
// Throws std::runtime_error when there is no connection, nothing can be
// sent, a read times out or the answer passes the limit.

#include <cstddef>
#include <string>

namespace testing_support {

std::string LoopbackExchange(int port, const std::string& request, const std::string& end, int seconds,
                             size_t limit);

}  // namespace testing_support
