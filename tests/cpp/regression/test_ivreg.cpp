/*
 * Compares likelihood functions for regression with endogenous variables against densities that R
 * evaluates on the same simulated data. For the two-equation form, a fixture runs the R set-up
 * once, leaving the iv_ data and the reference function iv_ll in the R session and a copy of the
 * data in a C++ matrix its tests share. Each parameter vector is then passed to the C++ function
 * and, printed as an R literal, to the reference. The general form has its own R set-up with the
 * ivg_ prefix. Error cases are tables of closures paired with the expected message.
 */
#include "rtest.h"
#include "regression/ivreg.h"
#include "regtest_util.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using kvtest::reval;
using kvtest::rmat;
using kvtest::rnum;
using kvtest::rvec;
using regtest::expect_near_all;
using regtest::rlit;

namespace {

// Two-equation data with two exogenous regressors (an intercept and w). The R
// reference evaluates the structural errors u = B (y1, y2)' - mean, whose
// precision is S: with det B = 1 this is the likelihood of (y1, y2).
class IvTwoEq : public ::testing::Test {
 protected:
  // The columns of iv_data are y1, y2, z and then the two columns of W, and the C++ functions
  // receive this matrix without names, so the order matters. In the log-Cholesky branch R fills L
  // by column, giving the upper triangular matrix with rows (exp(t1), t2) and (0, exp(t3));
  // crossprod(L) is then L'L.
  static void SetUpTestSuite() {
    reval(R"(
      set.seed(8)
      iv_N <- 15
      iv_W <- cbind(1, rnorm(iv_N)); iv_z <- rnorm(iv_N)
      iv_y2 <- 0.8 * iv_z + drop(iv_W %*% c(0.2, -0.3)) + rnorm(iv_N)
      iv_y1 <- 1.5 * iv_y2 + drop(iv_W %*% c(1, 0.5)) + rnorm(iv_N)
      iv_data <- cbind(iv_y1, iv_y2, iv_z, iv_W)
      iv_ll <- function(th, logchol) {
        b1 <- th[1:2]; delta <- th[3]; b2 <- th[4:5]; eta <- th[6]
        t1 <- th[7]; t2 <- th[8]; t3 <- th[9]
        S <- if (logchol) {
          L <- matrix(c(exp(t1), 0, t2, exp(t3)), 2); crossprod(L)
        } else matrix(c(t1, t2, t2, t3), 2)
        U <- cbind(iv_y1 - delta * iv_y2 - drop(iv_W %*% b1),
                   iv_y2 - eta * iv_z - drop(iv_W %*% b2))
        sum(-log(2 * pi) + 0.5 * log(det(S)) - 0.5 * rowSums((U %*% S) * U))
      }
    )");
    data_ = new arma::mat(rmat("iv_data"));
  }
  static void TearDownTestSuite() { delete data_; }
  static arma::mat* data_;
};
arma::mat* IvTwoEq::data_ = nullptr;

}  // namespace

