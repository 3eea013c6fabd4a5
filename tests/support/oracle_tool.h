#pragma once
// Runs an independent tool (xz, openssl) as an oracle of a test:
//
//   ToolRun run = RunOracleTool("xz", {"--format=lzma", "-dc"}, stream);
//   run.exit_code, run.output, run.error
//
// On POSIX the program found in PATH runs here; on Windows the Linux side's
// program runs through the peer broker (peer_broker.h). A run longer than
// `timeout_seconds` is ended (timed_out). Throws std::runtime_error when the
// tool cannot be run at all.

#include <string>
#include <vector>

#include "tests/support/peer_broker.h"

namespace testing_support {

ToolRun RunOracleTool(const std::string& tool, const std::vector<std::string>& arguments,
                      const std::string& input = "", int timeout_seconds = 60);

}  // namespace testing_support
