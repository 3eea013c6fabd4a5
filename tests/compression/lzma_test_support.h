#pragma once
// Helpers for the LZMA tests: sample data and the xz command as the
// independent encoder and decoder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "common/cc_string.h"
#include "tests/support/temp_dir.h"

namespace lzma_test {

// Text-like data with repeats, a little noise, and a binary stretch.
inline std::string SampleData(size_t size, uint32_t seed = 1) {
  std::mt19937 random(seed);
  static const char* const kWords[] = {"plug-in ", "package ", "signature ", "version ",
                                       "update\n", "folder/",  "0x7f "};
  std::string out;
  while (out.size() < size) {
    if (random() % 16 == 0)
      out += static_cast<char>(random());
    else
      out += kWords[random() % 7];
  }
  out.resize(size);
  return out;
}

inline std::string RandomBytes(size_t size, uint32_t seed = 2) {
  std::mt19937 random(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

// Runs `xz <options>` over `input`; empty on failure (the test then fails on
// the comparison, and the command is shown).
inline std::string RunXZ(const std::string& options, const std::string& input) {
  testing_support::TempDir dir;
  testing_support::WriteFile(dir.Join("in"), input);
  std::string command =
      "xz " + options + " < '" + dir.Join("in") + "' > '" + dir.Join("out") + "' 2>/dev/null";
  int status = std::system(command.c_str());
  if (status != 0) {
    ADD_FAILURE() << "command failed (" << status << "): " << command;
    return std::string();
  }
  return testing_support::ReadFile(dir.Join("out"));
}

// Exit status of `xz <options>` over `input`, output dropped.
inline int XZStatus(const std::string& options, const std::string& input) {
  testing_support::TempDir dir;
  testing_support::WriteFile(dir.Join("in"), input);
  std::string command = "xz " + options + " < '" + dir.Join("in") + "' > /dev/null 2>&1";
  return std::system(command.c_str());
}

}  // namespace lzma_test
