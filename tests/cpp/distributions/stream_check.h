// Helpers of the random-variate tests: the module's draws are compared with
// R's own draws from the same seed, and R's continuation after the module.
#ifndef KV_TEST_STREAM_CHECK_H
#define KV_TEST_STREAM_CHECK_H

#include "rtest.h"

#include <cmath>
#include <functional>
#include <string>

namespace kvstream {

struct StreamCase {
  std::string name;
  std::function<arma::mat()> draw;  // the module's draw
  std::string rcode;                // the same stream drawn by R itself
};

inline arma::mat as_mat(double x) { return arma::mat(1, 1, arma::fill::value(x)); }

// Element-wise comparison, NaN matching NaN, relative tolerance.
inline void expect_values(const arma::vec& got, const arma::vec& want, const std::string& what,
                          double tol = 1e-13) {
  ASSERT_EQ(got.n_elem, want.n_elem) << what;
  for (arma::uword i = 0; i < want.n_elem; ++i) {
    if (std::isnan(want(i))) {
      EXPECT_TRUE(std::isnan(got(i))) << what << " element " << i << " = " << got(i);
    } else if (std::isinf(want(i)) || tol == 0.0) {
      EXPECT_EQ(got(i), want(i)) << what << " element " << i;
    } else {
      EXPECT_NEAR(got(i), want(i), tol * (1.0 + std::fabs(want(i)))) << what << " element " << i;
    }
  }
}

// Seeds R, makes the module draw, then lets R draw three more uniforms. The
// module's values followed by R's must equal what R alone computes from the
// same seed: the module's numbers, their order and R's continuation all match.
inline void check_stream(const StreamCase& c, int seed, double tol = 1e-13) {
  const std::string s = "set.seed(" + std::to_string(seed) + ")";
  kvtest::reval(s);
  const arma::mat got = c.draw();
  const arma::vec after = kvtest::rvec("runif(3)");
  const arma::vec want =
      kvtest::rvec(s + "; x <- {" + c.rcode + "}; c(as.vector(x), runif(3))");
  const arma::vec dims = kvtest::rvec("dim(as.matrix(x))");
  EXPECT_EQ(got.n_rows, dims(0)) << c.name;
  EXPECT_EQ(got.n_cols, dims(1)) << c.name;
  expect_values(arma::join_cols(arma::vectorise(got), after), want, c.name, tol);
}

// Seeds R and makes a call that must fail with `message`; R's next uniforms
// must be those that follow the draws `consumed` (R code) takes from the seed.
inline void check_failure(const std::string& name, const std::function<void()>& call,
                          const std::string& message, const std::string& consumed, int seed) {
  const std::string s = "set.seed(" + std::to_string(seed) + ")";
  kvtest::reval(s);
  EXPECT_THROW_MSG(call(), message);
  const arma::vec after = kvtest::rvec("runif(2)");
  expect_values(after, kvtest::rvec(s + "; {" + consumed + "}; runif(2)"), name, 0.0);
}

inline void assign_r(const std::string& name, const arma::vec& v) {
  Rcpp::Environment::global_env().assign(name, Rcpp::NumericVector(v.begin(), v.end()));
}

}  // namespace kvstream

#endif
