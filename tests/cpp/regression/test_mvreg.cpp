/*
 * Checks the conjugate posterior updates for multivariate regression against reference values that
 * R computes from the same numbers. The suite set-up runs one R script, and its mv_ variables stay
 * in the R session, so each reference is an R expression passed as a string while the C++ call
 * gets copies read into Data. Each update returns a qorupdate holding the posterior precision
 * B1inv and mean b1. Small worked examples, a singular system and a table of mismatched arguments
 * cover what the random data cannot.
 */
#include "rtest.h"
#include "regression/mvreg.h"
#include "regtest_util.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using kvtest::reval;
using kvtest::rmat;
using kvtest::rnum;
using kvtest::rvec;
using regtest::expect_near_all;

namespace {

arma::mat m1(double v) { return arma::mat(1, 1, arma::fill::value(v)); }

// A two-equation regression with three regressors; the sufficient statistics
// and every reference posterior are computed in R.
class MvReg : public ::testing::Test {
 protected:
  // Coefficients are stacked equation by equation, since as.vector runs down the columns of X'Y:
  // three regressors times two equations give length 6. mv_D is then the data precision and mv_rd
  // the data part of the right-hand side. mv_c is already the prior precision times the prior mean
  // mv_b0; the full-prior update takes mv_c, while the diagonal and Kronecker ones take mv_b0
  // itself. A changed seed or draw order changes all the data, but the references follow because
  // they use the same variables.
  static void SetUpTestSuite() {
    reval(R"(
      set.seed(17)
      mv_X <- cbind(1, rnorm(12), runif(12))
      mv_Y <- mv_X %*% matrix(c(1, -1, 0.5, 0.2, 2, -0.3), 3, 2) +
              matrix(rnorm(24), 12, 2)
      mv_XtX <- crossprod(mv_X)
      mv_XtY <- as.vector(crossprod(mv_X, mv_Y))
      mv_Sinv <- solve(matrix(c(1, 0.4, 0.4, 2), 2, 2))
      mv_A <- matrix(rnorm(36), 6, 6)
      mv_B0inv <- crossprod(mv_A) / 6 + diag(6)
      mv_b0 <- c(0.5, 0, -0.5, 1, 0.2, 0)
      mv_c <- drop(mv_B0inv %*% mv_b0)
      mv_d <- c(1, 2, 0.5, 3, 1.5, 0.25)
      mv_A0inv <- matrix(c(2, 0.3, 0, 0.3, 1, 0.2, 0, 0.2, 0.5), 3, 3)
      mv_S0inv <- matrix(c(0.8, -0.1, -0.1, 0.6), 2, 2)
      mv_D <- kronecker(mv_Sinv, mv_XtX)
      mv_rd <- drop(kronecker(mv_Sinv, diag(3)) %*% mv_XtY)
    )");
    // Members are filled by position, so this list must keep the order of the declarations in
    // Data. Several neighbours share a type, and swapping them would still compile.
    d_ = new Data{rvec("mv_XtY"), rmat("mv_XtX"), rmat("mv_Sinv"), rmat("mv_B0inv"),
                  rvec("mv_b0"),  rvec("mv_c"),   rvec("mv_d"),    rmat("mv_A0inv"),
                  rmat("mv_S0inv")};
  }
  static void TearDownTestSuite() { delete d_; }
  struct Data {
    arma::vec XtY;
    arma::mat XtX, Sinv, B0inv;
    arma::vec b0, c, d;
    arma::mat A0inv, S0inv;
  };
  static Data* d_;
};
MvReg::Data* MvReg::d_ = nullptr;

// B1inv and rhs are R source text, pasted into a solve() call, so they may name anything the
// set-up script defined. The mean goes through a linear solve on both sides and gets a looser
// tolerance than the precision, which is only sums and products.
void expect_update(const qorupdate& u, const std::string& B1inv, const std::string& rhs,
                   const std::string& what) {
  expect_near_all(u.B1inv, rmat(B1inv), 1e-12, what + " B1inv");
  expect_near_all(u.b1, rvec("solve(" + B1inv + ", " + rhs + ")"), 1e-10, what + " b1");
  EXPECT_EQ(u.vec3.n_elem, 0u) << what;
}

}  // namespace

TEST(Qorupdate, DefaultIsEmptyAndCopiesEveryMember) {
  const qorupdate fresh;
  EXPECT_EQ(fresh.B1inv.n_elem, 0u);
  EXPECT_EQ(fresh.b1.n_elem, 0u);
  EXPECT_EQ(fresh.vec3.n_elem, 0u);
  // An empty column vector still has one column, which tells it apart from an empty 0 x 0 matrix.
  EXPECT_EQ(fresh.vec3.n_cols, 1u);

  qorupdate src;
  src.B1inv = arma::mat(2, 2, arma::fill::value(3.0));
  src.b1 = arma::vec{1.0, 2.0};
  src.vec3 = arma::vec{9.0};
  qorupdate dst;
  // The target starts with five elements, so the assignment has to shrink it to two and not just
  // overwrite the leading ones.
  dst.b1 = arma::vec(5, arma::fill::ones);
  dst = src;
  const qorupdate copy(src);
  // The cast gives both pointers the same type; without it the element type of the braced list
  // could not be deduced.
  for (const qorupdate* r : {static_cast<const qorupdate*>(&dst), &copy}) {
    expect_near_all(r->B1inv, src.B1inv, 0.0, "B1inv");
    expect_near_all(r->b1, src.b1, 0.0, "b1");
    expect_near_all(r->vec3, src.vec3, 0.0, "vec3");
  }
}

