#include "platform/text.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point starting at s[i] and advances i past it. An
// ill-formed sequence yields U+FFFD and consumes its maximal valid prefix
// (at least one byte), as the Windows converter does.
char32_t DecodeUtf8(const unsigned char* s, size_t n, size_t& i) {
  unsigned char lead = s[i++];
  if (lead < 0x80) return lead;
  int extra;
  char32_t cp;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return kReplacement;
  }
  for (int k = 0; k < extra; ++k) {
    if (i >= n) return kReplacement;
    unsigned char c = s[i];
    if (c < low || c > high) return kReplacement;
    low = 0x80;
    high = 0xBF;
    cp = (cp << 6) | (c & 0x3F);
    ++i;
  }
  return cp;
}

template <class Unit>
size_t SourceLength(const Unit* source, int length) {
  if (length >= 0) return static_cast<size_t>(length);
  size_t n = 0;
  while (source[n] != 0) ++n;
  return n + 1;  // the terminator is converted too
}

// The pointer forms' result: the number of units, after writing them into
// destination when there is one; 0 when a destination is too small.
template <class Unit>
int Emit(const std::basic_string<Unit>& units, Unit* destination, int capacity) {
  int count = static_cast<int>(units.size());
  if (destination) {
    if (count > capacity) return 0;
    // The terminator is among the units when the source's was converted
    // (length -1); with an explicit length none is written, by contract.
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): see above
    std::memcpy(destination, units.data(), units.size() * sizeof(Unit));
  }
  return count;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  std::u16string out;
  out.reserve(n);
  for (size_t i = 0; i < n;) {
    char32_t cp = DecodeUtf8(s, n, i);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  const char16_t* source = text.data();
  size_t n = text.size();
  std::string out;
  out.reserve(n * 3);
  for (size_t i = 0; i < n; ++i) {
    char32_t cp = source[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && source[i + 1] >= 0xDC00 && source[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (source[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;  // a lone surrogate
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

int Utf8ToUtf16(const char* source, int length, char16_t* destination, int capacity) {
  if (!source || length == 0) return 0;
  return Emit(Utf8ToUtf16(std::string_view(source, SourceLength(source, length))), destination, capacity);
}

int Utf16ToUtf8(const char16_t* source, int length, char* destination, int capacity) {
  if (!source || length == 0) return 0;
  return Emit(Utf16ToUtf8(std::u16string_view(source, SourceLength(source, length))), destination, capacity);
}

}  // namespace platform
