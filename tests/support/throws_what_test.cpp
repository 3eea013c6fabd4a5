// ThrowsWhat against callables that throw what it expects, something else
// or nothing.

#include "tests/support/throws_what.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

using testing::HasSubstr;
using testing::Not;
using testing::Property;
using testing_support::IsA;
using testing_support::IsExactly;
using testing_support::ThrowsWhat;

class CodedError : public std::runtime_error {
 public:
  CodedError(const std::string& what, int code) : std::runtime_error(what), code_(code) {}
  int GetCode() const { return code_; }

 private:
  int code_;
};

class DerivedError : public CodedError {
 public:
  using CodedError::CodedError;
};

void ThrowCoded() { throw CodedError("coded", 2); }
void ThrowDerived() { throw DerivedError("derived", 3); }

TEST(ThrowsWhatTest, MatchesTheTextAndEveryFurtherCheck) {
  EXPECT_THAT(ThrowCoded, ThrowsWhat<CodedError>("coded"));
  EXPECT_THAT(ThrowCoded, ThrowsWhat<std::exception>(HasSubstr("ode")));
  EXPECT_THAT(ThrowCoded, ThrowsWhat<CodedError>("coded", Property("GetCode", &CodedError::GetCode, 2),
                                                 IsExactly<CodedError>()));
  EXPECT_THAT(ThrowDerived,
              ThrowsWhat<CodedError>("derived", IsExactly<DerivedError>(), IsA<DerivedError>()));
  EXPECT_THAT(ThrowCoded, ThrowsWhat<CodedError>("coded", Not(IsA<DerivedError>())));
}

TEST(ThrowsWhatTest, FailsOnAnyDifference) {
  struct Case {
    const char* name;
    std::function<void()> check;
    const char* failure;
  };
  const Case cases[] = {
      {"nothing thrown", [] { EXPECT_THAT([] {}, ThrowsWhat<CodedError>("coded")); },
       "does not throw any exception"},
      {"another type",
       [] { EXPECT_THAT([] { throw std::logic_error("coded"); }, ThrowsWhat<CodedError>("coded")); },
       "throws an exception of type std::logic_error"},
      {"not an exception", [] { EXPECT_THAT([] { throw 2; }, ThrowsWhat<CodedError>("coded")); },
       "throws an exception of an unknown type"},
      {"another text", [] { EXPECT_THAT(ThrowCoded, ThrowsWhat<CodedError>("code")); }, "\"coded\""},
      {"another code",
       [] {
         EXPECT_THAT(ThrowCoded,
                     ThrowsWhat<CodedError>("coded", Property("GetCode", &CodedError::GetCode, 3)));
       },
       "is equal to 3"},
      {"a derived type",
       [] { EXPECT_THAT(ThrowDerived, ThrowsWhat<CodedError>("derived", IsExactly<CodedError>())); },
       "whose dynamic type is "},
      {"not a derived type",
       [] { EXPECT_THAT(ThrowCoded, ThrowsWhat<CodedError>("coded", IsA<DerivedError>())); },
       "is a (anonymous namespace)::DerivedError"},
      {"one that must not be derived",
       [] { EXPECT_THAT(ThrowDerived, ThrowsWhat<CodedError>("derived", Not(IsA<DerivedError>()))); },
       "is not a (anonymous namespace)::DerivedError"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NONFATAL_FAILURE(c.check(), c.failure);
  }
}

}  // namespace
