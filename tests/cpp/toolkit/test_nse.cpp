/*
 * Compares the numerical standard errors of margnse_ and margmhnse_ with a delta-method formula
 * evaluated in R and with values worked out by hand. Rows of H are quantities and columns are
 * draws. r_nse refers to its matrix by the name it has in the R session, so that matrix must be
 * created there first. With all signs equal to 1, margmhnse_ must agree with margnse_.
 */
#include "rtest.h"
#include "toolkit/nse.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// The delta-method standard error computed in R from R's own lagged
// covariances (acf with divisor n): V = (Gamma_0 + sum_{i<q} w_i (Gamma_i +
// Gamma_i')) / n, w_i = 1 - i/(q+1), se = sqrt(g' V g) with g = s / hbar.
double r_nse(const std::string& H, int q, const std::string& s) {
  // V starts as the lag-0 covariance, and the loop runs over i = 0 to q - 1, so lag 0 is added
  // again, twice. At least one lag is requested from acf even for q = 0.
  const std::string code =
      "local({ H <- " + H + "; q <- " + std::to_string(q) + "; n <- ncol(H); k <- nrow(H);"
      " s <- " + s + "; hbar <- rowMeans(H);"
      " a <- acf(t(H), lag.max = max(q, 1), type = 'covariance', demean = TRUE, plot = FALSE)$acf;"
      " V <- matrix(a[1, , ], k, k);"
      " for (i in seq_len(q) - 1) { Gi <- t(matrix(a[i + 1, , ], k, k)); V <- V + (1 - i/(q + 1)) * (Gi + t(Gi)) };"
      " g <- s / hbar; sqrt(drop(t(g) %*% (V / n) %*% g)) })";
  return kvtest::rnum(code);
}

}  // namespace

TEST(Nse, MatchesLaggedCovariancesFromR) {
  // Row 2 borrows from row 1 to create cross-covariances that a calculation treating rows
  // separately would miss.
  kvtest::reval("set.seed(11); Hnse <- matrix(rexp(3 * 60) + 0.5, 3, 60);"
                "Hnse[2, ] <- Hnse[2, ] + 0.6 * Hnse[1, ];"
                "Hnse1 <- matrix(cumsum(rnorm(200)) / 10 + 3, 1, 200)");
  const arma::mat H3 = kvtest::rmat("Hnse");
  const arma::mat H1 = kvtest::rmat("Hnse1");
  struct Case {
    const char* r;
    const arma::mat* H;
    int q;
  };
  const std::vector<Case> cases = {
      {"Hnse", &H3, 0}, {"Hnse", &H3, 1}, {"Hnse", &H3, 5}, {"Hnse", &H3, 20},
      {"Hnse1", &H1, 0}, {"Hnse1", &H1, 20}, {"Hnse1", &H1, 57},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.r) + " q=" + std::to_string(c.q));
    const double expected = r_nse(c.r, c.q, "rep(1, nrow(H))");
    // The tolerance is relative, scaled by the expected error.
    EXPECT_NEAR(margnse_(*c.H, c.q), expected, 1e-12 * expected);
    EXPECT_NEAR(margmhnse_(*c.H, arma::ivec(c.H->n_rows, arma::fill::ones), c.q), expected,
                1e-12 * expected);
  }
  // Opposite signs change the cross terms.
  const double mixed = r_nse("Hnse", 20, "c(1, -1, 1)");
  EXPECT_NEAR(margmhnse_(H3, arma::ivec{1, -1, 1}, 20), mixed, 1e-12 * mixed);
  EXPECT_GT(std::fabs(mixed - margnse_(H3, 20)), 1e-6);
  // Entries other than 1 and -1 act as weights: 2 doubles a row and 0 removes it.
  const double doubled = r_nse("Hnse", 3, "c(2, 0, -1)");
  EXPECT_NEAR(margmhnse_(H3, arma::ivec{2, 0, -1}, 3), doubled, 1e-12 * doubled);
}

TEST(Nse, LagZeroEntersTheSum) {
  // k = 1: q = 0 gives sqrt(Omega/n)/|hbar|; q = 1 adds lag 0 twice more.
  const arma::mat H = {{1.0, 3.0, 2.0, 6.0}};
  const double hbar = 3.0;
  // Squared deviations from the mean 3 are 4, 0, 1, 9, so omega is 14 / 4 = 3.5.
  const double omega = (4.0 + 0.0 + 1.0 + 9.0) / 4.0;
  const double se0 = std::sqrt(omega / 4.0) / hbar;
  EXPECT_NEAR(margnse_(H, 0), se0, 1e-15);
  // A negative q acts like 0.
  EXPECT_NEAR(margnse_(H, -3), se0, 1e-15);
  EXPECT_NEAR(margnse_(H, 1), std::sqrt(3.0) * se0, 1e-15);
  // q = n: the last lag pairs a single column; centred values (-2, 0, -1, 3).
  const double g1 = (0.0 + 0.0 - 3.0) / 4.0, g2 = (2.0 + 0.0) / 4.0, g3 = -6.0 / 4.0;
  const double v4 = (omega + 2 * omega + 2 * (0.8 * g1 + 0.6 * g2 + 0.4 * g3)) / 4.0;
  EXPECT_NEAR(margnse_(H, 4), std::sqrt(v4) / hbar, 1e-15);
}

TEST(Nse, Failures) {
  const arma::mat H = {{1.0, 2.0, 4.0}, {2.0, 2.5, 3.0}};
  // Three draws allow q up to 3; q = 4 would need a lag with no pair of columns.
  EXPECT_NO_THROW(margnse_(H, 3));
  EXPECT_THROW_MSG(margnse_(H, 4), "Mat::submat(): indices out of bounds or incorrectly used");
  EXPECT_THROW_MSG(margnse_(arma::mat(0, 5), 1), "Mat::submat(): indices out of bounds or incorrectly used");
  EXPECT_DOUBLE_EQ(margnse_(arma::mat(0, 5), 0), 0.0);
  EXPECT_THROW_MSG(margnse_(arma::mat(2, 0), 0), "matrix multiplication: incompatible matrix dimensions");
  EXPECT_THROW_MSG(margmhnse_(H, arma::ivec{1, 1, 1}, 2),
                   "element-wise multiplication: incompatible matrix dimensions: 2x1 and 3x1");
  // The row averages to zero, and dividing by that mean makes the error infinite.
  EXPECT_TRUE(std::isinf(margnse_(arma::mat{{-1.0, 1.0, 0.5, -0.5}}, 0)));
}
