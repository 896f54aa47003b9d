/*
 * Tests the building blocks of a sampler for seemingly unrelated regressions: stacked designs,
 * coefficient and error-precision updates, likelihoods, and the latent weights and degrees of
 * freedom of the Student-t form. The fixture builds one data set in R and copies it to C++ once,
 * so references come from textbook formulas in R while the functions under test get the same
 * numbers. Data are stacked unit by unit, with m rows per unit, and the residual matrix holds one
 * unit per column. Random draws are checked by reseeding R and comparing both the result and the
 * next number of the stream. Error tests also pin what has already been written or drawn when a
 * call fails.
 */
#include "rtest.h"
#include "regression/sur.h"
#include "regression/gaussreg.h"
#include "regtest_util.h"

#include <cmath>
#include <string>
#include <vector>

using kvtest::reval;
using kvtest::rmat;
using kvtest::rnum;
using kvtest::rvec;
using regtest::expect_near_all;
using regtest::rlit;

namespace {

// Three equations on six units with 2, 1 and 2 regressors. The stacked design
// is built in R by placing each unit's regressors row by row, and every
// reference value below is computed in R from these objects.
class Sur : public ::testing::Test {
 protected:
  // Runs once before the first Sur test. Tests may reseed R's generator freely, but must not
  // overwrite the su_ objects created here, since later tests read them.
  static void SetUpTestSuite() {
    reval(R"(
      set.seed(21)
      su_n <- 6L; su_m <- 3L; su_k <- c(2L, 1L, 2L); su_K <- 5L
      su_Xr <- matrix(round(rnorm(su_n * su_K), 2), su_n, su_K)
      su_cs <- c(0, cumsum(su_k))
      su_X <- matrix(0, su_n * su_m, su_K)
      for (t in 1:su_n) for (j in 1:su_m) {
        cols <- (su_cs[j] + 1):su_cs[j + 1]
        su_X[(t - 1) * su_m + j, cols] <- su_Xr[t, cols]
      }
      su_beta <- c(1, -0.5, 2, 0.3, -1)
      su_Omega <- matrix(c(1, 0.3, 0.1, 0.3, 2, -0.4, 0.1, -0.4, 1.5), 3, 3)
      su_Ominv <- solve(su_Omega)
      su_E <- matrix(rnorm(su_n * su_m), su_n, su_m) %*% chol(su_Omega)
      su_y <- drop(su_X %*% su_beta) + as.vector(t(su_E))
      su_B0inv <- diag(c(0.5, 1, 2, 0.8, 1.2))
      su_B0inv[1, 2] <- su_B0inv[2, 1] <- 0.1
      su_b0 <- c(0.1, 0, -0.2, 0.3, 0)
      su_c <- drop(su_B0inv %*% su_b0)
      su_lam <- sqrt(rgamma(su_n, 2, 2))
      su_R0inv <- matrix(c(2, 0.2, 0, 0.2, 1, 0.1, 0, 0.1, 3), 3, 3)
      # Unit t's residuals are column t.
      su_res <- matrix(su_y - drop(su_X %*% su_beta), su_m)
      # Posterior of beta with unit weights w: the block-diagonal precision
      # kron(diag(w), Ominv) of the stacked errors.
      su_upd <- function(w) {
        Wt <- kronecker(diag(w, su_n), su_Ominv)
        B1inv <- su_B0inv + t(su_X) %*% Wt %*% su_X
        list(B1inv = B1inv,
             b1 = drop(solve(B1inv, su_c + t(su_X) %*% Wt %*% su_y)))
      }
      su_ldmvn <- function(x, mu, P) {
        d <- x - mu
        -length(x) / 2 * log(2 * pi) +
          0.5 * as.numeric(determinant(P)$modulus) - 0.5 * drop(t(d) %*% P %*% d)
      }
      su_ldmvt <- function(x, P, nu) {
        k <- length(x); q <- drop(t(x) %*% P %*% x)
        lgamma((nu + k) / 2) - lgamma(nu / 2) - k / 2 * log(pi * nu) +
          0.5 * as.numeric(determinant(P)$modulus) - (nu + k) / 2 * log(1 + q / nu)
      }
      su_vech <- function(S) S[upper.tri(S, diag = TRUE)]
    )");
    // The initialisers follow the field order of Data, where several neighbours share a type, so
    // the two lists must change together. The counts arrive from R as doubles and are converted to
    // integers.
    d_ = new Data{rmat("su_Xr"), arma::conv_to<arma::ivec>::from(rvec("su_k")),
                  rmat("su_X"), rvec("su_y"), rvec("su_beta"), rmat("su_Omega"),
                  rmat("su_Ominv"), rmat("su_B0inv"), rvec("su_c"),
                  rvec("su_lam"), rmat("su_R0inv")};
  }
  static void TearDownTestSuite() { delete d_; }

