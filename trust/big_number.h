#pragma once
// BigNumber: a fixed-width unsigned integer of 33 words of 32 bits (1056
// bits), word 0 the most significant, word 32 the least. It is sized for one
// 1024-bit RSA modulus: every number taking part in modular arithmetic is
// below the modulus, so the double of an operand, or the sum of two, still
// fits in the 33 words and one subtraction brings it back below the modulus.
//
//   LoadBytes(n, {0x01, 0x02}, 2)  => words 0..31 zero, word 32 == 0x0102
//   n = 0x80...0 (1024 bits), m = n + 1: DoubleMod(m) => n - 1

#include <cstdint>

struct BigNumber {
  static constexpr int kWords = 33;
  static constexpr int kBits = kWords * 32;
  // Most bytes LoadBytes can place: the 33 words hold 132 bytes.
  static constexpr uint16_t kMaxBytes = kWords * 4;

  uint32_t words[kWords] = {};

  // Clears all words, then places `count` bytes (at most kMaxBytes; of a
  // longer array only the last kMaxBytes, the low-order ones, fit) as a
  // big-endian integer right-aligned in `number`: the last byte becomes the
  // least significant byte of word 32.
  static constexpr void LoadBytes(BigNumber& number, const uint8_t* bytes, uint16_t count) {
    for (uint32_t& word : number.words) word = 0;
    uint16_t skip = count > kMaxBytes ? static_cast<uint16_t>(count - kMaxBytes) : 0;
    for (uint16_t i = skip; i < count; ++i) {
      int from_end = count - 1 - i;  // 0 for the last byte
      int word = kWords - 1 - from_end / 4;
      number.words[word] |= static_cast<uint32_t>(bytes[i]) << (8 * (from_end % 4));
    }
  }

  // Word by word from word 0; the first unequal pair decides.
  int Compare(const BigNumber& other) const;
  bool operator<(const BigNumber& other) const { return Compare(other) < 0; }
  bool operator==(const BigNumber& other) const { return Compare(other) == 0; }

  bool IsZero() const;
  // Bit 0 is the least significant bit of word 32.
  bool TestBit(int bit) const { return (words[kWords - 1 - bit / 32] >> (bit % 32)) & 1u; }
  // Index of the highest set bit, -1 for zero.
  int HighestBit() const;

  // this = (this * 2) mod modulus; requires this < modulus.
  void DoubleMod(const BigNumber& modulus);
  // this = (this + addend) mod modulus; requires both below modulus.
  void AddMod(const BigNumber& addend, const BigNumber& modulus);
  // this -= other, word by word from word 32 up with borrow; requires
  // this >= other.
  void Subtract(const BigNumber& other);
};
