// The Windows form of signed_files.cpp: the publisher and the oracle tools
// are Linux programs, run through the peer broker; a program given with
// its folder runs here.
#include "tests/support/signed_files.h"

#include <stdexcept>

#include "tests/support/nginx_server.h"
#include "tests/support/peer_broker.h"

namespace testing_support {

int RunQuietly(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  if (argv[0].find_first_of("/\\") == std::string::npos) {
    ToolRun run = RunPeerTool(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()));
    return run.timed_out ? -1 : run.exit_code;
  }
  try {
    // Its output goes to a pipe that is dropped unread, as on POSIX to
    // /dev/null; publisher-like programs write little.
    ChildProcess child(argv, "");
    return child.Wait(5 * 60 * 1000);
  } catch (const std::runtime_error&) {
    return -1;
  }
}

}  // namespace testing_support