  struct Data {
    arma::mat Xr;
    arma::ivec k;
    arma::mat X;
    arma::vec y, beta;
    arma::mat Omega, Ominv, B0inv;
    arma::vec c, lam;
    arma::mat R0inv;
  };
  // Static because GoogleTest makes a new fixture object for each test, while this data is loaded
  // once for the suite. Tests treat it as read-only, so their order does not matter.
  static Data* d_;
};
Sur::Data* Sur::d_ = nullptr;

// A member missing from these two tables is not checked by the record test, which reaches qorsure
// only through them.
double qorsure::*const kScalars[] = {
    &qorsure::loglik, &qorsure::priorbeta, &qorsure::priorominv,
    &qorsure::pdfbeta, &qorsure::pdfominv, &qorsure::dbl13, &qorsure::dbl14,
    &qorsure::dbl15, &qorsure::dbl16, &qorsure::logmarg, &qorsure::nse};
arma::mat qorsure::*const kMatrices[] = {
    &qorsure::betam, &qorsure::omegam, &qorsure::mat3, &qorsure::mat4,
    &qorsure::mat5, &qorsure::mat6, &qorsure::R0};

}  // namespace

// ---------------------------------------------------------------------------
// The record

TEST(Qorsure, DefaultIsEmptyWithZeroScalarsAndCopiesEveryMember) {
  const qorsure fresh;
  for (arma::mat qorsure::*m : kMatrices) EXPECT_EQ((fresh.*m).n_elem, 0u);
  for (double qorsure::*s : kScalars) EXPECT_EQ(fresh.*s, 0.0);

  qorsure src;
  // The seven matrices are filled with 1.5 to 7.5 and the eleven scalars get 9.5 to 19.5, so no
  // two members share a value and a mixed-up copy would show.
  double v = 1.5;
  for (arma::mat qorsure::*m : kMatrices) {
    src.*m = arma::mat(2, 3, arma::fill::value(v));
    v += 1.0;
  }
  for (double qorsure::*s : kScalars) src.*s = (v += 1.0);

  qorsure dst;
  // The target starts with another matrix size and a non-zero scalar, so the assignment has to
  // replace old contents, not just fill an empty record.
  dst.betam = arma::mat(5, 5, arma::fill::ones);
  dst.nse = -4.0;
  dst = src;
  const qorsure copy(src);
  for (arma::mat qorsure::*m : kMatrices) {
    expect_near_all(dst.*m, src.*m, 0.0, "assigned matrix");
    expect_near_all(copy.*m, src.*m, 0.0, "copied matrix");
  }
  for (double qorsure::*s : kScalars) {
    EXPECT_EQ(dst.*s, src.*s);
    EXPECT_EQ(copy.*s, src.*s);
  }
}

// ---------------------------------------------------------------------------
// Designs

TEST_F(Sur, StackedDesignPlacesEachEquationInItsOwnColumns) {
  const arma::mat X = {{1, 2, 3}, {4, 5, 6}};
  // With counts 1 and 2, the first equation owns column 0 and the second owns columns 1 and 2.
  // Unit 0, with regressors 1, 2, 3, becomes the rows (1, 0, 0) and (0, 2, 3), and unit 1 follows
  // below.
  const arma::mat want = {{1, 0, 0}, {0, 2, 3}, {4, 0, 0}, {0, 5, 6}};
  expect_near_all(suremat_(X, arma::ivec{1, 2}), want, 0.0, "worked example");
  // One equation: the design itself.
  expect_near_all(suremat_(X, arma::ivec{3}), X, 0.0, "one equation");
  // Three equations on six units, against the layout built in R.
  expect_near_all(suremat_(d_->Xr, d_->k), d_->X, 0.0, "R layout");
}

