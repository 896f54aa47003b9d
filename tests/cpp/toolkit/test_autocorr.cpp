#include "rtest.h"
#include "toolkit/autocorr.h"
#include "toolkit/nse.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using kvtest::reval;
using kvtest::rmat;
using kvtest::rvec;

namespace {

::testing::AssertionResult near(const arma::mat& got, const arma::mat& want, double tol = 1e-12) {
  if (got.n_rows != want.n_rows || got.n_cols != want.n_cols)
    return ::testing::AssertionFailure() << "size " << got.n_rows << "x" << got.n_cols << ", want "
                                         << want.n_rows << "x" << want.n_cols;
  for (arma::uword i = 0; i < want.n_elem; ++i) {
    const bool ok = std::isnan(want(i)) ? std::isnan(got(i))
                                        : std::fabs(got(i) - want(i)) <= tol * (1 + std::fabs(want(i)));
    if (!ok) return ::testing::AssertionFailure() << "entry " << i << ": " << got(i) << " vs " << want(i);
  }
  return ::testing::AssertionSuccess();
}

// A persistent AR(1) chain of 80 draws, and a 3 x 60 draw matrix, kept in R.
void make_chains() {
  reval("set.seed(3); ch <- as.vector(arima.sim(list(ar = 0.7), n = 80));"
        "Xd <- matrix(rnorm(180), 3, 60); Xd[2, ] <- cumsum(Xd[2, ]) / 5");
}

}  // namespace

TEST(Autocorr, LagCorrelationsMatchR) {
  make_chains();
  const arma::vec x = rvec("ch");
  const int n = static_cast<int>(x.n_elem);
  // lags 1 .. n-2 against R's cor of the two segments
  const arma::vec want = rvec("n <- length(ch); sapply(1:(n - 2), function(k) cor(ch[(k + 1):n], ch[1:(n - k)]))");
  const arma::vec r = autocor_(x, n - 1);
  ASSERT_EQ(r.n_elem, static_cast<arma::uword>(n - 1));
  EXPECT_TRUE(near(r.head(n - 2), want));
  // the last lag compares two single draws: 0 / 0
  EXPECT_TRUE(std::isnan(r(n - 2)));

  EXPECT_TRUE(near(autocor_(arma::vec{1, 2, 3, 4, 5}, 1), arma::vec{1.0}));
  EXPECT_EQ(autocor_(arma::vec(), 0).n_elem, 0u);
  // a constant segment has no spread: the correlation is not finite
  EXPECT_FALSE(std::isfinite(autocor_(arma::vec{1, 1, 1, 5}, 1)(0)));
}

TEST(Autocorr, GibbscorTakesOneChainPerRow) {
  make_chains();
  const arma::mat X = rmat("Xd");
  const arma::mat G = gibbscor_(X, 5);
  const arma::mat want = rmat(
      "sapply(1:3, function(i) { y <- Xd[i, ]; n <- length(y);"
      " sapply(1:5, function(k) cor(y[(k + 1):n], y[1:(n - k)])) })");
  EXPECT_TRUE(near(G, want));
  EXPECT_TRUE(near(gibbscor_(X, 0), arma::mat(0, 3)));
  EXPECT_TRUE(near(gibbscor_(arma::mat(0, 10), 4), arma::mat(4, 0)));
}

TEST(Autocorr, LagSlopesMatchLeastSquares) {
  make_chains();
  const arma::vec x = rvec("ch");
  const arma::vec want =
      rvec("n <- length(ch); sapply(1:6, function(k) unname(coef(lm(ch[(k + 1):n] ~ ch[1:(n - k)]))[2]))");
  EXPECT_TRUE(near(autocorr_(x, 6), want, 1e-10));
  EXPECT_TRUE(near(autocorr_(arma::vec{1, 2, 3, 4, 5}, 1), arma::vec{1.0}, 1e-12));

  // Two observations: the square system is solved exactly, slope (y2 - y1)/(b2 - b1).
  // One observation: the minimum-norm solution of [1 b] c = y has slope b y / (1 + b^2).
  const arma::vec z = {0.5, 2.0, -1.0, 3.0};
  const arma::vec r = autocorr_(z, 3);
  EXPECT_NEAR(r(1), (3.0 - (-1.0)) / (2.0 - 0.5), 1e-12);
  EXPECT_NEAR(r(2), 0.5 * 3.0 / (1.0 + 0.25), 1e-12);

  // A constant regressor: the minimum-norm solution splits the mean equally
  // between intercept and slope, (1, 1, 5) on (1, 1, 1) gives 7/6.
  EXPECT_NEAR(autocorr_(arma::vec{1, 1, 1, 5}, 1)(0), 7.0 / 6.0, 1e-12);
  // A singular square system (two observations, equal regressors) falls back
  // to the approximate solution: c1 + 2 c2 = 4.5 at minimum norm, slope 1.8.
  EXPECT_NEAR(autocorr_(arma::vec{2, 2, 7}, 1)(0), 1.8, 1e-12);
  EXPECT_EQ(autocorr_(arma::vec(), 0).n_elem, 0u);
}

TEST(Autocorr, AutocorrmTakesOneChainPerColumn) {
  make_chains();
  const arma::mat X = rmat("t(Xd)");
  const arma::mat A = autocorrm_(X, 4);
  ASSERT_EQ(A.n_rows, 4u);
  ASSERT_EQ(A.n_cols, 3u);
  const arma::mat want = rmat(
      "sapply(1:3, function(i) { y <- Xd[i, ]; n <- length(y);"
      " sapply(1:4, function(k) unname(coef(lm(y[(k + 1):n] ~ y[1:(n - k)]))[2])) })");
  EXPECT_TRUE(near(A, want, 1e-10));
  EXPECT_TRUE(near(autocorrm_(X, 0), arma::mat(0, 3)));
}

