// A proxy from the environment with no_proxy: a host that the list names is
// reached directly, one that it does not goes to the proxy.

#include <gtest/gtest.h>

#include <string>

#include "net/http/http_client.h"
#include "tests/net/http/http_test_util.h"
#include "tests/support/refusing_port.h"
#include "tests/support/scoped_env.h"
#include "tests/support/sleep_recorder.h"
#include "tests/support/throws_what.h"

namespace {

TEST(NoProxyTest, NamedHostGoesStraightToTheServer) {
  CC_START_OR_SKIP(nginx, testing_support::NginxServer);
  testing_support::WriteFile(nginx->root() + "/v.txt", "150");
  testing_support::SleepRecorder sleeps;
  testing_support::RefusingPort proxy;
  http_test::PrivateRegistry registry;  // no proxy key in the file: the environment's is used
  testing_support::ScopedEnv env({{"http_proxy", "http://127.0.0.1:" + std::to_string(proxy.port()) + "/"}});

  env.Set("no_proxy", std::string("sky.example, 127.0.0.1"));
  cc::HTTPClient direct;
  direct.receiveTimeoutMs = 5000;
  direct.Request("GET", nginx->url("/v.txt").c_str());
  EXPECT_EQ(http_test::Str(direct.Body()), "150");
  EXPECT_EQ(direct.statusCode, 200);
  EXPECT_FALSE(direct.IsUsingProxy());

  // Without the host in the list the request goes to the proxy, which refuses.
  env.Set("no_proxy", std::string("sky.example"));
  cc::HTTPClient proxied;
  EXPECT_THAT([&] { proxied.Request("GET", nginx->url("/v.txt").c_str()); },
              testing_support::ThrowsWhat<cc::SocketError::Exception::ConnectionRefused>(
                  "SocketError:Connection Refused (10061 - 127.0.0.1)"));
  EXPECT_TRUE(proxied.IsUsingProxy());
  EXPECT_EQ(proxied.GetProxyPort(), proxy.port());
}

}  // namespace
