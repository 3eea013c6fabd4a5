#pragma once
// Starting a test server: the test is skipped when the server's program is
// not installed, and fails when it is installed and does not start.
//
//   CC_START_OR_SKIP(nginx, testing_support::NginxServer);
//   CC_START_OR_SKIP(peer, testing_support::ScriptedServer, json);
//   CC_START_INTO_OR_SKIP(nginx_, NginxServer, port);   // an existing pointer
//
// Like GTEST_SKIP and FAIL, they leave only the function they stand in: in a
// helper of the test body, the body goes on unless it checks IsSkipped() or
// HasFatalFailure() after the call.

#include <exception>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace testing_support {

// What make() gives, or nullptr with the reason in why.
template <class Make>
auto StartOrNull(std::string& why, Make make) -> decltype(make()) {
  try {
    return make();
  } catch (const std::exception& e) {
    why = e.what();
    return nullptr;
  }
}

}  // namespace testing_support

#define CC_START_INTO_OR_SKIP(var, Type, ...)                                                              \
  do {                                                                                                     \
    std::string cc_start_why;                                                                              \
    var = testing_support::StartOrNull(cc_start_why, [&] { return std::make_unique<Type>(__VA_ARGS__); }); \
    if (!var && cc_start_why.find("not installed") != std::string::npos) GTEST_SKIP() << cc_start_why;     \
    if (!var) FAIL() << #Type " did not start: " << cc_start_why;                                          \
  } while (false)

#define CC_START_OR_SKIP(var, Type, ...) \
  std::unique_ptr<Type> var;             \
  CC_START_INTO_OR_SKIP(var, Type, __VA_ARGS__)
