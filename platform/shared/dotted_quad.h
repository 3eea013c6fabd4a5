#pragma once
// The strict dotted-quad form of an IPv4 address: four decimal parts of
// 0 to 255, no leading zeros, nothing before or after. The lenient forms
// that inet_addr also takes ("127.1", "0x7f.0.0.1", "0177.0.0.1",
// "1.2.3.4 junk") are refused, so the sockets and every other reader of a
// host take it the same way.
//
//   "192.0.2.7"        => 0xC0000207
//   "0.0.0.0"          => 0
//   "127.1"            => refused
//   "010.0.0.1"        => refused
//   "1.2.3.4."         => refused
//   "1.2.3.4 "         => refused

#include <cstdint>

namespace platform {

bool ParseDottedQuad(const char* text, uint32_t* host_order_address);

// inet_ntoa's form, "a.b.c.d" with the first octet first, into at least 16
// bytes.
void FormatDottedQuad(uint32_t host_order_address, char* text);

}  // namespace platform
