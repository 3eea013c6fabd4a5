// The Windows form of oracle_tool.cpp: the Linux side's tool, through the
// peer broker.
#include "tests/support/oracle_tool.h"

namespace testing_support {

ToolRun RunOracleTool(const std::string& tool, const std::vector<std::string>& arguments,
                      const std::string& input, int timeout_seconds) {
  return RunPeerTool(tool, arguments, input, timeout_seconds);
}

}  // namespace testing_support