TEST_F(Sur, StackedDesignErrors) {
  const arma::mat X = {{1, 2, 3}, {4, 5, 6}};
  EXPECT_THROW_MSG(suremat_(X, arma::ivec{0, 2}), "subtraction");
  // These counts add up to the three columns of X, so it is the zero in the middle that is
  // refused, not the total.
  EXPECT_THROW_MSG(suremat_(X, arma::ivec{1, 0, 2}), "subtraction");
  // A negative count is refused before the design is allocated.
  EXPECT_THROW_MSG(suremat_(X, arma::ivec{2, -1}), "must not be negative");
  // Counts of 2 and 2 ask for four columns where X has three.
  EXPECT_THROW_MSG(suremat_(X, arma::ivec{2, 2}), "Mat::elem(): index out of bounds");
}

TEST(MultbpWsure, OneRowPerFullBlock) {
  reval("set.seed(2); mw_W <- matrix(rnorm(21), 7, 3); mw_b <- c(0.5, -2)");
  const arma::mat W = rmat("mw_W");
  const arma::rowvec b = rvec("mw_b").t();
  // Seven rows make three blocks of two; the last row is ignored.
  expect_near_all(multbpWsure_(b, W),
                  rmat("rbind(mw_b %*% mw_W[1:2, ], mw_b %*% mw_W[3:4, ], "
                       "mw_b %*% mw_W[5:6, ])"),
                  1e-14, "blocks");
  // Two rows cannot fill a block of three, so the result has no rows but keeps the three columns
  // of W.
  const arma::mat M = multbpWsure_(arma::rowvec{1.0, 2.0, 3.0}, W.rows(0, 1));
  EXPECT_EQ(M.n_rows, 0u);
  EXPECT_EQ(M.n_cols, 3u);
  // Without a column in b there is no block size.
  EXPECT_THROW_MSG(multbpWsure_(arma::rowvec(), W), "at least one column");
}

// ---------------------------------------------------------------------------
// Coefficients

TEST_F(Sur, CoefficientUpdatesMatchTheKroneckerForm) {
  const Data& d = *d_;
  arma::vec b1;
  arma::mat B1;
  // Returns the posterior precision and writes the mean to b1 and the covariance to B1. The R
  // reference builds the full 18 x 18 block-diagonal weight matrix instead of summing over units.
  const arma::mat B1inv = betasureupdate_(d.y, 6, d.X, 5, d.Ominv, 3, d.c, d.B0inv, b1, B1);
  expect_near_all(B1inv, rmat("su_upd(rep(1, su_n))$B1inv"), 1e-12, "B1inv");
  expect_near_all(b1, rvec("su_upd(rep(1, su_n))$b1"), 1e-12, "b1");
  expect_near_all(B1, rmat("solve(su_upd(rep(1, su_n))$B1inv)"), 1e-12, "B1");

  // Weighted by lambda_t = lam_t^2.
  arma::vec tb1;
  arma::mat tB1;
  const arma::mat tB1inv =
      betasuretupdate_(d.y, 6, d.X, 5, d.Ominv, 3, d.lam, d.c, d.B0inv, tb1, tB1);
  // lam holds square roots of the weights, so the reference squares it before building the
  // precision.
  expect_near_all(tB1inv, rmat("su_upd(su_lam^2)$B1inv"), 1e-12, "weighted B1inv");
  expect_near_all(tb1, rvec("su_upd(su_lam^2)$b1"), 1e-12, "weighted b1");

  // Unit weights reproduce the unweighted update exactly.
  const arma::mat oB1inv = betasuretupdate_(d.y, 6, d.X, 5, d.Ominv, 3,
                                            arma::vec(6, arma::fill::ones), d.c,
                                            d.B0inv, tb1, tB1);
  // Multiplying by a weight of 1 changes no bits, which is why zero tolerance is justified here.
  EXPECT_EQ(arma::abs(oB1inv - B1inv).max(), 0.0);
  EXPECT_EQ(arma::abs(tb1 - b1).max(), 0.0);
  EXPECT_EQ(arma::abs(tB1 - B1).max(), 0.0);

  // Only the first n units enter.
  betasureupdate_(d.y, 4, d.X, 5, d.Ominv, 3, d.c, d.B0inv, b1, B1);
  // Four units of three equations are the first 12 stacked rows. local() keeps X and W out of R's
  // global workspace.
  expect_near_all(b1, rvec(R"(local({
      X <- su_X[1:12, ]; W <- kronecker(diag(4), su_Ominv)
      solve(su_B0inv + t(X) %*% W %*% X, su_c + t(X) %*% W %*% su_y[1:12]) }))"),
                  1e-12, "first four units");
}