TEST(MvRegScalar, WorkedExamples) {
  // Precision is 1 + 0.5 * 4 = 3 and the right-hand side is 1 + 0.5 * 2 = 2, so the mean is 2/3.
  const qorupdate u = Bregupdate_(arma::vec{2.0}, m1(4.0), 1, m1(0.5), arma::vec{1.0}, m1(1.0));
  EXPECT_DOUBLE_EQ(u.B1inv(0, 0), 3.0);
  EXPECT_DOUBLE_EQ(u.b1(0), 0.6666666666666666);

  struct Case {
    double h, B1inv, b1;
  };
  // h scales the data precision but not the right-hand side (3 in both).
  for (const Case& cs : {Case{2.0, 7.0, 0.42857142857142855}, Case{5.0, 16.0, 3.0 / 16.0}}) {
    // The first vector is multiplied by X'X, giving 3 * 1 = 3 on the right; the prior adds 1 * 1 *
    // 0 = 0. With h = 2 the precision is 2 * 3 + 1 = 7 and the mean 3/7; with h = 5 they are 16
    // and 3/16.
    const qorupdate v = Bregupdate2_(arma::vec{1.0}, cs.h, m1(3.0), arma::vec{0.0}, 1.0,
                                     arma::vec{1.0});
    EXPECT_DOUBLE_EQ(v.B1inv(0, 0), cs.B1inv);
    EXPECT_DOUBLE_EQ(v.b1(0), cs.b1);
    EXPECT_EQ(v.vec3.n_elem, 0u);
  }
}

TEST_F(MvReg, UpdatesMatchRsKroneckerForms) {
  const Data& d = *d_;
  expect_update(Bregupdate_(d.XtY, d.XtX, 3, d.Sinv, d.c, d.B0inv), "(mv_B0inv + mv_D)",
                "mv_c + mv_rd", "full prior");
  // With lam = 0 the prior drops out of both the precision and the right-hand side, leaving the
  // pure data solution.
  for (double lam : {0.0, 0.7}) {
    const std::string L = regtest::num(lam);
    expect_update(Bregupdate1_(d.XtY, d.XtX, 3, d.Sinv, d.b0, lam, d.d),
                  "(mv_D + diag(" + L + " * mv_d))", L + " * mv_d * mv_b0 + mv_rd",
                  "diagonal prior lam " + L);
  }
  expect_update(Bregupdate3_(d.XtY, d.XtX, 3, d.Sinv, d.b0, d.A0inv, d.S0inv),
                "(kronecker(mv_S0inv, mv_A0inv) + mv_D)",
                "drop(kronecker(mv_S0inv, mv_A0inv) %*% mv_b0) + mv_rd", "Kronecker prior");
  // The same Sinv in prior and data factors the precision.
  expect_near_all(Bregupdate3_(d.XtY, d.XtX, 3, d.Sinv, d.b0, d.A0inv, d.Sinv).B1inv,
                  rmat("kronecker(mv_Sinv, mv_A0inv + mv_XtX)"), 1e-12, "factored");
  // The first three entries of XtY serve here as an arbitrary vector of the right length. It is
  // multiplied by X'X, as the reference shows, so it does not play the part of X'y.
  expect_update(Bregupdate2_(d.XtY.head(3), 1.7, d.XtX, d.b0.head(3), 0.4, d.d.head(3)),
                "(1.7 * mv_XtX + diag(0.4 * mv_d[1:3]))",
                "0.4 * mv_d[1:3] * mv_b0[1:3] + drop(mv_XtX %*% mv_XtY[1:3])", "one equation");
}

TEST_F(MvReg, FlatPriorGivesLeastSquaresPerEquation) {
  // With common regressors the generalised least-squares solution does not
  // depend on Sinv: column j of solve(X'X, X'Y) for every equation.
  const Data& d = *d_;
  const qorupdate u =
      Bregupdate_(d.XtY, d.XtX, 3, d.Sinv, arma::vec(6, arma::fill::zeros), arma::mat(6, 6,
                  arma::fill::zeros));
  expect_near_all(u.b1, rvec("as.vector(solve(mv_XtX, crossprod(mv_X, mv_Y)))"), 1e-10,
                  "least squares");
  // One equation with Sinv = 1/s2: the single-equation update.
  const arma::mat X = {{1, 0.5}, {1, -1.0}, {1, 2.0}};
  // With s2 = 0.8 the 1 x 1 Sinv is 1.25. X'X has 3 in its top left corner, so that entry of P is
  // 0.5 + 3 * 1.25 = 4.25.
  const arma::vec y = {1.0, 0.0, 3.0};
  const arma::mat B0inv = {{0.5, 0.0}, {0.0, 2.0}};
  const arma::vec c = {0.1, 0.2};
  const qorupdate v = Bregupdate_(X.t() * y, X.t() * X, 2, m1(1.0 / 0.8), c, B0inv);
  const arma::mat P = B0inv + X.t() * X / 0.8;
  expect_near_all(v.B1inv, P, 1e-14, "single B1inv");
  expect_near_all(v.b1, arma::solve(P, c + X.t() * y / 0.8), 1e-13, "single b1");
}

