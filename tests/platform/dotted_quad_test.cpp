// The strict dotted-quad form, as the sockets read and write addresses.

#include "platform/shared/dotted_quad.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/sockets.h"

namespace {

TEST(DottedQuadTest, OnlyTheStrictFormParses) {
  struct Row {
    const char* text;
    bool parses;
    uint32_t address;
  } rows[] = {
      {"127.0.0.1", true, 0x7F000001},
      {"192.0.2.7", true, 0xC0000207},
      {"0.0.0.0", true, 0},
      {"255.255.255.255", true, 0xFFFFFFFF},
      {"127.1", false, 0},       // a short form
      {"2130706433", false, 0},  // one number
      {"0x7f.0.0.1", false, 0},  // hexadecimal
      {"010.0.0.1", false, 0},   // octal to a lenient reader
      {"1.2.3.0004", false, 0},
      {"256.0.0.1", false, 0},
      {"1.2.3.4.", false, 0},
      {"1.2.3.4 ", false, 0},  // nothing after the fourth part
      {" 1.2.3.4", false, 0},
      {"1.2.3.4.5", false, 0},
      {"1..3.4", false, 0},
      {"+1.2.3.4", false, 0},
      {"", false, 0},
      {"localhost", false, 0},
  };
  for (const Row& row : rows) {
    uint32_t address = 12345;
    EXPECT_EQ(platform::sockets::ParseDotted(row.text, &address), row.parses) << row.text;
    EXPECT_EQ(address, row.parses ? row.address : 12345u) << row.text;  // untouched when refused
  }
  EXPECT_FALSE(platform::sockets::ParseDotted(nullptr, nullptr));
}

TEST(DottedQuadTest, FormatsFirstOctetFirst) {
  struct Row {
    uint32_t address;
    const char* text;
  } rows[] = {{0xC0000207, "192.0.2.7"}, {0, "0.0.0.0"}, {0xFFFFFFFF, "255.255.255.255"}};
  for (const Row& row : rows) {
    char text[16];
    platform::sockets::FormatDotted(row.address, text);
    EXPECT_STREQ(text, row.text);
  }
}

}  // namespace
