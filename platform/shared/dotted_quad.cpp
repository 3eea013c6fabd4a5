/*
 * Converts IPv4 addresses between text and a host-order number. The parser takes the text in one
 * pass from left to right and stores the address only after the whole text is accepted, so a
 * refused text leaves the caller's variable untouched.
 */
#include "platform/shared/dotted_quad.h"

#include <cstdio>

namespace platform {

bool ParseDottedQuad(const char* text, uint32_t* host_order_address) {
  if (!text) return false;
  uint32_t address = 0;
  const char* p = text;
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && *p++ != '.') return false;
    if (*p < '0' || *p > '9') return false;
    if (*p == '0' && p[1] >= '0' && p[1] <= '9') return false;  // octal to a lenient reader
    uint32_t value = 0;
    for (int digits = 0; *p >= '0' && *p <= '9'; ++digits, ++p) {
      // Stopping at a fourth digit keeps value at 999 or less before the range check.
      if (digits == 3) return false;
      value = value * 10 + static_cast<uint32_t>(*p - '0');
    }
    if (value > 255) return false;
    address = address << 8 | value;
  }
  if (*p != '\0') return false;
  *host_order_address = address;
  return true;
}

void FormatDottedQuad(uint32_t host_order_address, char* text) {
  // At most "255.255.255.255" and its NUL: the 16 bytes always suffice.
  (void)std::snprintf(text, 16, "%u.%u.%u.%u", static_cast<unsigned>(host_order_address >> 24),
                      static_cast<unsigned>((host_order_address >> 16) & 0xFF),
                      static_cast<unsigned>((host_order_address >> 8) & 0xFF),
                      static_cast<unsigned>(host_order_address & 0xFF));
}

}  // namespace platform