TEST_F(Sur, OneEquationIsTheGaussianUpdate) {
  reval(R"(set.seed(5); s1_X <- cbind(1, rnorm(8)); s1_y <- rnorm(8)
           s1_lam <- c(1, 0.5, 2, 1.5, 0.7, 1, 1.2, 0.9))");
  const arma::mat X = rmat("s1_X");
  const arma::vec y = rvec("s1_y");
  const arma::mat B0inv = {{1.0, 0.2}, {0.2, 2.0}};
  const arma::vec c = {0.3, -0.1};
  const arma::mat Ominv(1, 1, arma::fill::value(2.5));
  arma::vec b1, gb1;
  arma::mat B1, gB1;
  // n is not read with one equation.
  const arma::mat B1inv = betasureupdate_(y, 0, X, 2, Ominv, 1, c, B0inv, b1, B1);
  // The Gaussian function takes a variance where the other takes a precision, so 2.5 is passed as
  // 1 / 2.5. The equality is exact, so the one-equation case has to do the same arithmetic in the
  // same order as betaregupdate_.
  const arma::mat gB1inv = betaregupdate_(y, 8, X, 2, 1.0 / 2.5, c, B0inv, gb1, gB1);
  EXPECT_EQ(arma::abs(B1inv - gB1inv).max(), 0.0);
  EXPECT_EQ(arma::abs(b1 - gb1).max(), 0.0);
  EXPECT_EQ(arma::abs(B1 - gB1).max(), 0.0);

  // The weighted form with one equation weights each observation.
  betasuretupdate_(y, 8, X, 2, Ominv, 1, rvec("s1_lam"), c, B0inv, b1, B1);
  // The second observation has lam 0.5, so its precision is 2.5 * 0.25 = 0.625.
  reval("s1_W <- diag(2.5 * s1_lam^2); s1_P <- matrix(c(1, 0.2, 0.2, 2), 2) + "
        "t(s1_X) %*% s1_W %*% s1_X");
  expect_near_all(b1, rvec("solve(s1_P, c(0.3, -0.1) + t(s1_X) %*% s1_W %*% s1_y)"),
                  1e-12, "weighted one equation");
}

TEST_F(Sur, CoefficientUpdateErrors) {
  const Data& d = *d_;
  arma::vec b1;
  arma::mat B1;
  // Holds 21 entries, enough for seven units, while X still has 18 rows. Asking for seven units
  // therefore fails on y with the original vector and on X with this one.
  const arma::vec ylong = arma::join_cols(d.y, arma::vec{1.0, 2.0, 3.0});
  EXPECT_THROW_MSG(betasureupdate_(d.y, 7, d.X, 5, d.Ominv, 3, d.c, d.B0inv, b1, B1),
                   "Col::rows(): indices out of bounds or incorrectly used");
  EXPECT_THROW_MSG(betasureupdate_(ylong, 7, d.X, 5, d.Ominv, 3, d.c, d.B0inv, b1, B1),
                   "Mat::rows(): indices out of bounds or incorrectly used");
  EXPECT_THROW_MSG(betasureupdate_(d.y, 6, d.X, 5, d.Ominv, 3, d.c,
                                   arma::mat(4, 4, arma::fill::eye), b1, B1),
                   "addition");
  EXPECT_THROW_MSG(betasureupdate_(d.y, 6, d.X, 5, d.Ominv, 3, arma::mat(4, 1), d.B0inv,
                                   b1, B1),
                   "addition");
  // A negative definite error precision turns the data term into -10 X'X, which outweighs B0inv in
  // this data and makes the posterior precision impossible to invert.
  EXPECT_THROW_MSG(betasureupdate_(d.y, 6, d.X, 5, arma::mat(-10.0 * arma::eye(3, 3)), 3,
                                   d.c, d.B0inv, b1, B1),
                   "inv_sympd(): matrix is singular or not positive definite");
  // No equation per unit: the first unit's rows form no valid span.
  EXPECT_THROW_MSG(betasureupdate_(d.y, 6, d.X, 5, d.Ominv, 0, d.c, d.B0inv, b1, B1),
                   "Col::rows()");
  EXPECT_THROW_MSG(betasureupdate_(d.y, 6, d.X, -5, d.Ominv, 3, d.c, d.B0inv, b1, B1),
                   "must not be negative");
  // Five weights for six units: the read for the last unit is out of bounds.
  EXPECT_THROW_MSG(betasuretupdate_(d.y, 6, d.X, 5, d.Ominv, 3, d.lam.head(5), d.c,
                                    d.B0inv, b1, B1),
                   "Mat::operator(): index out of bounds");
  EXPECT_THROW_MSG(betasuretupdate_(d.y, 6, d.X, -1, d.Ominv, 3, d.lam, d.c, d.B0inv,
                                    b1, B1),
                   "must not be negative");
}

