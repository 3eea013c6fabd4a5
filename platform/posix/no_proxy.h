#pragma once
// The hosts that a proxy from the environment leaves out: the no_proxy
// convention of curl and the other command-line tools. The list is
// comma-separated; whitespace around an entry is ignored; letter case does
// not count; each entry is
//   "*"                 every host
//   name[:port]         the host itself and every host below it; a leading
//                       "." changes nothing
//   address[:port]      an IP address, the same text only (no suffixes, no
//                       ranges); an IPv6 address with a port in brackets
// and an entry with a port matches only that port.
//
//   ("example.com", "www.example.com", 80)    => true
//   (".example.com", "example.com", 80)       => true
//   ("example.com", "nonexample.com", 80)     => false
//   ("localhost:8080", "localhost", 80)       => false
//   (" a , 127.0.0.1 ", "127.0.0.1", 8642)    => true
//   ("0.0.1", "127.0.0.1", 80)                => false
//   ("*", "anything", 1)                      => true

#include <string_view>

namespace platform {

bool NoProxyExcludes(std::string_view list, std::string_view host, int port);

}  // namespace platform
