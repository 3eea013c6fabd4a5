#pragma once
// The Windows build's tests reach the Linux servers and tools through the
// peer broker (peer_broker.py), started by ctest on 127.0.0.1; its address
// is in VELTRANE_TEST_BROKER ("127.0.0.1:PORT"):
//
//   PeerServer nginx = StartPeerServer({"nginx", dir.path()});
//   ToolRun run = RunPeerTool("xz", {"-dc"}, packed_bytes);
//   StopPeerServer(nginx.id);
//
// Paths may be passed in their Windows form; the broker finds them through
// Wine's drive table. Every call throws std::runtime_error with the
// broker's reason (a program that is missing there says "not installed").

#include <string>
#include <vector>

namespace testing_support {

struct PeerServerSpec {
  std::string kind;           // "nginx", "tinyproxy" or "scripted"
  std::string folder;         // the server's folder (its files and logs)
  int fixed_port = 0;         // 0: a free one
  std::string script;         // scripted: the script's JSON
  std::string server_script;  // scripted: another copy of the server ("" for the usual one)
};

struct PeerServer {
  int id = 0;
  int port = 0;
};

PeerServer StartPeerServer(const PeerServerSpec& spec);
// Stopping a server that has gone already is no error.
void StopPeerServer(int id) noexcept;

struct ToolRun {
  int exit_code = -1;
  bool timed_out = false;
  std::string output;  // standard output
  std::string error;   // standard error
};

// Runs an allowed tool of the Linux side ("openssl", "xz", "publisher")
// with `input` on its standard input, for at most `timeout_seconds`, in
// `folder` (empty: the broker's own).
ToolRun RunPeerTool(const std::string& tool, const std::vector<std::string>& arguments,
                    const std::string& input = "", int timeout_seconds = 60, const std::string& folder = "");

// JSON text and base64, as the broker speaks them (tested in support_tests).
std::string JsonString(const std::string& utf8);
std::string Base64Encode(const std::string& bytes);
std::string Base64Decode(const std::string& text);

}  // namespace testing_support
