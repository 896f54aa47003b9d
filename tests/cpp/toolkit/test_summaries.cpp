#include "rtest.h"
#include "toolkit/summaries.h"
#include "distributions/cdf.h"

#include <cmath>
#include <limits>
#include <string>

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

void expect_close(const arma::mat& got, const arma::mat& want, double rel = 1e-12) {
  ASSERT_EQ(got.n_rows, want.n_rows);
  ASSERT_EQ(got.n_cols, want.n_cols);
  for (arma::uword j = 0; j < got.n_cols; ++j) {
    for (arma::uword i = 0; i < got.n_rows; ++i) {
      SCOPED_TRACE("row " + std::to_string(i) + " col " + std::to_string(j));
      if (std::isnan(want(i, j))) {
        EXPECT_TRUE(std::isnan(got(i, j))) << got(i, j);
      } else {
        EXPECT_NEAR(got(i, j), want(i, j), rel * std::max(1.0, std::fabs(want(i, j))));
      }
    }
  }
}

// Replaces the attached coda by `replacement` (R code of a list to attach under
// the same search-path name, or "" for nothing) and reattaches coda afterwards.
class CodaSwap {
 public:
  explicit CodaSwap(const std::string& replacement) : fake_(!replacement.empty()) {
    kvtest::reval("suppressWarnings(detach('package:coda', force = TRUE))");
    if (fake_) kvtest::reval("attach(" + replacement + ", name = 'package:coda', warn.conflicts = FALSE)");
  }
  ~CodaSwap() {
    try {
      if (fake_) kvtest::reval("detach('package:coda', force = TRUE)");
      kvtest::reval("suppressPackageStartupMessages(library(coda))");
    } catch (const std::exception& e) {
      ADD_FAILURE() << "could not restore coda: " << e.what();
    }
  }

 private:
  bool fake_;
};

}  // namespace

TEST(Summaries, TableAgreesWithRsOwnStatistics) {
  kvtest::reval(
      "set.seed(7); G <- 400;"
      "Xs <- rbind(as.numeric(arima.sim(list(ar = 0.8), G)), rnorm(G, 2, 3), rexp(G),"
      "            cumsum(rnorm(G)) / 20)");
  const arma::mat X = kvtest::rmat("Xs");
  const arma::mat expected = kvtest::rmat(
      "cbind(apply(Xs, 1, mean), apply(Xs, 1, sd), apply(Xs, 1, median),"
      "      apply(Xs, 1, quantile, 0.025), apply(Xs, 1, quantile, 0.975),"
      "      nrow(t(Xs)) / coda::effectiveSize(t(Xs)))");

  const arma::mat table = summary_(X);
  expect_close(table, expected);

  // The same numbers from the transposed forms.
  const arma::mat out = summaryout_(X.t());
  ASSERT_EQ(out.n_rows, 5u);
  ASSERT_EQ(out.n_cols, 4u);
  EXPECT_TRUE(arma::approx_equal(out, arma::mat(table.cols(0, 4).t()), "absdiff", 0));
  EXPECT_TRUE(arma::approx_equal(ineff_(X.t()), arma::vec(table.col(5)), "absdiff", 0));

  // Without inefficiency factors: R's moments, then a column of ones.
  const arma::mat plain = summarywithoutineff_(X);
  expect_close(plain.cols(0, 4), expected.cols(0, 4));
  EXPECT_TRUE(arma::all(plain.col(5) == 1.0));
}

TEST(Summaries, MissingAndConstantDraws) {
  // Parameter 0 has a missing draw, parameter 1 is constant.
  kvtest::reval("Xm <- rbind(c(3, NaN, 1, 7, 2, 9), rep(4, 6), c(5, 1, 4, 2, 8, 6))");
  const arma::mat X = kvtest::rmat("Xm");
  const arma::mat narm = kvtest::rmat(
      "cbind(apply(Xm, 1, mean, na.rm = TRUE), apply(Xm, 1, sd, na.rm = TRUE),"
      "      t(apply(Xm, 1, quantile, c(0.5, 0.025, 0.975), na.rm = TRUE)), 1)");

  // R's NA-removing moments throughout; the last column is exactly 1.
  const arma::mat plain = summarywithoutineff_(X);
  expect_close(plain, narm);
  EXPECT_TRUE(arma::all(plain.col(5) == 1.0));

  // The matrix library's moments see the missing draw, R's quantiles do not.
  arma::mat want = narm.cols(0, 4);
  want(0, 0) = NaN;
  want(0, 1) = NaN;
  expect_close(summaryout_(X.t()), want.t());
  EXPECT_EQ(summaryout_(X.t())(1, 1), 0.0);

  // coda refuses a missing draw; its message comes through unchanged.
  EXPECT_THROW_MSG(summary_(X), "missing values in object");
}

TEST(Summaries, SingleDraw) {
  const arma::mat Y = {{2.5, -1.0, 7.0}};  // one draw of three parameters
  const arma::mat out = summaryout_(Y);
  for (arma::uword j = 0; j < 3; ++j) {
    EXPECT_EQ(out(0, j), Y(0, j));
    EXPECT_EQ(out(1, j), 0.0);  // divisor G - 1 with G = 1 gives 0 by convention
    EXPECT_EQ(out(2, j), Y(0, j));
    EXPECT_EQ(out(3, j), Y(0, j));
    EXPECT_EQ(out(4, j), Y(0, j));
  }
  // R's sd of a single value is NA.
  EXPECT_TRUE(std::isnan(summarywithoutineff_(Y.t())(0, 1)));
  // coda cannot estimate an effective size from one draw.
  EXPECT_THROW(summary_(Y.t()), std::exception);
}

