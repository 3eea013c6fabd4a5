// Fuzz target: ParseVersionAnswer, the version query's reading of the
// update server's version file. The first input byte picks the URL the
// version file was asked for; the rest is the file's body as received.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "plugin/plugin_update.h"

namespace {

const char* const kRequestURLs[] = {
    "http://127.0.0.1:8642/plugin/npvtxact.dll.ver?t=1766390000",
    "http://updates.veltrane.example/a/b/npvtxact.dll.ver",
    "http://h/x.ver?from=/elsewhere/",
    "npvtxact.dll.ver",
    "",
};

bool AllDigits(const std::string& text) {
  if (text.empty() || text.size() > 9) return false;  // below 2^31
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const CCString request_url(kRequestURLs[data[0] % (sizeof kRequestURLs / sizeof kRequestURLs[0])]);
  CCString body;
  body.Assign(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  int version = -1;
  CCString package_url;
  ParseVersionAnswer(body, request_url, version, package_url);

  const CCString built_in = GetBuiltInPackageURL();
  if (package_url.IsEmpty() || package_url.EndsWith(".sig")) std::abort();
  if (version != 0 && !package_url.StartsWith("http")) std::abort();
  if (text.empty() && (version != 0 || package_url.Compare(built_in) != 0)) std::abort();

  // A plain number names the package beside the version file.
  if (AllDigits(text) && text.find_first_not_of('0') != std::string::npos) {
    if (version != std::stoi(text)) std::abort();
    std::string request(request_url.GetText());
    std::string beside = request.substr(0, request.find_last_of('/') + 1) + "npvtxact.dll.zs";
    if (beside.rfind("http", 0) != 0) beside = built_in.GetText();
    if (beside != package_url.GetText()) std::abort();
  }
  // "VERSION:URL" with an http URL names that URL (".sig" read as ".zs").
  size_t colon = text.find(':');
  if (colon != std::string::npos && AllDigits(text.substr(0, colon)) && text.find_first_not_of('0') < colon &&
      text.compare(colon + 1, 4, "http") == 0 && text.find('\0') == std::string::npos) {
    std::string url = text.substr(colon + 1);
    if (url.size() >= 4 && url.compare(url.size() - 4, 4, ".sig") == 0) url.replace(url.size() - 3, 3, "zs");
    if (version != std::stoi(text.substr(0, colon)) || url != package_url.GetText()) std::abort();
  }
  return 0;
}
