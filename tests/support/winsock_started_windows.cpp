// Compiled into every test program of the Windows build: WinSock started
// before each test. The programs under test start it themselves; tests
// that use sockets directly (the socket classes, test peers) rely on this,
// and since WinSock counts its users, a clean-up by the code under test
// (the socket start-up tests clean up more than once) never takes it away
// from the next test. The references are never given back: the process
// ends with the tests.
#include <winsock2.h>

#include <gtest/gtest.h>

namespace {

class WinSockForEachTest : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
};

const bool kListening = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new WinSockForEachTest);
  return true;
}();

}  // namespace
