#pragma once
// UTF-8 <-> UTF-16 conversion with the behaviour of the Windows conversion
// calls without flags: malformed input becomes U+FFFD.
//
// Both functions follow the Windows calling shape: with a null destination
// they return the number of units the output needs; otherwise they write at
// most `capacity` units and return the number written (0 when it does not
// fit). A source length of -1 means "NUL-terminated, terminator included".
// The string forms convert the whole text, with no terminator added.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

int Utf8ToUtf16(const char* source, int length, char16_t* destination, int capacity);
int Utf16ToUtf8(const char16_t* source, int length, char* destination, int capacity);

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace platform
