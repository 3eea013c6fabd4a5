// Fuzz target: the client's response reading and body framing, the real
// code with its retries, fed through the scripted transport. The input is
// what the peer sends on each of three connections (a retry or a resumption
// meets the same bytes again); the client reads the status lines, headers
// and bodies of two pipelined requests (a GET and a HEAD). Retry waits are
// recorded, never waited.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "net/http/http_client.h"
#include "tests/support/scripted_transport.h"
#include "tests/support/sleep_recorder.h"

namespace {

using testing_support::Read;
using testing_support::ScriptedConnection;

constexpr int kConnections = 3;
constexpr int kMaxPieces = 100000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);

  testing_support::SleepRecorder sleeps;
  testing_support::ScriptedTransport transport(
      std::vector<ScriptedConnection>(kConnections, ScriptedConnection{{Read::Data(input)}}));
  cc::HTTPClient client;
  try {
    client.Request("GET", "http://127.0.0.1/f");
    client.Request("HEAD", "http://127.0.0.1/f");
    CCString first = client.Body();
    if (first.GetLength() != client.GetBodyReceived()) std::abort();
    client.WaitForHeaders();
    CCString second;
    for (int piece = 0; piece < kMaxPieces; ++piece) {
      CCString next = client.Receive();
      if (next.IsEmpty()) break;
      second.Append(next);
    }
  } catch (const std::exception&) {
    // Malformed input ends in one of the library's exceptions; that is fine.
  }
  client.Close();
  return 0;
}
