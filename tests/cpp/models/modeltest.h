// Helpers of the stand-alone model tests: captured standard output, module
// values handed to R, and element-wise comparisons with R's computations.
#ifndef KV_TEST_MODELTEST_H
#define KV_TEST_MODELTEST_H

#include "rtest.h"
#include "regression/qorreg.h"

#include <cmath>
#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace kvmt {

// What every sampler says, before its first draw, when given fewer than 20
// kept draws: the words of the main estimator.
inline const char* const kShortChain =
    "m, the number of retained draws, must be at least 20 (the numerical standard error uses 20 "
    "lags)";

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

// f() must be refused with std::invalid_argument whose message contains msg,
// before it draws a random number.
template <class F>
void expect_refused(F f, const std::string& msg) {
  const double next = kvtest::rnum("set.seed(8); runif(1)");
  kvtest::reval("set.seed(8)");
  bool refused = false;
  try {
    captured(f);
  } catch (const std::invalid_argument& e) {
    refused = true;
    EXPECT_NE(std::string(e.what()).find(msg), std::string::npos) << "message was: " << e.what();
  }
  EXPECT_TRUE(refused) << "expected a refusal containing: " << msg;
  EXPECT_EQ(kvtest::rnum("runif(1)"), next) << "random numbers drawn before: " << msg;
}

// A call of a model on a copy of its data D and chain lengths n0 = 2,
// m = 20, both as `change` alters them, that must be refused with `message`.
template <class D>
struct Refusal {
  const char* name;
  std::function<void(D&, int&, int&)> change;
  const char* message;
};

// Every case is refused before a random number is drawn; fit(d, n0, m) runs
// the model.
template <class D, class Fit>
void expect_refusals(const D& d, const std::vector<Refusal<D>>& cases, Fit fit) {
  for (const Refusal<D>& c : cases) {
    D b = d;
    int n0 = 2, m = 20;
    c.change(b, n0, m);
    SCOPED_TRACE(c.name);
    expect_refused([&] { fit(b, n0, m); }, c.message);
  }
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

// Monte Carlo standard error of the mean of a chain of draws, by batch means
// over `batches` consecutive batches.
inline double batchse(const arma::rowvec& draws, arma::uword batches = 25) {
  const arma::uword len = draws.n_elem / batches;
  arma::vec means(batches);
  for (arma::uword b = 0; b < batches; ++b) means(b) = arma::mean(draws.subvec(b * len, (b + 1) * len - 1));
  return arma::stddev(means) / std::sqrt(static_cast<double>(batches));
}

// Stream text of a value as the progress blocks print it.
template <class T>
std::string shown(const T& x) {
  std::ostringstream s;
  s << x;
  return s.str();
}

// The output of a Student-t block model with 14990 burn-in iterations and 20
// kept draws: one progress block, after iteration 15000 (kept draw 9), then
// the block of posterior means, with lamst = lambda times the block scales.
inline void expect_tblock_output(const std::string& out, const qorreg& r,
                                 const arma::vec& escale) {
  EXPECT_EQ(countof(out, "this is g"), 1);
  const std::string block = "this is g15000\nthis is tau2\n" + shown(r.tau2m(0, 9)) +
                            "\nthis is lamst1\n" +
                            shown(arma::rowvec(r.lamm.col(9).t() % escale.t())) +
                            "\nthis is lam1\n" + shown(arma::rowvec(r.lamm.col(9).t())) +
                            "\n****************\nPOSTERIOR MEAN\ntau2\n" +
                            shown(arma::mean(r.tau2m.row(0))) + "\nlambast\n";
  EXPECT_NE(out.find(block), std::string::npos) << out;
  EXPECT_NE(out.find("\nlambda\n" + shown(arma::rowvec(r.lammean.t())) + "\n****************\n"),
            std::string::npos);
  EXPECT_EQ(countof(out, "****************"), 2);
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

// Data of a regression with prior arguments, as module values.
struct RegData {
  arma::vec y, b0;
  arma::mat X, B0;
};

// n observations y = 1 + 2 x + 1.5 |u| + e, sd(e) = 0.5, in R's y and X, with
// the prior b0, B0 of (beta0, beta1, om).
inline RegData simulate_sn(int n, int seed) {
  kvtest::reval("set.seed(" + std::to_string(seed) + "); n <- " + std::to_string(n) +
                "; X <- cbind(1, rnorm(n)); y <- drop(X %*% c(1, 2)) + 1.5 * abs(rnorm(n)) +"
                " rnorm(n, 0, 0.5); b0 <- c(0, 0, 0); B0 <- diag(c(10, 10, 4)); B0[1, 3] <- B0[3, 1] <- 0.5");
  return {kvtest::rvec("y"), kvtest::rvec("b0"), kvtest::rmat("X"), kvtest::rmat("B0")};
}

// R helpers of the skew-normal references: the latent draw (n uniform
// variates), the coefficient draw on [X, z] under the prior precision P0 with
// its ordinate at bstar, and the skew-normal log-likelihood.
inline void define_r_sn_helpers() {
  define_r_helpers();
  kvtest::reval(
      "snlat <- function(y, X, beta, om, w2) { mu <- drop(om * (y - X %*% beta) / w2)\n"
      "  sd <- sqrt(1 - om^2 / w2); u <- runif(length(y)); cc <- pnorm(-mu / sd)\n"
      "  mu + qnorm(cc + u * (1 - cc)) * sd }\n"
      "sncoefr <- function(y, X, z, v, P0, b0, bstar = NULL) { Xz <- cbind(X, z)\n"
      "  P <- P0 + crossprod(Xz) / v; V <- solve(P)\n"
      "  b <- V %*% (P0 %*% b0 + crossprod(Xz, y) / v)\n"
      "  list(theta = drop(b + t(chol(V)) %*% rnorm(ncol(Xz))),\n"
      "       ord = if (is.null(bstar)) 0 else lmvnp(bstar, b, P)) }\n"
      "snloglik <- function(y, X, theta, s2) { k <- ncol(X); om <- theta[k + 1]\n"
      "  w2 <- s2 + om^2; a <- (om / w2) / sqrt(1 - om^2 / w2); e <- drop(y - X %*% theta[1:k])\n"
      "  length(y) * log(2) + sum(dnorm(e, 0, sqrt(w2), log = TRUE)) + sum(pnorm(a * e, log.p = TRUE)) }\n"
      "snstartr <- function(y, X) { k <- ncol(X); z0 <- snlat(y, X, rep(0, k), 0, 1)\n"
      "  Xz <- cbind(X, z0); th <- qr.solve(Xz, y)\n"
      "  list(theta = th, s2 = sum((y - Xz %*% th)^2) / (length(y) - k - 1)) }\n");
}

}  // namespace kvmt

#endif
