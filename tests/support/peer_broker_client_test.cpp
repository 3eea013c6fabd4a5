/*
 * Runs the broker client against a live broker: a server is started, fetched from and stopped, xz
 * runs as a tool, and disallowed programs are refused. The fixture sees to it that
 * VELTRANE_TEST_BROKER names a broker before a test body runs, starting one when the variable is
 * unset. The text helpers are tested without the fixture, as they need no broker.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/loopback_exchange.h"
#include "tests/support/nginx_server.h"
#include "tests/support/peer_broker.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace testing_support {
namespace {

// The broker of the test run (the Windows build's, given by ctest), or one
// of this test's own where python3 runs.
class PeerBrokerClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("VELTRANE_TEST_BROKER")) return;
    std::string python = FindProgram("python3");
    if (python.empty()) GTEST_SKIP() << "python3 is not installed";
    broker_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{python, CC_SOURCE_DIR "/tests/support/peer_broker.py", "--lifetime", "120"},
        "");
    // The port is known only once the broker prints it: from "PORT 4242", substr(5) takes "4242".
    std::string line = broker_->ReadLine(15000);
    ASSERT_EQ(line.rfind("PORT ", 0), 0u) << line;
    env_.Set("VELTRANE_TEST_BROKER", "127.0.0.1:" + line.substr(5));
  }

  std::unique_ptr<ChildProcess> broker_;
  // Declared after broker_, so destroyed first: the variable is restored before the broker object
  // goes.
  ScopedEnv env_;
};

std::string Get(int port, const std::string& target) {
  return LoopbackExchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
                          "", 10, 1 << 20);
}

TEST_F(PeerBrokerClientTest, ServesTheTestsFolderUntilStopped) {
  TempDir dir;
  std::filesystem::create_directories(dir.Join("www"));
  WriteFile(dir.Join("www/a.txt"), "from the test's folder");
  PeerServer server;
  try {
    server = StartPeerServer({"nginx", dir.path()});
  } catch (const std::runtime_error& e) {
    // Only a missing nginx skips the test; any other error is rethrown and fails it.
    if (std::string(e.what()).find("not installed") != std::string::npos) GTEST_SKIP() << e.what();
    throw;
  }
  std::string answer = Get(server.port, "/a.txt");
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
  EXPECT_NE(answer.find("\r\n\r\nfrom the test's folder"), std::string::npos) << answer;
  StopPeerServer(server.id);
  EXPECT_FALSE(WaitForPort(server.port, 200));
  EXPECT_TRUE(Exists(dir.Join("www/a.txt")));
  StopPeerServer(server.id);  // gone already: no error
}

TEST_F(PeerBrokerClientTest, ToolRunsCarryInputOutputAndExitCode) {
  std::string text;
  // 7 shares no factor with 256, so the text runs through all 256 byte values, NUL and line ends
  // included; i = 37 gives 259, which wraps to 3.
  for (int i = 0; i < 5000; ++i) text += static_cast<char>(i * 7);
  ToolRun packed = RunPeerTool("xz", {"-c", "--format=xz"}, text);
  ASSERT_EQ(packed.exit_code, 0) << packed.error;
  EXPECT_FALSE(packed.timed_out);
  // The literal is split because \xFD would otherwise take the 7 as another hex digit; the length
  // 6 keeps the final NUL.
  EXPECT_EQ(packed.output.substr(0, 6), std::string("\xFD"
                                                    "7zXZ\0",
                                                    6));
  ToolRun unpacked = RunPeerTool("xz", {"-dc"}, packed.output);
  EXPECT_EQ(unpacked.exit_code, 0);
  EXPECT_EQ(unpacked.output, text);
  // A tool that runs and fails is reported through its exit code and error text, not by an
  // exception.
  ToolRun broken = RunPeerTool("xz", {"-dc"}, "not xz");
  EXPECT_EQ(broken.exit_code, 1);
  EXPECT_NE(broken.error.find("File format not recognized"), std::string::npos) << broken.error;
}

TEST_F(PeerBrokerClientTest, RefusesWhatIsNotAllowed) {
  for (const char* tool : {"sh", "/bin/sh", "python3"}) {
    SCOPED_TRACE(tool);
    EXPECT_THROW(RunPeerTool(tool, {"-c", "true"}), std::runtime_error);
  }
  // "/bin/true" lands in server_script, the last field.
  EXPECT_THROW(StartPeerServer({"scripted", "", 0, "{}", "/bin/true"}), std::runtime_error);
}

TEST(PeerBrokerTextTest, Base64AndJsonStrings) {
  struct Case {
    std::string bytes, base64;
  } cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {std::string("\0\xff\x10", 3), "AP8Q"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base64);
    EXPECT_EQ(Base64Encode(c.bytes), c.base64);
    EXPECT_EQ(Base64Decode(c.base64), c.bytes);
  }
  EXPECT_EQ(JsonString("a\"b\\c\n\x01 \xc3\xa9"), "\"a\\\"b\\\\c\\u000a\\u0001 \xc3\xa9\"");
}

}  // namespace
}  // namespace testing_support
