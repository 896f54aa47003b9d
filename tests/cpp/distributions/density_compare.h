// Comparison helpers for the density and distribution-function tests: NaN
// equals NaN, infinities must match exactly, finite values agree to a
// relative tolerance.
#ifndef KV_DENSITY_COMPARE_H
#define KV_DENSITY_COMPARE_H

#include "rtest.h"

#include <cmath>
#include <iostream>
#include <sstream>
#include <string>

namespace kvdens {

inline ::testing::AssertionResult same_value(double got, double want, double rtol) {
  if (std::isnan(want)) {
    if (std::isnan(got)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got << ", want NaN";
  }
  if (std::isinf(want)) {
    if (got == want) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got << ", want " << want;
  }
  const double tol = rtol * std::fmax(1.0, std::fabs(want));
  if (std::fabs(got - want) <= tol) return ::testing::AssertionSuccess();
  std::ostringstream os;
  os.precision(17);
  os << "got " << got << ", want " << want << " (diff " << got - want << ")";
  return ::testing::AssertionFailure() << os.str();
}

// Element by element after a shape check.
inline ::testing::AssertionResult same_values(const arma::mat& got, const arma::mat& want,
                                              double rtol) {
  if (got.n_rows != want.n_rows || got.n_cols != want.n_cols)
    return ::testing::AssertionFailure() << "size " << got.n_rows << "x" << got.n_cols
                                         << ", want " << want.n_rows << "x" << want.n_cols;
  for (arma::uword i = 0; i < got.n_elem; ++i) {
    ::testing::AssertionResult r = same_value(got(i), want(i), rtol);
    if (!r) return ::testing::AssertionFailure() << "entry " << i << ": " << r.message();
  }
  return ::testing::AssertionSuccess();
}

// Captures what is written to std::cout while alive.
class CoutCapture {
 public:
  CoutCapture() : old_(std::cout.rdbuf(buf_.rdbuf())) {}
  ~CoutCapture() { std::cout.rdbuf(old_); }
  std::string text() const { return buf_.str(); }

 private:
  std::ostringstream buf_;
  std::streambuf* old_;
};

}  // namespace kvdens

#endif
