#pragma once
// Helpers for the LZMA tests: sample data and the xz command as the
// independent encoder and decoder (tests/support/oracle_tool.h).

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/cc_string.h"
#include "tests/support/oracle_tool.h"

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

// The words of `options` (separated by single spaces) as arguments.
inline std::vector<std::string> Words(const std::string& options) {
  std::vector<std::string> words;
  std::stringstream in(options);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Runs `xz <options>` over `input`; empty on failure (the test then fails on
// the comparison, and the command is shown).
inline std::string RunXZ(const std::string& options, const std::string& input) {
  testing_support::ToolRun run = testing_support::RunOracleTool("xz", Words(options), input);
  if (run.exit_code != 0) {
    ADD_FAILURE() << "command failed (" << run.exit_code << "): xz " << options;
    return std::string();
  }
  return run.output;
}

// Exit status of `xz <options>` over `input`, output dropped.
inline int XZStatus(const std::string& options, const std::string& input) {
  return testing_support::RunOracleTool("xz", Words(options), input).exit_code;
}

}  // namespace lzma_test
