// Proxy settings from the registry of the platform layer, and requests
// through a proxy: the scripted server standing in as a proxy shows the
// request line to the byte; a real tinyproxy forwards to nginx.

#include <gtest/gtest.h>

#include <string>

#include "net/http/http_client.h"
#include "tests/net/http/http_test_util.h"
#include "tests/support/server_logs.h"
#include "tests/support/sleep_recorder.h"

namespace {

using http_test::Answer;
using http_test::Script;
using http_test::Str;
using http_test::Text;

// Exposes the settings step alone, so cases need no connection.
class ProxyProbe : public cc::HTTPClient {
 public:
  using HTTPClient::LoadProxySettings;
};

TEST(ProxySettingsTest, Table) {
  struct Case {
    const char* name;
    bool write;  // false: no key at all
    uint32_t enable;
    const char* server;  // null: no ProxyServer value
    bool use;
    const char* host;
    int port;
  };
  // The server text is split at its first colon, and the port is read up to the first character
  // that is not a digit. That is why the per-protocol list gives host "http=h" and port 1. A port
  // that cannot be read becomes 80. In the last row the port is set to 8080 while no proxy is
  // used, so a port alone does not mean that there is one.
  const Case cases[] = {
      {"no key", false, 0, nullptr, false, "", 0},
      {"disabled", true, 0, "127.0.0.1:3128", false, "", 0},
      {"host and port", true, 1, "127.0.0.1:3128", true, "127.0.0.1", 3128},
      {"host alone means port 80", true, 1, "proxy", true, "proxy", 80},
      {"bad port means 80", true, 1, "proxy:abc", true, "proxy", 80},
      {"per-protocol list is one host", true, 1, "http=h:1;https=h:2", true, "http=h", 1},
      {"enabled without server", true, 1, nullptr, false, "", 0},
      {"empty host", true, 1, ":8080", false, "", 8080},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each row, so that settings written for one row cannot reach the next.
    http_test::PrivateRegistry registry;
    // A null server becomes nullopt, which leaves the value out; that is a different case from an
    // empty text.
    if (c.write) registry.SetProxy(c.enable, c.server ? std::optional<std::string>(c.server) : std::nullopt);
    ProxyProbe probe;
    probe.LoadProxySettings();
    EXPECT_EQ(probe.IsUsingProxy(), c.use);
    EXPECT_STREQ(probe.GetProxyHost().GetText(), c.host);
    EXPECT_EQ(probe.GetProxyPort(), c.port);
  }
}

TEST(ProxySettingsTest, EnvironmentWhenTheFileHoldsNoKey) {
  http_test::PrivateRegistry registry;
  testing_support::ScopedEnv env;
  // The environment gives a URL where the registry gives host:port, so the scheme and the closing
  // slash have to come off.
  env.Set("http_proxy", std::string("http://127.0.0.1:3129/"));
  ProxyProbe probe;
  probe.LoadProxySettings();
  EXPECT_TRUE(probe.IsUsingProxy());
  EXPECT_STREQ(probe.GetProxyHost().GetText(), "127.0.0.1");
  EXPECT_EQ(probe.GetProxyPort(), 3129);
}

TEST(ProxyRequestTest, RequestLineCarriesTheWholeURL) {
  // The script is keyed by the path alone, so both URLs below find their answers under "/a"
  // although their hosts differ.
  CC_START_OR_SKIP(server, testing_support::ScriptedServer,
                   Script({{"/a", {{Text("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")}}}}));
  http_test::PrivateRegistry registry;
  registry.SetProxy(1, "127.0.0.1:" + std::to_string(server->port()));
  cc::HTTPClient client;
  client.receiveTimeoutMs = 5000;
  // Both servers are behind the one proxy: no "new server" for the client.
  client.Request("GET", "http://server:8080/a");
  client.Request("GET", "http://server/a");
  EXPECT_EQ(Str(client.Body()), "ok");
  // Calling Body() again gives the same text; reading does not use it up.
  EXPECT_EQ(Str(client.Body()), "ok");
  EXPECT_TRUE(client.IsUsingProxy());
  auto requests = server->Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The Host line names the server of the URL, not the proxy, and carries the port just when it is
  // not the default: ":8080" stays, while the second request has none.
  EXPECT_EQ(requests[0].raw, "GET http://server:8080/a HTTP/1.1\r\nHost: server:8080");
  EXPECT_EQ(requests[1].raw, "GET http://server/a HTTP/1.1\r\nHost: server");
  // Equal numbers mean one connection: reuse goes by the proxy's address, not by the host in the
  // URL.
  EXPECT_EQ(requests[0].connection, requests[1].connection);
}

TEST(ProxyRequestTest, ThroughTinyproxyToNginx) {
  CC_START_OR_SKIP(nginx, testing_support::NginxServer);
  CC_START_OR_SKIP(proxy, testing_support::TinyproxyServer);
  testing_support::SleepRecorder sleeps;
  // The digest of the file is kept so that the bodies can be checked for content as well as length
  // after two hops.
  uint64_t digest = testing_support::WritePatternFile(nginx->root() + "/p.bin", 300000, 5);
  http_test::PrivateRegistry registry;
  registry.SetProxy(1, "127.0.0.1:" + std::to_string(proxy->port()));
  cc::HTTPClient client;
  client.receiveTimeoutMs = 10000;
  client.userAgent = "Kestrel Player/1.0.3.154";
  // The second round uses the same client after a whole body has been read, which shows that the
  // first response left nothing behind.
  for (int i = 0; i < 2; ++i) {
    client.Request("GET", nginx->url("/p.bin").c_str());
    CCString body = client.Body();
    EXPECT_EQ(client.statusCode, 200);
    ASSERT_EQ(body.GetLength(), 300000);
    EXPECT_EQ(testing_support::Fnv1a64(body.GetText(), 300000), digest);
  }
  client.Request("GET", nginx->url("/missing").c_str());
  // Request() returns without a throw for the 404; the status turns into an exception when the
  // headers are waited for.
  EXPECT_THROW(client.WaitForHeaders(), cc::HTTP::Exception::UnhandledResponse::ClientError);
  // nginx saw the requests in origin form, from the proxy.
  std::string log = testing_support::NginxAccessLog(*nginx, 3);
  // The two rounds and the missing file make the three requests. The user agent in the line shows
  // that the proxy passes the client's own header on.
  EXPECT_NE(log.find("\"GET /p.bin HTTP/1.1\" 200 300000 \"Kestrel Player/1.0.3.154\""), std::string::npos)
      << log;
  // The client checks above would also hold for a direct connection; the proxy's own log proves
  // the route.
  EXPECT_NE(testing_support::TinyproxyLogNaming(*proxy, "/p.bin").find("/p.bin"), std::string::npos);
}

}  // namespace