TEST_F(Sur, CoefficientDrawFollowsRsStream) {
  const Data& d = *d_;
  const arma::vec bstar = {0.9, -0.4, 1.8, 0.2, -0.8};
  // The reference draw is b1 + L z, with L the lower Cholesky factor of the posterior covariance.
  // su_next is the uniform that follows the five normals.
  reval("su_bstar <- " + rlit(bstar) + R"(
    su_p <- su_upd(rep(1, su_n))
    set.seed(31); su_z <- rnorm(5)
    su_draw <- su_p$b1 + drop(t(chol(solve(su_p$B1inv))) %*% su_z)
    su_next <- runif(1))");
  // Only flag 1 asks for the log ordinate at bstar; with 0 and 2 logpdf must come back as exactly
  // 0, replacing the -99 set below.
  for (int flag : {1, 0, 2}) {
    arma::vec b1;
    arma::mat B1, B1inv;
    double logpdf = -99.0;
    // Reseeded on each pass so that all three flags see the same normals and can share one
    // reference draw.
    reval("set.seed(31)");
    const arma::vec beta = betasuregen_(d.y, 6, d.X, 5, d.Ominv, 3, d.c, d.B0inv, bstar,
                                        flag, b1, B1, B1inv, logpdf);
    // Exactly k normals were taken.
    EXPECT_EQ(rnum("runif(1)"), rnum("su_next")) << flag;
    expect_near_all(beta, rvec("su_draw"), 1e-10, "draw");
    expect_near_all(B1inv, rmat("su_p$B1inv"), 1e-12, "B1inv");
    expect_near_all(b1, rvec("su_p$b1"), 1e-12, "b1");
    if (flag == 1)
      EXPECT_NEAR(logpdf, rnum("su_ldmvn(su_bstar, su_p$b1, su_p$B1inv)"), 1e-10);
    else
      EXPECT_EQ(logpdf, 0.0);
  }
  // A wrong k: with several equations the accumulators (k x k) refuse the
  // first unit's cross-products; with one equation the draw fails after its
  // k normals.
  arma::vec b1;
  arma::mat B1, B1inv;
  double logpdf = 0.0;
  EXPECT_THROW_MSG(betasuregen_(d.y, 6, d.X, 4, d.Ominv, 3, d.c, d.B0inv, bstar, 1, b1,
                                B1, B1inv, logpdf),
                   "addition");
  reval("set.seed(32)");
  EXPECT_THROW_MSG(betasuregen_(d.y, 18, d.X, 4, arma::mat(1, 1, arma::fill::value(0.5)),
                                1, d.c, d.B0inv, bstar, 1, b1, B1, B1inv, logpdf),
                   "matrix multiplication");
  // Read into a variable first, because the reference on the next line reseeds the generator. It
  // shows that the failed call had already taken its four normals.
  const double after = rnum("runif(1)");
  EXPECT_EQ(after, rnum("set.seed(32); rnorm(4); runif(1)"));
}

// ---------------------------------------------------------------------------
// Error precision

