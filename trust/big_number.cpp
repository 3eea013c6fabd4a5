#include "trust/big_number.h"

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

void BigNumber::Subtract(const BigNumber& other) {
  uint64_t borrow = 0;
  for (int i = kWords - 1; i >= 0; --i) {
    uint64_t difference = static_cast<uint64_t>(words[i]) - other.words[i] - borrow;
    words[i] = static_cast<uint32_t>(difference);
    borrow = (difference >> 32) & 1u;
  }
}

void BigNumber::DoubleMod(const BigNumber& modulus) {
  // The top bit of each word moves into the next more significant word. The
  // input is below a modulus of at most 1055 bits, so nothing leaves word 0.
  uint32_t carry = 0;
  for (int i = kWords - 1; i >= 0; --i) {
    uint32_t word = words[i];
    words[i] = (word << 1) | carry;
    carry = word >> 31;
  }
  if (Compare(modulus) >= 0) Subtract(modulus);
}

void BigNumber::AddMod(const BigNumber& addend, const BigNumber& modulus) {
  uint64_t carry = 0;
  for (int i = kWords - 1; i >= 0; --i) {
    uint64_t sum = static_cast<uint64_t>(words[i]) + addend.words[i] + carry;
    words[i] = static_cast<uint32_t>(sum);
    carry = sum >> 32;
  }
  if (Compare(modulus) >= 0) Subtract(modulus);
}
