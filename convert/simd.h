#pragma once
// Runtime dispatch: one binary for every x86-64; the AVX2 kernels run where the processor has it.
#include <bit>
#include <cmath>
#include <cstdint>

namespace tavrix {

// Which instruction sets the fast kernels may use: set once per conversion from its tier.
enum class SimdLevel { Portable, Avx2, Avx512 };
SimdLevel simdLevel();
void setSimdLevel(SimdLevel level);
inline bool hasAvx2() { return simdLevel() >= SimdLevel::Avx2; }
inline bool hasAvx512() { return simdLevel() >= SimdLevel::Avx512; }

// float(pow(sum, 0.5)) through the hardware square root. The two differ by about an ulp
// at most, which moves the float only when the double lies next to a float rounding
// boundary: there, and for 0, infinity or NaN, pow itself answers.
inline float rootLikePow(double sum) {
  const double r = std::sqrt(sum);
  const float f = float(r);
  const uint64_t bits = std::bit_cast<uint64_t>(r);
  if (float(std::bit_cast<double>(bits + 2)) == f && float(std::bit_cast<double>(bits - 2)) == f) return f;
  return float(std::pow(sum, 0.5));
}

}  // namespace tavrix
