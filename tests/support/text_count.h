#pragma once
// How often a text occurs in another, overlapping occurrences included:
//
//   EXPECT_EQ(testing_support::Count(log, "GET /hello.txt"), 4);

#include <cstddef>
#include <string>

namespace testing_support {

inline size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace testing_support
