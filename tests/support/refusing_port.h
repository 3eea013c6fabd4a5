#pragma once
// A port on 127.0.0.1 that refuses connections for the object's lifetime:
// bound, never listening, so no other server can take it meanwhile.
//
//   testing_support::RefusingPort refusing;
//   client.Request("GET", ("http://127.0.0.1:" + std::to_string(refusing.port()) + "/").c_str());

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/sockets.h"

namespace testing_support {

class RefusingPort {
 public:
  RefusingPort() {
    namespace ps = platform::sockets;
    fd_ = ps::OpenStream();
    EXPECT_EQ(ps::Bind(fd_, ps::Address::Make(0x7F000001, 0)), 0);
    ps::Address local;
    EXPECT_EQ(ps::LocalAddress(fd_, &local), 0);
    port_ = local.Port();
  }
  ~RefusingPort() { platform::sockets::Close(fd_); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int port() const { return port_; }

 private:
  int64_t fd_ = platform::sockets::kNoSocket;
  int port_ = 0;
};

}  // namespace testing_support
