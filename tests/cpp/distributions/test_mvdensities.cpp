/*
 * Checks multivariate normal, Student-t, Wishart, inverse Wishart and Dirichlet log densities
 * against formulas evaluated in R on the same inputs. Strings of R code define the reference
 * functions, a seeded R session supplies points and matrices, and rvec, rmat and rnum bring R
 * values back for comparison with the C++ results. The R workspace is therefore shared state:
 * names such as P and nu must be assigned before an expression that reads them. Further tests
 * cover one-dimensional reductions, empty inputs, and the exceptions raised by matrices that do
 * not fit.
 */
#include "rtest.h"
#include "density_compare.h"
#include "distributions/densities.h"
#include "distributions/mvdensities.h"

#include <cmath>
#include <functional>
#include <stdexcept>
#include <vector>

using namespace kvdens;
using namespace kvtest;

namespace {

const double LOG2PI = 1.8378770664093453;

// Independent log densities written directly from their textbook formulas.
const char* const R_REFERENCE =
    "mvn <- function(x, mu, P) { d <- x - mu; k <- length(x);"
    "  drop(-0.5 * (k * log(2 * pi) - log(det(P)) + t(d) %*% P %*% d)) };"
    "mvt <- function(x, mu, P, nu) { d <- x - mu; k <- length(x); q <- drop(t(d) %*% P %*% d);"
    "  lgamma((nu + k) / 2) - lgamma(nu / 2) - k / 2 * log(nu * pi) + 0.5 * log(det(P)) -"
    "  (nu + k) / 2 * log(1 + q / nu) };"
    "lmg <- function(k, a) k * (k - 1) / 4 * log(pi) + sum(lgamma(a - (seq_len(k) - 1) / 2));"
    "wish <- function(W, P, nu) { k <- nrow(W);"
    "  (nu - k - 1) / 2 * log(det(W)) - sum(diag(P %*% W)) / 2 - nu * k / 2 * log(2) +"
    "  nu / 2 * log(det(P)) - lmg(k, nu / 2) };"
    "iwish <- function(W, S, nu) { k <- nrow(W);"
    "  nu / 2 * log(det(S)) - nu * k / 2 * log(2) - lmg(k, nu / 2) -"
    "  (nu + k + 1) / 2 * log(det(W)) - sum(diag(S %*% solve(W))) / 2 };"
    "dirich <- function(x, a) lgamma(sum(a)) - sum(lgamma(a)) + sum((a - 1) * log(x));"
    "pdmat <- function(k) { A <- matrix(rnorm(k * k), k); crossprod(A) + diag(k) }";

// Draws a point, a mean and a precision of dimension k in R (names x, mu, P,
// and n = 4 columns X, M).
void draw_case(int k, int seed) {
  // The reference functions go in first because the next R string already calls pdmat.
  reval(R_REFERENCE);
  // The order of the draws fixes the values each name gets under a given seed, so inserting a draw
  // changes the ones after it. pdmat returns A'A + I, whose eigenvalues are at least 1, so the
  // Cholesky factorisation of P cannot fail for lack of definiteness.
  reval("set.seed(" + std::to_string(seed) + "); k <- " + std::to_string(k) +
        "; x <- rnorm(k); mu <- rnorm(k); P <- pdmat(k);"
        "X <- matrix(rnorm(4 * k), k); M <- matrix(rnorm(4 * k), k)");
}

}  // namespace