TEST_F(IvTwoEq, LikelihoodsEqualRsStructuralForm) {
  const arma::mat& data = *data_;
  // Each vector holds b1 (2 entries), delta, b2 (2 entries), eta and three precision parameters.
  // The last three must form a positive definite S in the entry form: the determinants are 1.2 *
  // 0.9 - 0.3^2 = 0.99 and 0.5 * 2.5 - 0.2^2 = 1.21. The log-Cholesky form reads the same numbers
  // without that restriction.
  const std::vector<arma::vec> thetas = {
      {1.0, 0.5, 1.5, 0.2, -0.3, 0.8, 1.2, 0.3, 0.9},
      {0.0, -1.0, -0.7, 1.0, 0.4, 2.0, 0.5, -0.2, 2.5},
  };
  for (const arma::vec& th : thetas) {
    const std::string r = rlit(th);
    EXPECT_NEAR(likiv1_(th, data), rnum("iv_ll(" + r + ", FALSE)"), 1e-10) << r;
    EXPECT_NEAR(likivlogchol_(th, data), rnum("iv_ll(" + r + ", TRUE)"), 1e-10) << r;
    // Entries past the ninth are ignored.
    const arma::vec longer = arma::join_cols(th, arma::vec{99.0, -3.0});
    EXPECT_EQ(likiv1_(longer, data), likiv1_(th, data));
    EXPECT_EQ(likivlogchol_(longer, data), likivlogchol_(th, data));

    // The log-Cholesky form is the entry form at S = L'L.
    arma::vec ent = th;
    // Multiplying out L'L gives these three entries. For the second vector (0.5, -0.2, 2.5) they
    // are e^1 = 2.718, e^0.5 * -0.2 = -0.330 and 0.04 + e^5 = 148.45. The right-hand sides read
    // th, not ent, so overwriting one entry does not disturb the next.
    ent(6) = std::exp(2 * th(6));
    ent(7) = std::exp(th(6)) * th(7);
    ent(8) = th(7) * th(7) + std::exp(2 * th(8));
    EXPECT_NEAR(likivlogchol_(th, data), likiv1_(ent, data), 1e-10);
  }
}

TEST_F(IvTwoEq, NegativeAndSubVectorForms) {
  const arma::mat& data = *data_;
  const arma::vec th = {1.0, 0.5, 1.5, 0.2, -0.3, 0.8, 0.1, 0.3, -0.2};
  EXPECT_EQ(likivlogcholN_(th, data), -likivlogchol_(th, data));
  // With an empty p and an empty idx nothing is substituted, so the sub-vector form must equal the
  // full form exactly.
  EXPECT_EQ(likivlogcholN1_(arma::vec(), th, arma::uvec(), data), likivlogcholN_(th, data));
  struct Case {
    arma::vec p;
    arma::uvec idx;
  };
  // Positions count from zero and need not be sorted: in the second case 0.4 goes to theta(8),
  // -0.1 to theta(0) and 0.7 to theta(6).
  const std::vector<Case> cases = {
      {{2.0}, {2}},
      {{0.4, -0.1, 0.7}, {8, 0, 6}},
      {{0.0, 0.0}, {3, 4}},
  };
  for (const Case& cs : cases) {
    arma::vec full = th;
    full.elem(cs.idx) = cs.p;
    // This copy is taken before the call so that the check below can show that the substitution
    // leaves the caller's theta untouched.
    const arma::vec keep = th;
    EXPECT_EQ(likivlogcholN1_(cs.p, th, cs.idx, data), likivlogcholN_(full, data));
    EXPECT_EQ(arma::abs(th - keep).max(), 0.0);
  }
}

TEST_F(IvTwoEq, IndependentEquationsWithoutFeedback) {
  // delta = 0 and t2 = 0: two normal regressions with precisions t1 and t3.
  const arma::vec th = {1.0, 0.5, 0.0, 0.2, -0.3, 0.8, 2.0, 0.0, 0.5};
  // S is diagonal here, so the joint density splits into two normal ones whose standard deviations
  // are the square roots of 1/2 and 1/0.5.
  EXPECT_NEAR(likiv1_(th, *data_),
              rnum("sum(dnorm(iv_y1, drop(iv_W %*% c(1, 0.5)), sqrt(1 / 2), log = TRUE)) + "
                   "sum(dnorm(iv_y2, 0.8 * iv_z + drop(iv_W %*% c(0.2, -0.3)), sqrt(1 / 0.5), "
                   "log = TRUE))"),
              1e-10);
  // No observation: 0.
  EXPECT_EQ(likiv1_(th, arma::mat(0, 5)), 0.0);
  // The negated sum may be -0.0, which EXPECT_EQ accepts as equal to 0.0.
  EXPECT_EQ(likivlogcholN_(th, arma::mat(0, 5)), 0.0);
}