TEST_F(Sur, PrecisionUpdatesUseTheResidualCrossProduct) {
  const Data& d = *d_;
  struct Case {
    int n;
    double nu0;
    bool weighted;
  };
  // The cases with n = 0 and n = 3 differ from the six units in the data on purpose of the check
  // below: nu1 becomes 0 + 4 = 4 or 3 + 0.5 = 3.5, while S stays the same.
  const std::vector<Case> cases = {{6, 4.0, false}, {0, 4.0, false}, {3, 0.5, false},
                                   {6, 4.0, true},  {0, 7.0, true}};
  for (const Case& cs : cases) {
    double nu1 = -1.0;
    arma::vec vechS;
    const arma::mat R1 =
        cs.weighted
            ? ominvsuretupdate_(d.y, cs.n, d.X, 5, d.beta, 3, d.lam, cs.nu0, d.R0inv, nu1,
                                vechS)
            : ominvsureupdate_(d.y, cs.n, d.X, 5, d.beta, 3, cs.nu0, d.R0inv, nu1, vechS);
    // Every unit enters S whatever n says; n only moves the degrees of freedom.
    const std::string S = cs.weighted ? "(su_res %*% diag(su_lam^2) %*% t(su_res))"
                                      : "(su_res %*% t(su_res))";
    EXPECT_DOUBLE_EQ(nu1, cs.n + cs.nu0);
    // su_vech reads the upper triangle column by column: (1,1), (1,2), (2,2), (1,3), (2,3), (3,3).
    // S carries its own parentheses, so pasting it after the name forms a function call.
    expect_near_all(vechS, rvec("su_vech" + S), 1e-12, "vechS");
    expect_near_all(R1, rmat("solve(su_R0inv + " + S + ")"), 1e-12, "R1");
  }
  // Unit weights give the unweighted result exactly.
  double nu1a, nu1b;
  arma::vec va, vb;
  const arma::mat Ra = ominvsureupdate_(d.y, 6, d.X, 5, d.beta, 3, 2.0, d.R0inv, nu1a, va);
  const arma::mat Rb = ominvsuretupdate_(d.y, 6, d.X, 5, d.beta, 3,
                                         arma::vec(6, arma::fill::ones), 2.0, d.R0inv,
                                         nu1b, vb);
  // As with the coefficients, unit weights leave the arithmetic unchanged, so the two results must
  // be identical and not just close.
  EXPECT_EQ(arma::abs(Ra - Rb).max(), 0.0);
  EXPECT_EQ(arma::abs(va - vb).max(), 0.0);
  EXPECT_EQ(nu1a, nu1b);

  // One equation: S = e'e (weighted: sum lambda_t e_t^2).
  const arma::vec e = {1.0, -2.0, 0.5};
  // An identity design with zero coefficients makes the residuals equal to e.
  const arma::mat I3 = arma::eye(3, 3);
  double nu1;
  arma::vec v;
  const arma::mat R1 = ominvsureupdate_(e, 3, I3, 3, arma::vec(3, arma::fill::zeros), 1,
                                        1.0, arma::mat(1, 1, arma::fill::value(0.75)), nu1, v);
  // 1 + 4 + 0.25 = 5.25; adding the prior 0.75 gives 6, whose inverse is R1, and nu1 = 3 + 1 = 4.
  EXPECT_DOUBLE_EQ(v(0), 5.25);
  EXPECT_DOUBLE_EQ(R1(0, 0), 1.0 / 6.0);
  EXPECT_DOUBLE_EQ(nu1, 4.0);
  ominvsuretupdate_(e, 3, I3, 3, arma::vec(3, arma::fill::zeros), 1,
                    arma::vec{2.0, 1.0, 0.0}, 1.0, arma::mat(1, 1, arma::fill::value(0.75)), nu1, v);
  // The weights are the squares 4, 1 and 0, so S = 4 * 1 + 1 * 4 + 0 * 0.25 = 8.
  EXPECT_DOUBLE_EQ(v(0), 8.0);
}

TEST_F(Sur, PrecisionUpdateErrors) {
  const Data& d = *d_;
  double nu1 = 0.0;
  arma::vec v;
  EXPECT_THROW_MSG(ominvsuretupdate_(d.y, 6, d.X, 5, d.beta, 3, d.lam.head(5), 1.0,
                                     d.R0inv, nu1, v),
                   "element-wise multiplication");
  // Seventeen outcomes against the 18 rows of the fitted values.
  EXPECT_THROW_MSG(ominvsureupdate_(d.y.head(17), 6, d.X, 5, d.beta, 3, 1.0, d.R0inv,
                                    nu1, v),
                   "subtraction");
  EXPECT_THROW_MSG(ominvsureupdate_(d.y, 6, d.X, 5, d.beta, 3, 1.0,
                                    arma::mat(-1e6 * arma::eye(3, 3)), nu1, v),
                   "inv_sympd(): matrix is singular or not positive definite");
  // vechS and nu1 are written before the failing inverse.
  EXPECT_DOUBLE_EQ(nu1, 7.0);
  // A symmetric 3 x 3 matrix has 3 * 4 / 2 = 6 distinct entries; nu1 above is 6 + 1 = 7.
  EXPECT_EQ(v.n_elem, 6u);
}

