#include "trust/rsa_verifier.h"

static_assert(RSAVerifier::kPublicExponent & 1u, "an RSA exponent is odd");

RSAVerifier::RSAVerifier(const RSAPublicKey& key, uint16_t output_length)
    : key_(&key),
      output_length_(output_length > BigNumber::kMaxBytes ? BigNumber::kMaxBytes : output_length) {}

void RSAVerifier::LoadValue(const uint8_t* bytes, uint16_t count) {
  BigNumber::LoadBytes(value_, bytes, count);
  output_bytes_.reset();
}

void RSAVerifier::MulMod(BigNumber& b) {
  const BigNumber& modulus = key_->modulus;
  // Scan the bits of the larger operand, double the smaller.
  const bool b_is_multiplier = square_ < b;
  multiplicand_ = b_is_multiplier ? square_ : b;
  const BigNumber& multiplier = b_is_multiplier ? b : square_;

  const int highest = multiplier.HighestBit();
  if (highest >= 0 && multiplier.TestBit(0))
    accumulator_ = multiplicand_;
  else
    accumulator_ = BigNumber();
  for (int bit = 1; bit <= highest; ++bit) {
    multiplicand_.DoubleMod(modulus);
    if (multiplier.TestBit(bit)) accumulator_.AddMod(multiplicand_, modulus);
  }
  b = accumulator_;
}

void RSAVerifier::ApplyPublicKey() {
  // Right to left: value holds the product of the powers for the exponent
  // bits seen so far (bit 0 is set, so it starts as the base itself), square
  // the base raised to 2^bit.
  square_ = value_;
  int top = 31 - __builtin_clz(kPublicExponent);
  for (int bit = 1; bit <= top; ++bit) {
    MulMod(square_);
    if ((kPublicExponent >> bit) & 1u) MulMod(value_);
  }
  output_bytes_.reset();
}

const uint8_t* RSAVerifier::GetBytes() {
  if (!output_bytes_) {
    output_bytes_.reset(new uint8_t[output_length_]);
    for (int i = 0; i < output_length_; ++i) {
      int from_end = output_length_ - 1 - i;
      uint32_t word = value_.words[BigNumber::kWords - 1 - from_end / 4];
      output_bytes_[i] = static_cast<uint8_t>(word >> (8 * (from_end % 4)));
    }
  }
  return output_bytes_.get();
}
