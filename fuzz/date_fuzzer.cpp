// Fuzz target: ParseDate (the tokenizer, the generated grammar and the
// conversion), and FormatHttpDate of what it returns.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/http/http_date.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  int64_t time = ParseDate(text.c_str());
  if (time != -1) {
    CCString out;
    FormatHttpDate(time, out, "Date: ");
    if (!out.EndsWith("GMT\r\n")) std::abort();
  }
  return 0;
}