// ---------------------------------------------------------------------------
// Log-likelihoods

TEST_F(Sur, LikelihoodsEqualRsDensities) {
  const Data& d = *d_;
  // liksure_ takes the error covariance, whereas liksuret_ below takes its inverse; both are 3 x
  // 3, so a mix-up would not raise a size error. Columns of su_res are units, hence apply over
  // margin 2.
  EXPECT_NEAR(liksure_(d.y, 6, 3, d.X, d.beta, d.Omega),
              rnum("sum(apply(su_res, 2, su_ldmvn, mu = rep(0, 3), P = su_Ominv))"), 1e-10);
  // n sets the constant terms; the quadratic form takes every unit.
  EXPECT_NEAR(liksure_(d.y, 4, 3, d.X, d.beta, d.Omega),
              rnum("-6 * log(2 * pi) - 2 * as.numeric(determinant(su_Omega)$modulus) - "
                   "0.5 * sum(su_res * (su_Ominv %*% su_res))"),
              1e-10);
  // The identity has log determinant 0, so what remains is the constant -(6 * 3 / 2) log(2 pi) and
  // half the sum of squared residuals.
  EXPECT_NEAR(liksure_(d.y, 6, 3, d.X, d.beta, arma::eye(3, 3)),
              rnum("-9 * log(2 * pi) - 0.5 * sum(su_res^2)"), 1e-10);

  for (double nu : {3.0, 7.5}) {
    const std::string r = "sum(apply(su_res, 2, su_ldmvt, P = su_Ominv, nu = " +
                           regtest::num(nu) + "))";
    EXPECT_NEAR(liksuret_(d.y, 6, 3, d.X, d.beta, d.Ominv, nu), rnum(r), 1e-10);
  }
  // Here n limits the units that are summed, unlike in liksure_, where it moves only the constant
  // terms.
  EXPECT_NEAR(liksuret_(d.y, 2, 3, d.X, d.beta, d.Ominv, 4.0),
              rnum("sum(apply(su_res[, 1:2], 2, su_ldmvt, P = su_Ominv, nu = 4))"), 1e-10);
  // One equation: univariate Student-t with precision p.
  const arma::vec e = {0.4, -1.3, 2.2, 0.1};
  // With precision 2, sqrt(2) * e is standard Student-t with 5 degrees of freedom. The change of
  // variable adds 0.5 * log(2) for each of the four observations, since R recycles that term
  // inside the sum.
  EXPECT_NEAR(liksuret_(e, 4, 1, arma::eye(4, 4), arma::vec(4, arma::fill::zeros),
                        arma::mat(1, 1, arma::fill::value(2.0)), 5.0),
              rnum("sum(log(dt(c(0.4, -1.3, 2.2, 0.1) * sqrt(2), 5)) + 0.5 * log(2))"),
              1e-12);
}

TEST_F(Sur, LikelihoodErrors) {
  const Data& d = *d_;
  // A seventh unit would need a seventh residual column, and the data provide six.
  EXPECT_THROW_MSG(liksuret_(d.y, 7, 3, d.X, d.beta, d.Ominv, 4.0),
                   "Mat::col(): index out of bounds");
  EXPECT_THROW_MSG(liksure_(d.y, 6, 3, d.X, d.beta, arma::mat(-arma::eye(3, 3))),
                   "inv_sympd(): matrix is singular or not positive definite");
  EXPECT_THROW_MSG(liksure_(d.y.head(10), 6, 3, d.X, d.beta, d.Omega), "subtraction");
}

// ---------------------------------------------------------------------------
// Student-t latent pieces

