// The correctly rounded power: log and exp in double-double arithmetic (pairs hi + lo with
// |lo| <= ulp(hi) / 2, about 106 bits), built from error-free sums and products. Every step
// is a plain double operation, and the build forbids fused multiply-adds, so the bits are the
// same wherever it runs.
#include "convert/power.h"

#include <cmath>

namespace tavrix {
namespace {

struct DD {
  double hi, lo;
};

// a + b exactly, as the rounded sum and its error (Knuth).
DD twoSum(double a, double b) {
  const double s = a + b, bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// The same when |a| >= |b| (Dekker).
DD quickTwoSum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// a * b exactly, splitting each factor into halves of 26 bits (Veltkamp, Dekker).
DD twoProduct(double a, double b) {
  const auto split = [](double v) {
    const double c = 134217729.0 * v;  // 2^27 + 1
    const double high = c - (c - v);
    return DD{high, v - high};
  };
  const double p = a * b;
  const DD x = split(a), y = split(b);
  return {p, ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo};
}

DD add(DD a, DD b) {
  DD s = twoSum(a.hi, b.hi);
  const DD t = twoSum(a.lo, b.lo);
  s = quickTwoSum(s.hi, s.lo + t.hi);
  return quickTwoSum(s.hi, s.lo + t.lo);
}

DD negated(DD a) { return {-a.hi, -a.lo}; }

DD multiply(DD a, DD b) {
  const DD p = twoProduct(a.hi, b.hi);
  return quickTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

DD multiply(DD a, double b) {
  const DD p = twoProduct(a.hi, b);
  return quickTwoSum(p.hi, p.lo + a.lo * b);
}

// a / b by three quotient digits, each taken from the remainder so far.
DD divide(DD a, DD b) {
  const double q1 = a.hi / b.hi;
  DD r = add(a, negated(multiply(b, q1)));
  const double q2 = r.hi / b.hi;
  r = add(r, negated(multiply(b, q2)));
  const double q3 = r.hi / b.hi;
  return add(quickTwoSum(q1, q2), DD{q3, 0});
}

// ln 2 to 107 bits.
constexpr DD kLn2 = {0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};

// ln m for m in [sqrt(1/2), sqrt(2)]: 2 atanh(s) with s = (m - 1) / (m + 1), |s| <= 0.172,
// whose series sum s^(2i+1) / (2i+1) needs 24 terms for 2^-122.
DD logOfMantissa(double m) {
  const DD s = divide(DD{m - 1, 0}, twoSum(m, 1));  // m - 1 is exact this close to 1
  const DD z = multiply(s, s);
  DD sum = divide(DD{1, 0}, DD{49, 0});
  for (int k = 23; k >= 0; --k) sum = add(multiply(sum, z), divide(DD{1, 0}, DD{double(2 * k + 1), 0}));
  return multiply(multiply(sum, s), 2.0);
}

DD logOf(double x) {
  int e = 0;
  double m = std::frexp(x, &e);  // x = m 2^e, m in [1/2, 1)
  if (m < 0.7071067811865476) {
    m *= 2;
    --e;
  }
  return add(multiply(kLn2, double(e)), logOfMantissa(m));
}

// e^t = 2^n e^r with r = t - n ln 2, |r| <= 0.35, and e^r by its Taylor series to r^27 / 27!,
// under 2^-110.
double expOf(DD t) {
  const double n = std::nearbyint(t.hi / kLn2.hi);
  const DD r = add(t, negated(multiply(kLn2, n)));
  DD sum{1, 0};
  for (int k = 27; k >= 1; --k) sum = add(DD{1, 0}, divide(multiply(sum, r), DD{double(k), 0}));
  return std::ldexp(sum.hi + sum.lo, int(n));
}

}  // namespace

double exactPower(double x, double y) { return expOf(multiply(logOf(x), y)); }

}  // namespace tavrix