TEST(MvNormal, AgreesWithTheDirectFormula) {
  for (int k : {1, 2, 3, 5}) {
    draw_case(k, 10 + k);
    const arma::vec x = rvec("x"), mu = rvec("mu");
    const arma::mat P = rmat("P"), X = rmat("X"), M = rmat("M");
    const double one = pdfmvn1_(x, mu, P);
    EXPECT_TRUE(same_value(one, rnum("mvn(x, mu, P)"), 1e-12)) << "k " << k;
    // This form takes the upper Cholesky factor U with U'U = P instead of P. The comparison is
    // exact, so both forms must carry out the same arithmetic; reordering operations in one of
    // them can break it.
    EXPECT_EQ(pdfmvn1a_(x, mu, arma::chol(P)), one) << "k " << k;
    const arma::vec cols = pdfmvn1_(X, M, P);
    EXPECT_TRUE(same_values(cols, rvec("sapply(1:4, function(j) mvn(X[, j], M[, j], P))"), 1e-12));
    // Column j of X is paired with column j of M. The explicit arma::vec conversions select the
    // one-point form, which returns a double.
    for (arma::uword j = 0; j < 4; ++j)
      EXPECT_NEAR(cols(j), pdfmvn1_(arma::vec(X.col(j)), arma::vec(M.col(j)), P), 1e-12);
    // At the mean with the identity precision only the constant remains.
    EXPECT_EQ(pdfmvn1_(x, x, arma::eye(k, k)), -(k / 2.0) * LOG2PI);
  }
  // With k = 1 the matrix argument is a precision while pdfnor1_ takes a variance, so 2.5 on one
  // side is 1 / 2.5 = 0.4 on the other.
  const arma::vec x1 = {0.7}, m1 = {-0.2};
  EXPECT_NEAR(pdfmvn1_(x1, m1, arma::mat{2.5}), pdfnor1_(0.7, -0.2, 1.0 / 2.5), 1e-14);
  // In dimension zero the constant, the log determinant and the quadratic form are all empty sums,
  // which leaves a log density of exactly 0.
  EXPECT_EQ(pdfmvn1_(arma::vec(), arma::vec(), arma::mat()), 0.0);
  // Zero columns mean no points: the result is an empty vector even though the dimension is still
  // 3.
  EXPECT_EQ(pdfmvn1_(arma::mat(3, 0), arma::mat(3, 0), arma::eye(3, 3)).n_elem, 0u);
}

TEST(MvStudent, AgreesWithTheDirectFormula) {
  for (int k : {1, 2, 4}) {
    draw_case(k, 20 + k);
    const arma::vec x = rvec("x"), mu = rvec("mu");
    const arma::mat P = rmat("P"), X = rmat("X"), M = rmat("M");
    for (double nu : {1.0, 4.5, 30.0}) {
      // std::to_string writes six decimals, so a value of nu added to the list must be exact in
      // that form, or R and C++ would evaluate different densities.
      reval("nu <- " + std::to_string(nu));
      EXPECT_TRUE(same_value(pdfmvt1_(x, mu, P, nu), rnum("mvt(x, mu, P, nu)"), 1e-12));
      // One reference vector serves both matrix forms. Note that pdfmvt1a_ is given P itself,
      // unlike pdfmvn1a_ above, which is given a Cholesky factor.
      const arma::vec want = rvec("sapply(1:4, function(j) mvt(X[, j], M[, j], P, nu))");
      EXPECT_TRUE(same_values(pdfmvt1_(X, M, P, nu), want, 1e-12)) << "k " << k << " nu " << nu;
      EXPECT_TRUE(same_values(pdfmvt1a_(X, M, P, nu), want, 1e-12)) << "k " << k << " nu " << nu;
    }
  }
  // One dimension: the vector form, the four-double form (precision p) and
  // the univariate density with squared scale 1/p agree.
  for (double nu : {1.0, 6.0}) {
    // Here the quadratic form is 3 * (1.4 - 0.1)^2 = 5.07, which the univariate density reaches as
    // 1.3^2 divided by the squared scale 1/3.
    const double v = pdfmvt1_(arma::vec{1.4}, arma::vec{0.1}, arma::mat{3.0}, nu);
    EXPECT_NEAR(v, pdfmvt1_(1.4, 0.1, 3.0, nu), 1e-13);
    EXPECT_NEAR(v, pdft1_(1.4, 0.1, 1.0 / 3.0, nu), 1e-13);
  }
  EXPECT_EQ(pdfmvt1a_(arma::mat(2, 0), arma::mat(2, 0), arma::eye(2, 2), 3.0).n_elem, 0u);
}