TEST(MvRegSingular, MinimumNormSolutionInsteadOfAnError) {
  // Zero prior precision and a rank-one X'X: B1inv b = (2, 2)' has the
  // solutions (a, 2 - a); the minimum-norm one is (1, 1).
  const arma::mat XtX = {{1.0, 1.0}, {1.0, 1.0}};
  const arma::vec XtY = {2.0, 2.0};
  struct Case {
    std::string what;
    std::function<qorupdate()> run;
  };
  // In the diagonal case the prior mean (5, 5) is multiplied by lam = 0, so it must not pull the
  // solution away from (1, 1).
  const std::vector<Case> cases = {
      {"full", [&] { return Bregupdate_(XtY, XtX, 2, m1(1.0), arma::vec(2, arma::fill::zeros),
                                        arma::mat(2, 2, arma::fill::zeros)); }},
      {"diagonal", [&] { return Bregupdate1_(XtY, XtX, 2, m1(1.0), arma::vec{5.0, 5.0}, 0.0,
                                             arma::vec{1.0, 1.0}); }},
  };
  for (const Case& cs : cases) {
    qorupdate u;
    EXPECT_NO_THROW(u = cs.run()) << cs.what;
    expect_near_all(u.b1, arma::vec{1.0, 1.0}, 1e-12, cs.what);
    // The precision has to come back exactly as the singular X'X, with nothing added to make it
    // invertible.
    expect_near_all(u.B1inv, XtX, 0.0, cs.what);
  }
}

TEST_F(MvReg, Errors) {
  const Data& d = *d_;
  const arma::vec z6(6, arma::fill::zeros);
  struct Case {
    std::string what;
    std::function<void()> run;
    std::string msg;
  };
  // Most cases alter one argument of an otherwise valid call, and the expected text names the
  // operation that first meets the mismatch. For instance, a 5 x 5 prior cannot be added to the 6
  // x 6 data precision, and a 2 x 2 matrix in the Kronecker prior gives 4 x 4 instead of 6 x 6.
  const std::vector<Case> cases = {
      {"B0inv size", [&] { Bregupdate_(d.XtY, d.XtX, 3, d.Sinv, d.c, arma::eye(5, 5)); },
       "addition"},
      {"c length", [&] { Bregupdate_(d.XtY, d.XtX, 3, d.Sinv, d.c.head(5), d.B0inv); },
       "addition"},
      {"XtY length", [&] { Bregupdate_(d.XtY.head(5), d.XtX, 3, d.Sinv, d.c, d.B0inv); },
       "matrix multiplication"},
      {"d length", [&] { Bregupdate1_(d.XtY, d.XtX, 3, d.Sinv, d.b0, 1.0, d.d.head(5)); },
       "addition"},
      {"b0 length", [&] { Bregupdate1_(d.XtY, d.XtX, 3, d.Sinv, d.b0.head(5), 1.0, d.d); },
       "element-wise multiplication"},
      {"v length", [&] { Bregupdate2_(arma::vec(2), 1.0, d.XtX, d.b0.head(3), 1.0,
                                      d.d.head(3)); },
       "matrix multiplication"},
      {"P size", [&] { Bregupdate3_(d.XtY, d.XtX, 3, d.Sinv, d.b0, arma::eye(2, 2), d.S0inv); },
       "addition"},
      {"b0 for P", [&] { Bregupdate3_(d.XtY, d.XtX, 3, d.Sinv, d.b0.head(4), d.A0inv,
                                      d.S0inv); },
       "matrix multiplication"},
      // k = 3 while X'X has two rows: every size agrees except in the solve.
      {"k vs XtX", [&] { Bregupdate_(arma::vec{1, 2, 3}, arma::eye(2, 2), 3, m1(1.0),
                                     arma::vec(3, arma::fill::zeros), arma::eye(2, 2)); },
       "solve(): number of rows in"},
      {"negative k", [&] { Bregupdate_(d.XtY, d.XtX, -3, d.Sinv, d.c, d.B0inv); },
       "must not be negative"},
      {"negative k 1", [&] { Bregupdate1_(d.XtY, d.XtX, -1, d.Sinv, d.b0, 1.0, d.d); },
       "must not be negative"},
      {"negative k 3", [&] { Bregupdate3_(d.XtY, d.XtX, -2, d.Sinv, d.b0, d.A0inv, d.S0inv); },
       "must not be negative"},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.what);
    EXPECT_THROW_MSG(cs.run(), cs.msg);
  }
}
