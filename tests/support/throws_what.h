#pragma once
// ThrowsWhat: a matcher of a callable that must throw a given exception with
// a given text, and maybe more (a code, a field, its exact type):
//
//   EXPECT_THAT([&] { client.Body(); },
//               ThrowsWhat<ClientError>("... (404 - 127.0.0.1)",
//                                       Property("GetStatusCode", &ClientError::GetStatusCode, 404)));
//
// It fails when nothing is thrown and when the exception is of another type.
// On a mismatch GoogleMock calls the callable a second time to explain it.

#include <gmock/gmock.h>

#include <ostream>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <utility>

namespace testing_support {

// An exception of type E (or derived from it) whose what() matches `what`
// (a text or a matcher of std::string) and that meets every matcher of
// `const E&` in `more`.
template <typename E, typename WhatMatcher, typename... More>
auto ThrowsWhat(WhatMatcher&& what, More&&... more) {
  return testing::Throws<E>(
      testing::AllOf(testing::ResultOf(
                         "what()", [](const E& e) { return std::string(e.what()); },
                         testing::MatcherCast<std::string>(std::forward<WhatMatcher>(what))),
                     std::forward<More>(more)...));
}

// An object whose dynamic type is exactly the given one, not one derived
// from it.
class DynamicTypeMatcher {
 public:
  DynamicTypeMatcher(std::type_index type, std::string name) : type_(type), name_(std::move(name)) {}

  template <typename T>
  bool MatchAndExplain(const T& value, testing::MatchResultListener* listener) const {
    *listener << "whose dynamic type is " << testing::internal::GetTypeName(typeid(value));
    return type_ == typeid(value);
  }
  void DescribeTo(std::ostream* os) const { *os << "is exactly a " << name_; }
  void DescribeNegationTo(std::ostream* os) const { *os << "is not exactly a " << name_; }

 private:
  std::type_index type_;
  std::string name_;
};

inline testing::PolymorphicMatcher<DynamicTypeMatcher> HasDynamicType(const std::type_info& type) {
  return testing::MakePolymorphicMatcher(DynamicTypeMatcher(type, testing::internal::GetTypeName(type)));
}

// A type from a table; its name is printed as the compiler spells it.
inline testing::PolymorphicMatcher<DynamicTypeMatcher> HasDynamicType(std::type_index type) {
  return testing::MakePolymorphicMatcher(DynamicTypeMatcher(type, type.name()));
}

template <typename T>
testing::PolymorphicMatcher<DynamicTypeMatcher> IsExactly() {
  return HasDynamicType(typeid(T));
}

// An object that is a T or derived from it, for Not(IsA<T>()).
template <typename Base>
class IsAMatcher {
 public:
  template <typename T>
  bool MatchAndExplain(const T& value, testing::MatchResultListener* listener) const {
    *listener << "whose dynamic type is " << testing::internal::GetTypeName(typeid(value));
    return dynamic_cast<const Base*>(&value) != nullptr;
  }
  void DescribeTo(std::ostream* os) const { *os << "is a " << testing::internal::GetTypeName<Base>(); }
  void DescribeNegationTo(std::ostream* os) const {
    *os << "is not a " << testing::internal::GetTypeName<Base>();
  }
};

template <typename T>
testing::PolymorphicMatcher<IsAMatcher<T>> IsA() {
  return testing::MakePolymorphicMatcher(IsAMatcher<T>());
}

}  // namespace testing_support