TEST(MvPerDraw, EachDrawMatchesTheOnePointForm) {
  draw_case(3, 31);
  const arma::vec y = rvec("x"), mu = rvec("mu");
  const arma::mat P = rmat("P");
  // Draw g multiplies the precision by lam(g), so 0.05 gives a wide density and 2.7 a narrow one.
  // The degrees of freedom in nu are matched to lam by position.
  const arma::rowvec lam = {0.3, 1.0, 2.7, 0.05};
  const arma::vec nu = {1.0, 4.0, 12.5, 3.0};
  const arma::vec n2 = pdfmvn2_(y, mu, P, lam);
  const arma::vec t2 = pdfmvt2_(y, mu, P, lam, nu);
  const arma::vec n2s = pdfmvn2_(0.8, -0.3, 2.0, lam);
  const arma::vec t2s = pdfmvt2_(0.8, -0.3, 2.0, lam, nu);
  ASSERT_EQ(n2.n_elem, 4u);
  ASSERT_EQ(t2.n_elem, 4u);
  for (arma::uword g = 0; g < 4; ++g) {
    // The scaled precision is evaluated into a matrix and handed to the one-point form, which
    // factorises it afresh for each g; the per-draw result has to equal that within rounding.
    EXPECT_NEAR(n2(g), pdfmvn1_(y, mu, arma::mat(lam(g) * P)), 1e-12) << g;
    EXPECT_NEAR(t2(g), pdfmvt1_(y, mu, arma::mat(lam(g) * P), nu(g)), 1e-12) << g;
    // Scalar point: variance (squared scale) 1/(c lam_g).
    const double v = 1.0 / (2.0 * lam(g));
    EXPECT_NEAR(n2s(g), pdfnor1_(0.8, -0.3, v), 1e-13);
    EXPECT_NEAR(t2s(g), pdft1_(0.8, -0.3, v, nu(g)), 1e-12);
  }
  EXPECT_TRUE(same_values(
      n2s, rvec("dnorm(0.8, -0.3, sqrt(1 / (2 * c(0.3, 1, 2.7, 0.05))), log = TRUE)"), 1e-13));
  // R's dt is the density of a standardised variable, so the point becomes (0.8 + 0.3) / s = 1.1 /
  // s, and log(s) is subtracted for the change of variable.
  EXPECT_TRUE(same_values(
      t2s, rvec("s <- sqrt(1 / (2 * c(0.3, 1, 2.7, 0.05))); dt(1.1 / s, c(1, 4, 12.5, 3), log = TRUE) - log(s)"),
      1e-12));
  // No draws, and a zero scale factor.
  const arma::rowvec none;
  EXPECT_EQ(pdfmvn2_(y, mu, P, none).n_elem, 0u);
  EXPECT_EQ(pdfmvt2_(y, mu, P, none, arma::vec()).n_elem, 0u);
  EXPECT_EQ(pdfmvn2_(0.8, -0.3, 2.0, none).n_elem, 0u);
  EXPECT_EQ(pdfmvt2_(0.8, -0.3, 2.0, none, arma::vec()).n_elem, 0u);
  // A factor of 0 makes the precision zero, and the log of its determinant is minus infinity. The
  // result must be -Inf and not NaN, although the quadratic form is 0 there.
  const arma::rowvec with0 = {1.0, 0.0};
  EXPECT_EQ(pdfmvn2_(y, mu, P, with0)(1), -INFINITY);
  EXPECT_EQ(pdfmvt2_(y, mu, P, with0, arma::vec{3.0, 3.0})(1), -INFINITY);
}

TEST(MvWishart, WishartAndInverseWishartAgreeWithTheDirectFormula) {
  reval(R_REFERENCE);
  for (int k : {2, 3, 4}) {
    reval("set.seed(" + std::to_string(40 + k) + "); k <- " + std::to_string(k) +
          "; W <- pdmat(k); P <- pdmat(k) / 3");
    const arma::mat W = rmat("W"), P = rmat("P");
    // Both values exceed k - 1, below which the multivariate gamma term is not defined; k + 0.5
    // stays close to that limit.
    for (double nu : {k + 0.5, k + 6.0}) {
      reval("nu <- " + std::to_string(nu));
      // The same P plays two roles: the Wishart uses the trace of P W, so P acts as an inverse
      // scale, whereas the inverse Wishart uses the trace of P times the inverse of W.
      EXPECT_TRUE(same_value(pdfwish1_(W, P, nu), rnum("wish(W, P, nu)"), 1e-12)) << k << " " << nu;
      EXPECT_TRUE(same_value(pdfiwish1_(W, P, nu), rnum("iwish(W, P, nu)"), 1e-12)) << k << " " << nu;
    }
  }
  // One dimension: gamma with rate P/2 and inverse gamma with scale S/2.
  EXPECT_TRUE(same_value(pdfwish1_(arma::mat{1.7}, arma::mat{0.6}, 5.0),
                         rnum("dgamma(1.7, 2.5, rate = 0.3, log = TRUE)"), 1e-13));
  // If W has this density, 1/W is gamma with shape 5/2 and rate 0.6/2 = 0.3. The Jacobian 1/W^2
  // contributes the term -2 log(1.7).
  EXPECT_TRUE(same_value(pdfiwish1_(arma::mat{1.7}, arma::mat{0.6}, 5.0),
                         rnum("dgamma(1/1.7, 2.5, rate = 0.3, log = TRUE) - 2 * log(1.7)"), 1e-13));
}