TEST(Autocorr, LagCountErrors) {
  using Call = std::function<void()>;
  struct Case {
    const char* name;
    Call call;
    const char* message;
  };
  const arma::vec x5 = {1, 3, 2, 5, 4};
  const arma::mat X = {{1, 3, 2, 5}, {2, 2, 1, 0}};
  const std::vector<Case> cases = {
      {"autocor_ lag n", [&] { autocor_(x5, 5); }, "Col::rows(): indices out of bounds or incorrectly used"},
      {"autocor_ one draw", [&] { autocor_(arma::vec{2}, 1); }, "Col::rows(): indices out of bounds"},
      {"autocor_ no draw", [&] { autocor_(arma::vec(), 1); }, "Col::rows(): indices out of bounds"},
      {"gibbscor_ lag n", [&] { gibbscor_(X, 4); }, "Col::rows(): indices out of bounds"},
      {"autocorr_ lag n", [&] { autocorr_(x5, 5); }, "Col::rows(): indices out of bounds"},
      {"autocorr_ one draw", [&] { autocorr_(arma::vec{2}, 1); }, "Col::rows(): indices out of bounds"},
      {"autocorrm_ lag n", [&] { autocorrm_(X.t(), 4); }, "Col::rows(): indices out of bounds"},
      // negative lag counts are refused before anything is allocated
      {"autocor_ negative", [&] { autocor_(x5, -1); }, "autocor_: L must not be negative"},
      {"gibbscor_ negative", [&] { gibbscor_(X, -3); }, "gibbscor_: L must not be negative"},
      {"autocorr_ negative", [&] { autocorr_(x5, -2); }, "autocorr_: p must not be negative"},
      {"autocorrm_ negative", [&] { autocorrm_(X, -1); }, "autocorrm_: p must not be negative"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW_MSG(c.call(), c.message);
  }
  // the lags that fit are computed with n - 1 accepted
  EXPECT_EQ(autocorr_(x5, 4).n_elem, 4u);
}

TEST(Autocorr, CorrMatchesR) {
  make_chains();
  reval("set.seed(9); Ac <- matrix(rnorm(40), 20, 2); Bc <- cbind(Ac[, 1] + rnorm(20), rnorm(20), Ac[, 2])");
  const arma::mat A = rmat("Ac"), B = rmat("Bc");
  EXPECT_TRUE(near(corr_(A, B), rmat("cor(Ac, Bc)")));
  const arma::mat AA = corr_(A, A);
  EXPECT_TRUE(near(AA.diag(), arma::vec{1, 1}));
  // two vectors, one of them a row: the correlation of their elements in order
  EXPECT_TRUE(near(corr_(A.col(0).t(), B.col(0)), rmat("cor(Ac[, 1], Bc[, 1])")));
  // an empty argument gives an empty result whatever the other's shape
  EXPECT_TRUE(near(corr_(arma::mat(), A), arma::mat()));
  EXPECT_TRUE(near(corr_(A, arma::mat(20, 0)), arma::mat()));
  EXPECT_TRUE(near(corr_(arma::vec{1, 2}, arma::mat(0, 3)), arma::mat()));

  EXPECT_THROW_MSG(corr_(arma::vec{1, 2, 3}, arma::vec{1, 2, 3, 4}), "cor()");
  EXPECT_THROW_MSG(corr_(A, B.rows(0, 18)), "cor(): incompatible matrix dimensions");
}

TEST(Autocorr, GibbsnwIsTheLongRunCovarianceOfTheRowMeans) {
  make_chains();
  const arma::mat X = rmat("Xd");
  const double n = static_cast<double>(X.n_cols);
  arma::vec m = {7};
  const arma::mat V0 = gibbsnw_(X, 0, m);
  EXPECT_TRUE(near(m, rvec("rowMeans(Xd)")));
  const arma::mat Xc = X.each_col() - m;
  EXPECT_TRUE(near(V0, (Xc * Xc.t() / n) / n));

  // Independent computation in R: lags 0 .. q-1 weighted 1 - i/(q+1), each
  // lag entering as Gamma_i + Gamma_i'.
  for (int q : {1, 4, 10}) {
    SCOPED_TRACE(q);
    const arma::mat want = rmat(
        "q <- " + std::to_string(q) +
        "; n <- ncol(Xd); Xc <- Xd - rowMeans(Xd); V <- Xc %*% t(Xc) / n;"
        " for (i in 0:(q - 1)) { G <- Xc[, 1:(n - i)] %*% t(Xc[, (1 + i):n]) / n;"
        " V <- V + (1 - i / (q + 1)) * (G + t(G)) }; V / n");
    const arma::mat V = gibbsnw_(X, q, m);
    EXPECT_TRUE(near(V, want));
    // the same covariance as the numerical standard error of the log means
    arma::mat H = X.rows(1, 1) + 10.0;
    arma::vec mh;
    const arma::mat VH = gibbsnw_(H, q, mh);
    EXPECT_NEAR(margnse_(H, q), std::sqrt(VH(0, 0)) / mh(0), 1e-12);
  }
  EXPECT_THROW_MSG(gibbsnw_(X, 61, m), "Mat::submat(): indices out of bounds or incorrectly used");
}