TEST_F(IvTwoEq, Errors) {
  const arma::mat& data = *data_;
  const arma::vec th(9, arma::fill::value(0.1));
  struct Case {
    std::string what;
    std::function<void()> run;
    std::string msg;
  };
  // The closures hold th and data by reference, which is valid because they run before this
  // function returns. The table is not const because the theta-length cases are appended below. In
  // the last case S has rows (1, 2) and (2, 1) and determinant -3.
  std::vector<Case> cases = {
      {"two columns", [&] { likiv1_(th, data.cols(0, 1)); }, "Mat::col(): index out of bounds"},
      {"three columns", [&] { likivlogchol_(th, data.cols(0, 2)); },
       "Mat::cols(): indices out of bounds or incorrectly used"},
      {"p and idx", [&] { likivlogcholN1_(arma::vec{1.0, 2.0}, th, arma::uvec{1}, data); },
       "Mat::elem(): size mismatch"},
      {"idx past theta", [&] { likivlogcholN1_(arma::vec{1.0}, th, arma::uvec{9}, data); },
       "Mat::elem(): index out of bounds"},
      {"S not positive definite",
       [&] { likiv1_(arma::vec{1, 1, 1, 1, 1, 1, 1.0, 2.0, 1.0}, data); },
       "chol(): decomposition failed"},
  };
  // c = 2: theta lengths 1, 3-4 fail on a coefficient block, 2 and 5-8 on a
  // single entry.
  const std::vector<std::pair<int, std::string>> lengths = {
      {1, "Col::rows(): indices out of bounds or incorrectly used"},
      {2, "Mat::operator(): index out of bounds"},
      {3, "Col::rows(): indices out of bounds or incorrectly used"},
      {4, "Col::rows(): indices out of bounds or incorrectly used"},
      {5, "Mat::operator(): index out of bounds"},
      {8, "Mat::operator(): index out of bounds"},
  };
  // The lengths follow the layout of theta: 1 cuts b1 short, 2 lacks delta, 3 and 4 cut b2 short,
  // 5 lacks eta and 8 lacks the last precision parameter.
  for (const auto& L : lengths) {
    // The shortened vector lives for one iteration, so the closure captures it by value, unlike
    // data.
    const arma::vec t = th.head(L.first);
    cases.push_back({"theta length " + std::to_string(L.first),
                     [&data, t] { likivlogcholN_(t, data); }, L.second});
  }
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.what);
    EXPECT_THROW_MSG(cs.run(), cs.msg);
  }
  // Underflow of exp(t1) leaves the log-Cholesky precision singular.
  EXPECT_THROW_MSG(likivlogchol_(arma::vec{1, 1, 1, 1, 1, 1, -800.0, 0.0, 0.0}, data),
                   "chol(): decomposition failed");
}

// ---------------------------------------------------------------------------
// Control-function form with several endogenous variables

