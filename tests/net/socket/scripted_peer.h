#pragma once
// A real peer on 127.0.0.1 for the socket tests: a listener on a free port
// and a thread that accepts connections and runs a script on each. The peer
// uses the platform socket service directly, not the classes under test.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/sockets.h"

namespace socket_testing {

namespace ps = platform::sockets;

// Upper bound for every wait of the peer, so a failing test cannot hang.
constexpr uint32_t kPeerPatienceMs = 10000;

inline void Pause(uint32_t milliseconds) {
  platform::Service<platform::Clock>::Default().Sleep(milliseconds);
}

// Sends every byte; false when the client has gone.
inline bool SendAll(int64_t fd, const void* data, size_t length) {
  const char* bytes = static_cast<const char*>(data);
  while (length > 0) {
    const int64_t sent = ps::Send(fd, bytes, length);
    if (sent <= 0) return false;
    bytes += sent;
    length -= static_cast<size_t>(sent);
  }
  return true;
}

inline bool SendAll(int64_t fd, const std::string& text) { return SendAll(fd, text.data(), text.size()); }

// Reads until the client closes its sending side (or the patience runs out).
inline std::string ReceiveUntilClosed(int64_t fd) {
  std::string all;
  char buffer[65536];
  for (;;) {
    if (ps::Wait(fd, false, kPeerPatienceMs) <= 0) break;
    const int64_t received = ps::Receive(fd, buffer, sizeof buffer);
    if (received <= 0) break;
    all.append(buffer, static_cast<size_t>(received));
  }
  return all;
}

// Waits until the client closes (or the patience runs out), dropping data.
inline void WaitForClose(int64_t fd) { ReceiveUntilClosed(fd); }

class ScriptedPeer {
 public:
  using Script = std::function<void(int64_t fd)>;

  // Listens with the given backlog; `connections` accepted connections each
  // run the script, in turn. With 0 connections nothing is accepted.
  explicit ScriptedPeer(Script script, int connections = 1, int backlog = -1) : script_(std::move(script)) {
    listener_ = ps::OpenStream();
    EXPECT_NE(listener_, ps::kNoSocket);
    ps::SetReuseAddress(listener_, true);
    EXPECT_EQ(ps::Bind(listener_, ps::Address::Make(0x7F000001, 0)), 0);
    EXPECT_EQ(ps::Listen(listener_, backlog), 0);
    ps::Address local;
    EXPECT_EQ(ps::LocalAddress(listener_, &local), 0);
    port_ = local.Port();
    if (connections > 0) {
      thread_ = std::thread([this, connections] {
        for (int i = 0; i < connections && !stop_; ++i) {
          if (ps::Wait(listener_, false, kPeerPatienceMs) <= 0) return;
          ps::Address peer;
          const int64_t fd = ps::Accept(listener_, &peer);
          if (fd == ps::kNoSocket) return;
          ps::SetNoDelay(fd, true);
          script_(fd);
          ps::Close(fd);
          ++served_;
        }
      });
    }
  }

  ~ScriptedPeer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ps::Close(listener_);
  }

  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  int port() const { return port_; }
  int served() const { return served_; }
  // Waits until the script has finished with every connection.
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  Script script_;
  int64_t listener_ = ps::kNoSocket;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> served_{0};
  std::thread thread_;
};

inline int OpenDescriptorCount() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

}  // namespace socket_testing
