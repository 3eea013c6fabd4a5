// What the scripted server logged (the same on every system: the log is a
// file in the server's folder).
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/nginx_server.h"

namespace testing_support {
namespace {

// Each pair of hex digits gives one byte, so "4745" becomes "GE"; an odd digit at the end is
// dropped and empty input gives an empty string.
std::string FromHex(const std::string& hex) {
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // tolower takes only unsigned char values or EOF, so without the casts a byte above 0x7F could
    // arrive negative, which is undefined.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

// The first match wins; a missing header and one with an empty value both give "".
std::string ScriptedServer::LoggedRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (SameName(key, name)) return value;
  }
  return "";
}

// Reads the log afresh on each call, in file order; no log yet means no requests.
std::vector<ScriptedServer::LoggedRequest> ScriptedServer::Requests() const {
  std::vector<LoggedRequest> result;
  if (!Exists(dir_.Join("requests.log"))) return result;
  std::stringstream lines(ReadFile(dir_.Join("requests.log")));
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::stringstream parts(line);
    // getline yields no field after a final tab, so a line with an empty last field comes up short
    // and is padded to five.
    std::string field;
    while (std::getline(parts, field, '\t')) fields.push_back(field);
    while (fields.size() < 5) fields.emplace_back();
    LoggedRequest request;
    request.connection = std::stoi(fields[0]);
    request.requestLine = FromHex(fields[1]);
    std::stringstream header_lines(FromHex(fields[2]));
    std::string header;
    while (std::getline(header_lines, header)) {
      size_t colon = header.find(": ");
      if (colon == std::string::npos) continue;
      // Splits at the first ": " only: "A: b: c" gives "A" and "b: c".
      request.headers.emplace_back(header.substr(0, colon), header.substr(colon + 2));
    }
    request.body = FromHex(fields[3]);
    request.raw = FromHex(fields[4]);
    result.push_back(std::move(request));
  }
  return result;
}

}  // namespace testing_support
