// Helpers of the regression building-block tests: assignment of module values
// to R variables and element-wise comparisons with R's own computations, with
// the R literals of the shared regression test helpers.
#ifndef KV_TEST_REGTEST_H
#define KV_TEST_REGTEST_H

#include "rtest.h"

#include <cmath>
#include <string>

#include "regtest_util.h"

namespace kvreg {

using regtest::num;
using regtest::rlit;

// Assigns a module matrix (or vector) to an R variable of the global
// environment, as a matrix with the same dimensions.
inline void assign_r(const std::string& name, const arma::mat& M) {
  Rcpp::Environment::global_env().assign(name, Rcpp::wrap(M));
}

// Same shape and every element within tol * (1 + |want|); NaN matches NaN.
inline void expect_close(const arma::mat& got, const arma::mat& want, double tol,
                         const std::string& what) {
  ASSERT_EQ(got.n_rows, want.n_rows) << what;
  ASSERT_EQ(got.n_cols, want.n_cols) << what;
  for (arma::uword i = 0; i < want.n_elem; ++i) {
    if (std::isnan(want(i))) {
      EXPECT_TRUE(std::isnan(got(i))) << what << " element " << i << " = " << got(i);
    } else if (std::isinf(want(i))) {
      EXPECT_EQ(got(i), want(i)) << what << " element " << i;
    } else {
      EXPECT_NEAR(got(i), want(i), tol * (1.0 + std::fabs(want(i)))) << what << " element " << i;
    }
  }
}

inline void expect_close(double got, double want, double tol, const std::string& what) {
  expect_close(arma::mat(1, 1, arma::fill::value(got)), arma::mat(1, 1, arma::fill::value(want)),
               tol, what);
}

}  // namespace kvreg

#endif
