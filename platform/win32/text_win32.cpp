#include "platform/text.h"

#include <windows.h>

#include <string>

namespace platform {
namespace {

// The conversion calls take int lengths: longer texts go in pieces, each
// ending on a whole character.
constexpr size_t kLargestPiece = size_t{1} << 28;

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

}  // namespace

int Utf8ToUtf16(const char* source, int length, char16_t* destination, int capacity) {
  if (!source || length == 0 || (destination && capacity <= 0)) return 0;
  return ::MultiByteToWideChar(CP_UTF8, 0, source, length, reinterpret_cast<wchar_t*>(destination),
                               destination ? capacity : 0);
}

int Utf16ToUtf8(const char16_t* source, int length, char* destination, int capacity) {
  if (!source || length == 0 || (destination && capacity <= 0)) return 0;
  return ::WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<const wchar_t*>(source), length, destination,
                               destination ? capacity : 0, nullptr, nullptr);
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  for (size_t start = 0; start < text.size();) {
    size_t piece = text.size() - start;
    if (piece > kLargestPiece) {
      piece = kLargestPiece;
      // Back to the start of the character the cut falls in (at most three
      // bytes; a longer run of continuation bytes is malformed either way).
      for (int back = 0; back < 3 && IsContinuationByte(text[start + piece]); ++back) --piece;
    }
    int count = Utf8ToUtf16(text.data() + start, static_cast<int>(piece), nullptr, 0);
    size_t old = out.size();
    out.resize(old + static_cast<size_t>(count));
    if (count > 0) Utf8ToUtf16(text.data() + start, static_cast<int>(piece), out.data() + old, count);
    start += piece;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  for (size_t start = 0; start < text.size();) {
    size_t piece = text.size() - start;
    if (piece > kLargestPiece) {
      piece = kLargestPiece;
      if (IsHighSurrogate(text[start + piece - 1])) --piece;  // keep a surrogate pair whole
    }
    int count = Utf16ToUtf8(text.data() + start, static_cast<int>(piece), nullptr, 0);
    size_t old = out.size();
    out.resize(old + static_cast<size_t>(count));
    if (count > 0) Utf16ToUtf8(text.data() + start, static_cast<int>(piece), out.data() + old, count);
    start += piece;
  }
  return out;
}

}  // namespace platform