TEST(Summaries, InefficiencyIsDrawsOverEffectiveSize) {
  kvtest::reval("set.seed(3); Ye <- cbind(as.numeric(arima.sim(list(ar = 0.9), 300)), rep(1.5, 300))");
  const arma::vec f = ineff_(kvtest::rmat("Ye"));
  ASSERT_EQ(f.n_elem, 2u);
  EXPECT_NEAR(f(0), kvtest::rnum("300 / coda::effectiveSize(Ye[, 1])"), 1e-10);
  EXPECT_GT(f(0), 2.0);
  EXPECT_EQ(f(1), 1.0);  // constant chain: stated as 1, not n / 0
}

// The factor is free of units: the same chain in other units and about
// another origin gives the same factor, also where coda's estimate on the raw
// chain breaks down (a spread of 1e-9 gives coda an effective size of 0).
TEST(Summaries, InefficiencyIsFreeOfUnits) {
  kvtest::reval("set.seed(4); Yu <- as.numeric(arima.sim(list(ar = 0.7), 500)); "
                "Yt <- cbind(Yu, 1e-9 * Yu, 1e9 * Yu, 1e8 + Yu, -3e-12 * Yu)");
  EXPECT_EQ(kvtest::rnum("unname(coda::effectiveSize(1e-9 * Yu))"), 0.0);  // the breakdown
  const arma::vec f = ineff_(kvtest::rmat("Yt"));
  ASSERT_EQ(f.n_elem, 5u);
  const double ref = kvtest::rnum("500 / coda::effectiveSize(Yu)");
  for (arma::uword j = 0; j < f.n_elem; ++j) EXPECT_NEAR(f(j), ref, 1e-6 * ref) << "column " << j;
}

TEST(Summaries, McmcReturnsACodaChain) {
  kvtest::reval("set.seed(5); Xc <- matrix(rnorm(3 * 1000), 3, 1000)");
  const arma::mat X = kvtest::rmat("Xc");
  const Rcpp::NumericMatrix chain = mcmc_(X);
  EXPECT_EQ(chain.nrow(), 1000);
  EXPECT_EQ(chain.ncol(), 3);
  Rcpp::Environment::global_env().assign("kvchain", chain);
  EXPECT_EQ(kvtest::rint("as.integer(identical(kvchain, coda::mcmc(t(Xc), start = 1, end = 1000, thin = 1)))"), 1);
  EXPECT_EQ(kvtest::rint("as.integer(coda::is.mcmc(kvchain))"), 1);
  EXPECT_TRUE(arma::approx_equal(kvtest::rvec("attr(kvchain, 'mcpar')"), arma::vec{1, 1000, 1}, "absdiff", 0));
  // R can use it: coda's own functions accept it.
  EXPECT_TRUE(arma::approx_equal(kvtest::rvec("coda::effectiveSize(kvchain)"),
                                 1000.0 / ineff_(X.t()), "reldiff", 1e-12));
  EXPECT_EQ(kvtest::rint("coda::niter(window(kvchain, start = 501))"), 500);
}

TEST(Summaries, CodaNotAttached) {
  const arma::mat X = {{1, 3, 2, 5, 4}, {2, 2, 1, 3, 0}};
  CodaSwap swap("");
  EXPECT_THROW_MSG(ineff_(X.t()), "cannot convert to environment");
  EXPECT_THROW_MSG(summary_(X), "cannot convert to environment");
  EXPECT_THROW_MSG(mcmc_(X), "cannot convert to environment");
  EXPECT_NO_THROW(summarywithoutineff_(X));  // does not use coda
  EXPECT_NO_THROW(summaryout_(X.t()));
}

TEST(Summaries, UnexpectedValuesFromCoda) {
  const arma::mat X = {{1, 3, 2, 5}, {2, 2, 1, 3}, {0, 1, 0, 2}};
  CodaSwap swap("list(effectiveSize = function(x) c(1, 2), mcmc = function(x, ...) 1:3)");
  EXPECT_THROW_MSG(ineff_(X.t()), "element-wise division: incompatible matrix dimensions: 3x1 and 2x1");
  EXPECT_THROW_MSG(mcmc_(X), "not a matrix");
}

// The R objects built on the way to coda and stats stay protected while R
// allocates: run the calls with a garbage collection at every allocation.
TEST(Summaries, ChainsAndQuantilesSurviveGarbageCollectionAtEveryAllocation) {
  arma::mat X(2, 30);
  for (arma::uword i = 0; i < X.n_elem; ++i) X(i) = std::sin(1.7 * i) + 0.01 * i;
  kvtest::reval("gctorture(TRUE)");
  // (coda's effectiveSize, behind summary_, takes half a minute this way and
  // builds its argument list the same way as mcmc_.)
  Rcpp::RObject chain = mcmc_(X);
  arma::vec q = qtg_(0.0, 1.0, 5.0, arma::vec{0.025, 0.975});
  kvtest::reval("gctorture(FALSE)");
  Rcpp::Environment::global_env().assign("chain", chain);
  EXPECT_EQ(kvtest::rint("nrow(chain)"), 30);
  EXPECT_NEAR(q(1), kvtest::rnum("qt(0.975, 5)"), 1e-12);
}