TEST(IvGeneral, LikelihoodEqualsRsDensities) {
  reval(R"(
    set.seed(12)
    ivg_N <- 8; ivg_d <- 2
    ivg_X <- cbind(1, rnorm(ivg_N))
    ivg_Z <- cbind(1, rnorm(ivg_N * ivg_d), runif(ivg_N * ivg_d))
    ivg_g <- c(0.5, -1, 0.3)
    ivg_y2 <- drop(ivg_Z %*% ivg_g) + rnorm(ivg_N * ivg_d)
    ivg_y <- rnorm(ivg_N)
    ivg_Pv <- matrix(c(1.5, -0.4, -0.4, 0.8), 2)
    ivg_ll <- function(b, s2, Pv, d) {
      Vm <- matrix(ivg_y2 - drop(ivg_Z %*% ivg_g), ncol = d, byrow = TRUE)
      f <- apply(Vm, 1, function(v) -d / 2 * log(2 * pi) +
                 0.5 * log(det(as.matrix(Pv))) - 0.5 * drop(t(v) %*% Pv %*% v))
      sum(f + dnorm(ivg_y, drop(cbind(ivg_X, Vm) %*% b), sqrt(s2), log = TRUE))
    }
  )");
  // The vector y2 stacks the two endogenous values of each observation, 16 in total for 8
  // observations, and Z has one row per stacked value. R's byrow = TRUE restores one row per
  // observation.
  const arma::vec y = rvec("ivg_y"), y2 = rvec("ivg_y2"), g = rvec("ivg_g");
  const arma::mat X = rmat("ivg_X"), Z = rmat("ivg_Z"), Pv = rmat("ivg_Pv");
  struct Case {
    arma::vec b;
    double s2;
  };
  // The first two entries of b belong to X and the last two to the residuals of the endogenous
  // equations. Zeros there, as in the second case, make y independent of those residuals.
  for (const Case& cs : {Case{{0.3, 1.0, -0.5, 0.7}, 0.9}, Case{{0.3, 1.0, 0.0, 0.0}, 2.0}}) {
    const std::string r = "ivg_ll(" + rlit(cs.b) + ", " + regtest::num(cs.s2) + ", ivg_Pv, 2)";
    EXPECT_NEAR(likiv_(y, y2, X, Z, cs.b, g, cs.s2, Pv), rnum(r), 1e-10) << r;
  }
  // One endogenous variable per observation: the first eight rows of Z.
  reval("ivg_y2 <- ivg_y2[1:8]; ivg_Z <- ivg_Z[1:8, ]");
  // The C++ copies predate the shortening in R, so they are cut here in the same way. With one
  // endogenous variable b needs 2 + 1 entries and Pv is 1 x 1.
  EXPECT_NEAR(likiv_(y, y2.head(8), X, Z.rows(0, 7), arma::vec{0.3, 1.0, -0.5}, g, 0.7,
                     arma::mat(1, 1, arma::fill::value(2.0))),
              rnum("ivg_ll(c(0.3, 1, -0.5), 0.7, matrix(2), 1)"), 1e-10);
}

// The baseline is consistent: 4 observations with 2 endogenous variables give 8 stacked rows, and
// b has 1 + 2 entries. Each case departs from it in one respect, so the message can be traced to
// that argument.
TEST(IvGeneral, Errors) {
  const arma::vec y(4, arma::fill::zeros), y2(8, arma::fill::ones), g = {0.5, 1.0};
  const arma::mat X(4, 1, arma::fill::ones), Z(8, 2, arma::fill::ones);
  const arma::vec b = {1.0, 0.2, 0.3};
  const arma::mat Pv = arma::eye(2, 2);
  struct Case {
    std::string what;
    std::function<void()> run;
    std::string msg;
  };
  const std::vector<Case> cases = {
      // Without an endogenous variable there is nothing to reshape by.
      {"no endogenous variable", [&] { likiv_(y, y2, X, Z, b, g, 1.0, arma::mat(0, 0)); },
       "must be positive"},
      {"y2 length", [&] { likiv_(y, y2.head(7), X, Z, b, g, 1.0, Pv); }, "subtraction"},
      {"Z columns", [&] { likiv_(y, y2, X, Z, b, arma::vec{1.0}, 1.0, Pv); },
       "matrix multiplication"},
      {"units", [&] { likiv_(y.head(3), y2, X.rows(0, 2), Z, b, g, 1.0, Pv); }, "subtraction"},
      {"X rows", [&] { likiv_(y, y2, arma::mat(3, 1, arma::fill::ones), Z, b, g, 1.0, Pv); },
       "join_rows() / join_horiz(): number of rows must be the same"},
      {"b length", [&] { likiv_(y, y2, X, Z, arma::vec{1.0, 2.0}, g, 1.0, Pv); },
       "matrix multiplication"},
      {"Pv not positive definite",
       [&] { likiv_(y, y2, X, Z, b, g, 1.0, arma::mat(-arma::eye(2, 2))); },
       "chol(): decomposition failed"},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.what);
    EXPECT_THROW_MSG(cs.run(), cs.msg);
  }
}
