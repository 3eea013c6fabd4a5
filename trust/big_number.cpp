#include "trust/big_number.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

int BigNumber::Compare(const BigNumber& other) const {
  for (int i = 0; i < kWords; ++i) {
    if (words[i] != other.words[i]) return words[i] < other.words[i] ? -1 : 1;
  }
  return 0;
}

bool BigNumber::IsZero() const {
  uint32_t any = 0;
  for (uint32_t word : words) any |= word;
  return any == 0;
}

int BigNumber::HighestBit() const {
  for (int i = 0; i < kWords; ++i) {
    if (words[i] != 0) return (kWords - 1 - i) * 32 + (31 - __builtin_clz(words[i]));
  }
  return -1;
}

// The carry chains are the hot loop of a signature check (some fifty
// thousand passes over the 33 words). On x86-64 they map onto the
// add-with-carry and subtract-with-borrow instructions, one cycle a word.
namespace {

inline uint32_t AddWithCarry(uint32_t a, uint32_t b, uint8_t& carry) {
#if defined(__x86_64__)
  unsigned int sum;
  carry = _addcarry_u32(carry, a, b, &sum);
  return sum;
#else
  uint64_t sum = static_cast<uint64_t>(a) + b + carry;
  carry = static_cast<uint8_t>(sum >> 32);
  return static_cast<uint32_t>(sum);
#endif
}

inline uint32_t SubtractWithBorrow(uint32_t a, uint32_t b, uint8_t& borrow) {
#if defined(__x86_64__)
  unsigned int difference;
  borrow = _subborrow_u32(borrow, a, b, &difference);
  return difference;
#else
  uint64_t difference = static_cast<uint64_t>(a) - b - borrow;
  borrow = static_cast<uint8_t>(difference >> 63);
  return static_cast<uint32_t>(difference);
#endif
}

}  // namespace

void BigNumber::Subtract(const BigNumber& other) {
  uint8_t borrow = 0;
#pragma GCC unroll 33  // unrolled, the flag stays in the processor's carry bit
  for (int i = kWords - 1; i >= 0; --i) words[i] = SubtractWithBorrow(words[i], other.words[i], borrow);
}

void BigNumber::DoubleMod(const BigNumber& modulus) {
  // The top bit of each word moves into the next more significant word. The
  // input is below the modulus, so nothing leaves word 0.
  uint32_t carry = 0;
#pragma GCC unroll 33
  for (int i = kWords - 1; i >= 0; --i) {
    uint32_t word = words[i];
    words[i] = (word << 1) | carry;
    carry = word >> 31;
  }
  if (Compare(modulus) >= 0) Subtract(modulus);
}

void BigNumber::AddMod(const BigNumber& addend, const BigNumber& modulus) {
  uint8_t carry = 0;
#pragma GCC unroll 33
  for (int i = kWords - 1; i >= 0; --i) words[i] = AddWithCarry(words[i], addend.words[i], carry);
  if (Compare(modulus) >= 0) Subtract(modulus);
}
