// Helpers of the stand-alone model tests: captured standard output, module
// values handed to R, and element-wise comparisons with R's computations.
#ifndef KV_TEST_MODELTEST_H
#define KV_TEST_MODELTEST_H

#include "rtest.h"

#include <cmath>
#include <iostream>
#include <sstream>
#include <string>

namespace kvmt {

// What the process's standard output receives while f runs.
template <class F>
std::string captured(F f) {
  std::ostringstream buf;
  std::streambuf* old = std::cout.rdbuf(buf.rdbuf());
  try {
    f();
  } catch (...) {
    std::cout.rdbuf(old);
    throw;
  }
  std::cout.rdbuf(old);
  return buf.str();
}

inline int countof(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// Assigns a module matrix to a variable of R's global environment.
inline void setr(const std::string& name, const arma::mat& M) {
  Rcpp::Environment::global_env().assign(name, Rcpp::wrap(M));
}

// Same shape and every element within tol * (1 + |want|).
inline void expect_close(const arma::mat& got, const arma::mat& want, double tol,
                         const std::string& what) {
  ASSERT_EQ(got.n_rows, want.n_rows) << what;
  ASSERT_EQ(got.n_cols, want.n_cols) << what;
  for (arma::uword i = 0; i < want.n_elem; ++i)
    EXPECT_NEAR(got(i), want(i), tol * (1.0 + std::fabs(want(i)))) << what << " element " << i;
}

// Stream text of a value as the progress blocks print it.
template <class T>
std::string shown(const T& x) {
  std::ostringstream s;
  s << x;
  return s.str();
}

// R helpers shared by the reference computations: log inverse-gamma density
// (shape a, scale b), normal log density with precision P, log of a mean of
// exponentials with its weights row.
inline void define_r_helpers() {
  kvtest::reval(
      "ligd <- function(x, a, b) a * log(b) - lgamma(a) - (a + 1) * log(x) - b / x;"
      "lgd <- function(x, a, b) a * log(b) - lgamma(a) + (a - 1) * log(x) - b * x;"
      "lmvnp <- function(x, mu, P) { U <- chol(P); -length(x) / 2 * log(2 * pi) +"
      "  sum(log(diag(U))) - sum((U %*% (x - mu))^2) / 2 };"
      "lavg <- function(h) { mx <- max(h); w <- exp(h - mx); list(v = mx + log(mean(w)), w = w) };"
      "igprior <- function(mu, sd) { a <- mu^2 / sd^2 + 2; c(nu0 = 2 * a, delta0 = 2 * mu * (a - 1)) }");
}

}  // namespace kvmt

#endif
