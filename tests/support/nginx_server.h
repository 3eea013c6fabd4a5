#pragma once
// Real servers on 127.0.0.1 for the network tests, each started by the test
// in a temporary folder of its own and stopped when the object goes:
//
//   NginxServer nginx;                  // static files from nginx.root()
//   TestFile(nginx.root() + "/a.bin")   // any files the test wants served
//   nginx.port(), nginx.AccessLog()
//
//   TinyproxyServer proxy;              // a forwarding HTTP proxy
//   proxy.port()
//
//   ScriptedServer scripted(R"({"/x": [[{"text": "..."}]]})");
//   scripted.port(), scripted.Requests()   // see scripted_server.py
//
// A missing program makes the constructor throw std::runtime_error; tests
// turn that into GTEST_SKIP with the reason. On Windows the servers run on
// the Linux side, started through the peer broker (peer_broker.h), in the
// same folders.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace testing_support {

// A child process with its standard output read through a pipe.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::string& workdir);
  ~ChildProcess();  // SIGTERM, then SIGKILL after 5 s; reaped (Windows: terminated)
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // One line of standard output (without the line feed); throws after
  // `timeout_ms` or at the end of the output.
  std::string ReadLine(int timeout_ms);
  bool Running();
  // Waits for the process to end: its exit code, or -1 when a signal ended
  // it or it is still running after `timeout_ms` (then it is left running).
  int Wait(int timeout_ms);
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  int out_ = -1;
  std::string pending_;
  // Windows: the process and the read end of its output.
  [[maybe_unused]] void* process_handle_ = nullptr;
  [[maybe_unused]] void* out_handle_ = nullptr;
};

// A port that nothing listens on right now.
int FreeLoopbackPort();
// Waits until a connection to 127.0.0.1:port succeeds; false after timeout.
bool WaitForPort(int port, int timeout_ms);
// The full path of a program found in PATH or the sbin folders, or "".
std::string FindProgram(const std::string& name);

class NginxServer {
 public:
  // Serves root() under "/" and the same files under "/chunked/" without a
  // Content-Length (chunked transfer coding).
  NginxServer();
  // The same on a fixed port (for programs whose server address is built
  // in); throws when nginx cannot listen there.
  explicit NginxServer(int fixed_port);
  ~NginxServer();

  int port() const { return port_; }
  std::string root() const { return dir_.Join("www"); }
  std::string url(const std::string& path) const;
  // One line per request: connection number, "request line", status,
  // body bytes, "User-Agent", "Range", "If-Modified-Since".
  std::string AccessLog() const;
  std::string ErrorLog() const;

 private:
  TempDir dir_;
  int port_ = 0;
  std::unique_ptr<ChildProcess> process_;
  [[maybe_unused]] int peer_ = 0;  // the peer broker's number of the server (Windows)
};

class TinyproxyServer {
 public:
  TinyproxyServer();
  ~TinyproxyServer();
  int port() const { return port_; }
  std::string Log() const;

 private:
  TempDir dir_;
  int port_ = 0;
  std::unique_ptr<ChildProcess> process_;
  [[maybe_unused]] int peer_ = 0;  // the peer broker's number of the server (Windows)
};

// A JSON string literal (with its quotes) for arbitrary bytes: each byte
// becomes the code point of the same value. For the scripts of
// ScriptedServer.
inline std::string JsonText(const std::string& bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
      out += escaped;
    }
  }
  return out + "\"";
}

// Steps of a scripted answer (see scripted_server.py), as JSON texts.
inline std::string TextStep(const std::string& bytes) { return "{\"text\": " + JsonText(bytes) + "}"; }
// `piece` sent `times` times.
inline std::string RepeatStep(const std::string& piece, int times) {
  return "{\"repeat\": " + JsonText(piece) + ", \"times\": " + std::to_string(times) + "}";
}
// `bytes` one at a time, `every` seconds apart.
inline std::string DripStep(const std::string& bytes, double every) {
  return "{\"drip\": " + JsonText(bytes) + ", \"every\": " + std::to_string(every) + "}";
}
inline std::string StallStep(int seconds) { return "{\"stall\": " + std::to_string(seconds) + "}"; }
inline std::string SleepStep(double seconds) { return "{\"sleep\": " + std::to_string(seconds) + "}"; }

class ScriptedServer {
 public:
  // `script_json` is the script of tests/support/scripted_server.py.
  explicit ScriptedServer(const std::string& script_json);
  // The same on a fixed port.
  ScriptedServer(const std::string& script_json, int fixed_port);
  // The same, run from another copy of the server script.
  ScriptedServer(const std::string& server_script, const std::string& script_json);
  ScriptedServer(const std::string& server_script, const std::string& script_json, int fixed_port);
  ~ScriptedServer();

  int port() const { return port_; }
  std::string url(const std::string& path) const;

  struct LoggedRequest {
    int connection = 0;
    std::string requestLine;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string raw;                                    // the head as received, without the final empty line
    std::string Header(const std::string& name) const;  // "" when absent
  };
  // Every request logged so far, in order of arrival.
  std::vector<LoggedRequest> Requests() const;

 private:
  TempDir dir_;
  int port_ = 0;
  std::unique_ptr<ChildProcess> process_;
  [[maybe_unused]] int peer_ = 0;  // the peer broker's number of the server (Windows)
};

// A file of `size` bytes from a fixed pseudo-random sequence, written in
// blocks; returns the FNV-1a 64 digest of its content.
uint64_t WritePatternFile(const std::string& path, uint64_t size, uint32_t seed);
uint64_t Fnv1a64(const void* data, size_t size, uint64_t state = 1469598103934665603ull);

}  // namespace testing_support
