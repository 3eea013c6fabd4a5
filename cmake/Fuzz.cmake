# With CC_FUZZ (the fuzz preset): everything, the project's libraries
# included, is built with AddressSanitizer, UndefinedBehaviorSanitizer and
# libFuzzer's coverage; fuzz/CMakeLists.txt adds the targets.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer")
check_cxx_source_compiles("
  #include <cstddef>
  #include <cstdint>
  extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }"
  CC_HAVE_LIBFUZZER)
unset(CMAKE_REQUIRED_FLAGS)
if(NOT CC_HAVE_LIBFUZZER)
  message(FATAL_ERROR "CC_FUZZ: the compiler does not support -fsanitize=fuzzer (use clang: cmake --preset fuzz)")
endif()

add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g
  -fsanitize=fuzzer-no-link)
add_link_options(-fsanitize=address,undefined)
