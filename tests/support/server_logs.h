#pragma once
// What a test server was asked, in a form tests compare directly:
//
//   auto requests = testing_support::NginxRequests(nginx);  // "GET /x?v=1"
//   auto lines = testing_support::ScriptedTargets(scripted);  // the same
//   std::string log = testing_support::NginxAccessLog(nginx, 3);  // the raw lines
//   std::string said = testing_support::TinyproxyLogNaming(proxy, "/p.bin");
//
// nginx logs a request after it has answered it, so the last line of a
// request the client has just read may not be written yet: each nginx
// reader here waits until the log holds at least `at_least` lines and then
// briefly for any line still on its way.

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/nginx_server.h"
#include "tests/support/temp_dir.h"

namespace testing_support {

struct NginxLogLine {
  std::string request;  // method and target, without " HTTP/1.1"
  int status = 0;
  std::string user_agent;
  std::string range;  // "-" when the request had none
};

inline std::vector<NginxLogLine> ParseNginxLog(const std::string& log) {
  std::vector<NginxLogLine> lines;
  std::stringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    // conn "request" status bytes "user agent" "range" "if-modified-since"
    std::vector<std::string> quoted;
    std::vector<std::string> bare;
    size_t i = 0;
    while (i < line.size()) {
      if (line[i] == ' ') {
        ++i;
      } else if (line[i] == '"') {
        size_t end = line.find('"', i + 1);
        if (end == std::string::npos) end = line.size();
        quoted.push_back(line.substr(i + 1, end - i - 1));
        i = end + 1;
      } else {
        size_t end = line.find(' ', i);
        if (end == std::string::npos) end = line.size();
        bare.push_back(line.substr(i, end - i));
        i = end;
      }
    }
    if (quoted.size() < 3 || bare.size() < 2) continue;
    NginxLogLine entry;
    entry.request = quoted[0];
    size_t version = entry.request.rfind(" HTTP/");
    if (version != std::string::npos) entry.request.erase(version);
    entry.status = std::stoi(bare[1]);
    entry.user_agent = quoted[1];
    entry.range = quoted[2];
    lines.push_back(entry);
  }
  return lines;
}

// NginxServer::AccessLog once it holds `at_least` lines (5 s at most).
inline std::string NginxAccessLog(const NginxServer& server, size_t at_least = 0) {
  auto start = std::chrono::steady_clock::now();
  while (ParseNginxLog(server.AccessLog()).size() < at_least &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return server.AccessLog();
}

inline std::vector<NginxLogLine> NginxLog(const NginxServer& server, size_t at_least = 0) {
  return ParseNginxLog(NginxAccessLog(server, at_least));
}

inline std::vector<std::string> NginxRequests(const NginxServer& server, size_t at_least = 0) {
  std::vector<std::string> requests;
  for (const NginxLogLine& line : NginxLog(server, at_least)) requests.push_back(line.request);
  return requests;
}

// TinyproxyServer's log once it names `text` (5 s at most): the proxy's
// worker writes its lines as it goes, maybe after the client has its answer.
inline std::string TinyproxyLogNaming(const TinyproxyServer& proxy, const std::string& text) {
  auto start = std::chrono::steady_clock::now();
  std::string log = ReadFile(proxy.Log());
  while (log.find(text) == std::string::npos &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    log = ReadFile(proxy.Log());
  }
  return log;
}

// The scripted server logs each request before it answers it.
inline std::vector<std::string> ScriptedTargets(const ScriptedServer& server) {
  std::vector<std::string> requests;
  for (const auto& request : server.Requests()) {
    std::string line = request.requestLine;
    size_t version = line.rfind(" HTTP/");
    if (version != std::string::npos) line.erase(version);
    requests.push_back(line);
  }
  return requests;
}

}  // namespace testing_support
