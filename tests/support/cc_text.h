#pragma once
// CCString and std::string, byte for byte: NUL bytes and all, so that
// gtest can compare and print what the code under test holds.

#include <cstddef>
#include <string>

#include "common/cc_string.h"

namespace testing_support {

inline std::string Str(const CCString& text) {
  return std::string(text.GetText(), static_cast<size_t>(text.GetLength()));
}

inline CCString ToCC(const std::string& bytes) {
  CCString out;
  out.AppendBytes(bytes.data(), static_cast<int>(bytes.size()));
  return out;
}

}  // namespace testing_support