TEST(MvDirichlet, AgreesWithTheDirectFormula) {
  reval(R_REFERENCE);
  // With unit parameters the density is constant at Gamma(3) = 2, so the expected value is log 2
  // whatever the point.
  EXPECT_NEAR(pdfdir_(arma::vec{0.2, 0.3, 0.5}, arma::vec{1, 1, 1}), 0.6931471805599453, 1e-15);
  EXPECT_TRUE(same_value(pdfdir_(arma::vec{0.1, 0.6, 0.05, 0.25}, arma::vec{0.5, 3, 1.2, 7}),
                         rnum("dirich(c(0.1, 0.6, 0.05, 0.25), c(0.5, 3, 1.2, 7))"), 1e-13));
  // A zero component with parameter 1 gives (1 - 1) * log(0) = 0 * -Inf, which is NaN; the test
  // pins that result.
  EXPECT_TRUE(std::isnan(pdfdir_(arma::vec{0.0, 0.5, 0.5}, arma::vec{1, 2, 2})));
}

TEST(MvFamilies, MatrixLibraryErrorsReachTheCaller) {
  const arma::vec v2 = {1, 2}, v3 = {1, 2, 3};
  const arma::mat I2 = arma::eye(2, 2), I3 = arma::eye(3, 3), P23(2, 3, arma::fill::ones);
  // Symmetric with eigenvalues 3 and -1, so what fails is the decomposition and not a check on
  // shape.
  const arma::mat notpd = {{1, 2}, {2, 1}};
  const arma::rowvec lam3 = {1, 2, 3};
  const std::string dims = ": incompatible matrix dimensions: ";
  struct Case { std::function<void()> call; std::string message; };
  // The lambdas hold references to the matrices above, which therefore have to outlive this table.
  // The operand order in a message shows which operation failed: "2x2 and 3x1" is a factor applied
  // to a difference.
  const std::vector<Case> logic = {
      {[&] { pdfmvn1_(v2, v2, P23); }, "chol(): given matrix must be square sized"},
      {[&] { pdfmvt1_(v2, v2, P23, 3.0); }, "chol(): given matrix must be square sized"},
      {[&] { pdfwish1_(I2, P23, 3.0); }, "chol(): given matrix must be square sized"},
      {[&] { pdfmvn1_(v3, v2, I3); }, "subtraction" + dims + "3x1 and 2x1"},
      {[&] { pdfmvt1a_(arma::mat(3, 2), arma::mat(2, 2), I3, 3.0); },
       "subtraction" + dims + "3x2 and 2x2"},
      {[&] { pdfmvn1_(v3, v3, I2); }, "matrix multiplication" + dims + "2x2 and 3x1"},
      {[&] { pdfmvt1_(v3, v3, I2, 3.0); }, "matrix multiplication" + dims + "2x2 and 3x1"},
      {[&] { pdfwish1_(I2, I3, 5.0); }, "matrix multiplication" + dims + "2x2 and 3x3"},
      {[&] { pdfiwish1_(I2, I3, 5.0); }, "matrix multiplication" + dims + "2x2 and 3x3"},
      {[&] { pdfdir_(v2, v3); }, "element-wise multiplication" + dims + "3x1 and 2x1"},
      {[&] { pdfmvt2_(v3, v3, I3, lam3, arma::vec{3, 3}); },
       "element-wise division" + dims + "3x1 and 2x1"},
      {[&] { pdfmvt2_(0.0, 0.0, 1.0, lam3, arma::vec{3, 3}); }, "Mat::operator(): index out of bounds"},
      {[&] { pdfwish1_(arma::mat{1.0}, arma::mat(), 3.0); }, "Mat::operator(): index out of bounds"},
      {[&] { pdfiwish1_(arma::mat{1.0}, arma::mat(), 3.0); }, "Mat::operator(): index out of bounds"},
  };
  // Each call runs twice, once to check the exception type and once to check its text.
  for (const Case& c : logic) {
    EXPECT_THROW(c.call(), std::logic_error) << c.message;
    EXPECT_THROW_MSG(c.call(), c.message);
  }
  // A failed decomposition is a runtime_error, while the size errors in the table are
  // logic_errors, so a caller can tell the two apart.
  EXPECT_THROW(pdfmvn1_(v2, v2, notpd), std::runtime_error);
  EXPECT_THROW_MSG(pdfmvn1_(v2, v2, notpd), "chol(): decomposition failed");
  EXPECT_THROW_MSG(pdfmvn2_(v2, v2, notpd, lam3), "chol(): decomposition failed");
  // Here the indefinite matrix is the point W, not the parameter, so the point has to be
  // factorised as well.
  EXPECT_THROW_MSG(pdfiwish1_(notpd, I2, 5.0), "chol(): decomposition failed");
}
