#pragma once
// The UTF-8 <-> UTF-16 conversions at the wide-character system calls, and
// paths in the system's own form.
//
//   WidePath("C:/games/sky lands/npvtxact.dll") => L"C:\\games\\sky lands\\npvtxact.dll"

#include <string>
#include <string_view>

#include "platform/text.h"

namespace platform::win32 {

inline std::wstring Wide(std::string_view text) {
  std::u16string units = Utf8ToUtf16(text);
  return std::wstring(units.begin(), units.end());
}

inline std::string Narrow(std::wstring_view text) {
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

// Either separator in, backslashes out.
inline std::wstring WidePath(std::string_view path) {
  std::wstring wide = Wide(path);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return wide;
}

}  // namespace platform::win32