TEST_F(Sur, LatentWeightsFollowRsChiSquareStream) {
  const Data& d = *d_;
  // lamsuregen_ takes the fitted values directly, not a design and coefficients.
  const arma::vec mu = d.X * d.beta;
  for (double nu : {4.0, 11.5}) {
    const std::string nus = regtest::num(nu);
    // One chi-square per unit with m + nu = 3 + nu degrees of freedom, drawn in unit order.
    reval("set.seed(41); su_g <- rchisq(6, 3 + " + nus + "); su_after <- runif(1)");
    reval("set.seed(41)");
    const arma::vec lam = lamsuregen_(d.y, 6, 3, mu, d.Ominv, nu);
    EXPECT_EQ(rnum("runif(1)"), rnum("su_after"));
    // For unit t with quadratic form q_t the result is sqrt(g_t / (q_t + nu)). It is on the
    // square-root scale that the weighted updates expect, as they square their weights.
    expect_near_all(lam,
                    rvec("sqrt(su_g / (colSums(su_res * (su_Ominv %*% su_res)) + " + nus +
                         "))"),
                    1e-12, "weights");
  }
  // A wrong unit count fails before any draw.
  reval("set.seed(42)");
  EXPECT_THROW_MSG(lamsuregen_(d.y, 5, 3, mu, d.Ominv, 4.0), "addition");
  // Equal to the first uniform after the seed, so the failed call drew nothing. It is stored first
  // because the comparison reseeds.
  const double after = rnum("runif(1)");
  EXPECT_EQ(after, rnum("set.seed(42); runif(1)"));
  EXPECT_THROW_MSG(lamsuregen_(d.y, -1, 3, mu, d.Ominv, 4.0), "must not be negative");
}

TEST_F(Sur, DegreesOfFreedomDrawOnAGrid) {
  const Data& d = *d_;
  const arma::vec grid = {3.0, 5.0, 10.0, 30.0};
  const arma::vec prior = {0.1, 0.4, 0.3, 0.2};
  // Subtracting the largest log-likelihood before exp keeps the values from all underflowing to 0;
  // the common factor cancels when the posterior is normalised.
  reval(R"(
    su_grid <- c(3, 5, 10, 30); su_prior <- c(0.1, 0.4, 0.3, 0.2)
    su_ll <- sapply(su_grid, function(nu) sum(apply(su_res, 2, su_ldmvt, P = su_Ominv, nu = nu)))
    su_post <- su_prior * exp(su_ll - max(su_ll)); su_post <- su_post / sum(su_post))");
  const arma::vec want_post = rvec("su_post");
  // The posterior does not depend on the seed, so want_post is computed once; the seeds vary only
  // which grid point the uniform selects.
  for (int seed = 1; seed <= 12; ++seed) {
    const std::string s = std::to_string(seed);
    reval("set.seed(" + s + ")");
    arma::vec post;
    const double nu = nusuregen_(d.y, 6, 3, d.X, d.beta, d.Ominv, grid, prior, post);
    // Must be read before the reference below reseeds the generator; it is the second uniform of
    // the stream if the call took one.
    const double after = rnum("runif(1)");
    expect_near_all(post, want_post, 1e-12, "post");
    // Inversion: the draw is the first grid point whose cumulative probability exceeds the
    // uniform.
    EXPECT_EQ(nu, rnum("set.seed(" + s + "); su_grid[which(runif(1) < cumsum(su_post))[1]]"))
        << seed;
    // One uniform was taken.
    EXPECT_EQ(after, rnum("set.seed(" + s + "); runif(2)[2]"));
  }
  arma::vec post;
  // The single prior weight is 0.3, not 1, so the expected posterior of 1 also shows that the
  // weights are normalised.
  EXPECT_EQ(nusuregen_(d.y, 6, 3, d.X, d.beta, d.Ominv, arma::vec{8.0}, arma::vec{0.3},
                       post),
            8.0);
  expect_near_all(post, arma::vec{1.0}, 0.0, "one point");
  EXPECT_THROW_MSG(nusuregen_(d.y, 6, 3, d.X, d.beta, d.Ominv, grid, prior.head(3), post),
                   "element-wise multiplication");
  // No prior weight anywhere: no distribution to draw from (the inversion would
  // otherwise return 0, which is not on the grid).
  EXPECT_THROW_MSG(nusuregen_(d.y, 6, 3, d.X, d.beta, d.Ominv, grid,
                              arma::vec(4, arma::fill::zeros), post),
                   "no positive finite sum");
  // post has been resized to the grid before the exception; its size is checked here, not its
  // values.
  EXPECT_EQ(post.n_elem, 4u);
}
