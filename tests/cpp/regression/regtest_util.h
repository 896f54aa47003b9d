// Small comparison helpers shared by the regression tests.
#ifndef KV_REGTEST_UTIL_H
#define KV_REGTEST_UTIL_H

#include "rtest.h"

#include <cstdio>
#include <string>

namespace regtest {

// Same shape and every entry within tol.
inline void expect_near_all(const arma::mat& got, const arma::mat& want,
                            double tol, const std::string& what) {
  ASSERT_EQ(got.n_rows, want.n_rows) << what;
  ASSERT_EQ(got.n_cols, want.n_cols) << what;
  if (got.n_elem == 0) return;
  EXPECT_LE(arma::abs(got - want).max(), tol) << what;
}

inline std::string num(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// An R literal c(...) holding the elements of v exactly.
inline std::string rlit(const arma::vec& v) {
  std::string s = "c(";
  for (arma::uword i = 0; i < v.n_elem; ++i) s += (i ? "," : "") + num(v(i));
  return s + ")";
}

}  // namespace regtest

#endif
