/*
 * Checks SHA-1 through both of its entry points, the one-shot digest and the incremental hasher,
 * against fixed vectors and the openssl command. Digests are compared as lowercase hex text.
 */
#include "trust/sha1.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "tests/support/oracle_tool.h"
#include "tests/support/temp_dir.h"

namespace {

std::string Hex(const SHA1Digest& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t byte : digest.bytes) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

// The published FIPS 180 test vectors.
TEST(SHA1Test, KnownAnswers) {
  struct Case {
    std::string input;
    const char* digest;
  } cases[] = {
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(SHA1Digest::Of(c.input.data(), c.input.size())), c.digest) << "length " << c.input.size();
    SHA1Hasher hasher;
    // 997 is no multiple of SHA-1's 64-byte block, so pieces end at varying places inside a block.
    // The million-byte input makes 1003 full pieces and a last one of 9 bytes; the empty input
    // reaches Finish without any Update.
    for (size_t at = 0; at < c.input.size(); at += 997)
      hasher.Update(c.input.data() + at, std::min<size_t>(997, c.input.size() - at));
    EXPECT_EQ(Hex(hasher.Finish()), c.digest) << "in pieces, length " << c.input.size();
  }
}

TEST(SHA1Test, HasherStartsOverAfterFinish) {
  SHA1Hasher hasher;
  hasher.Update("xyz", 3);
  hasher.Finish();
  // Bytes or a length left over from "xyz" would change this digest.
  hasher.Update("abc", 3);
  EXPECT_EQ(Hex(hasher.Finish()), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// A few MiB of random bytes against the openssl command.
TEST(SHA1Test, MatchesOpensslDgstOnRandomInput) {
  testing_support::TempDir dir;
  // The fixed seed gives the same bytes on each run, so a mismatch can be reproduced.
  std::mt19937_64 random(42);
  // The extra 17 bytes leave the last block partly filled.
  std::string data(5 * 1024 * 1024 + 17, '\0');
  for (char& c : data) c = static_cast<char>(random());
  testing_support::WriteFile(dir.Join("input"), data);
  testing_support::ToolRun run =
      testing_support::RunOracleTool("openssl", {"dgst", "-sha1", "-r", dir.Join("input")});
  ASSERT_EQ(run.exit_code, 0) << run.error;
  // With -r the digest comes first on the line, as 40 hex digits for 20 bytes, followed by the
  // file name.
  std::string expected = run.output.substr(0, 40);
  EXPECT_EQ(Hex(SHA1Digest::Of(data.data(), data.size())), expected);
}

}  // namespace
