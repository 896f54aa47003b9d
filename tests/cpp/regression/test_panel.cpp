/*
 * Checks the sampler steps for a panel regression with group-level random effects: a low-rank
 * matrix inverse, the coefficient posterior with the effects integrated out, and the draws of the
 * effects. The fixture runs an R script that leaves the data and two reference functions, pn_upd
 * and pn_draw, in the R session, and copies the data into Data for the C++ calls. Tests of the
 * draws also share R's random number stream, so the order of seeding, drawing and reading matters
 * there.
 */
#include "rtest.h"
#include "regression/panel.h"
#include "regtest_util.h"

#include <functional>
#include <string>
#include <vector>

using kvtest::reval;
using kvtest::rmat;
using kvtest::rnum;
using kvtest::rvec;
using regtest::expect_near_all;

namespace {

// Four groups of sizes 3, 1, 4 and 2 with a random intercept and slope; the
// reference posteriors are formed in R with the n_g x n_g group covariances
// inverted directly.
class Panel : public ::testing::Test {
 protected:
  // pn_upd adds X'V^-1 X and X'V^-1 y for each group to the prior terms, where V = s2 I + W D W'
  // is the covariance of that group's observations. pn_draw takes two normals per group and maps
  // them through the transpose of R's upper Cholesky factor, so the C++ side must use a lower
  // factor and the same order of normals to match. Its fit starts at -7 to mark rows no group has
  // written, and its final uniform records where the stream stands.
  static void SetUpTestSuite() {
    reval(R"(
      set.seed(33)
      pn_T <- c(3L, 1L, 4L, 2L); pn_n <- sum(pn_T)
      pn_grp <- rep(seq_along(pn_T), pn_T)
      pn_X <- cbind(1, rnorm(pn_n))
      pn_W <- cbind(1, round(runif(pn_n), 2))
      pn_D <- matrix(c(0.8, 0.2, 0.2, 0.5), 2, 2); pn_Dinv <- solve(pn_D)
      pn_s2 <- 0.6
      pn_y <- drop(pn_X %*% c(1, -0.5)) + rnorm(pn_n)
      pn_B0inv <- matrix(c(0.4, 0.1, 0.1, 0.9), 2, 2)
      pn_c <- drop(pn_B0inv %*% c(0.2, 0.3))
      pn_beta <- c(0.9, -0.4)
      # Posterior of beta from the first G groups, random effects integrated out.
      pn_upd <- function(G, W = pn_W) {
        H <- pn_B0inv; h <- pn_c
        for (g in seq_len(G)) {
          r <- which(pn_grp == g)
          Vg <- pn_s2 * diag(length(r)) + W[r, , drop = FALSE] %*% pn_D %*% t(W[r, , drop = FALSE])
          Q <- t(pn_X[r, , drop = FALSE]) %*% solve(Vg)
          H <- H + Q %*% pn_X[r, , drop = FALSE]; h <- h + Q %*% pn_y[r]
        }
        list(B1inv = H, B1 = solve(H), b1 = drop(solve(H, h)))
      }
      # Draws of the first G random effects in group order, and the fit.
      pn_draw <- function(G, seed) {
        set.seed(seed)
        e <- pn_y - drop(pn_X %*% pn_beta); M <- matrix(0, 2, G); fit <- rep(-7, pn_n)
        for (g in seq_len(G)) {
          r <- which(pn_grp == g); Wg <- pn_W[r, , drop = FALSE]
          z <- rnorm(2)
          V <- solve(pn_Dinv + crossprod(Wg) / pn_s2)
          m <- V %*% t(Wg) %*% e[r] / pn_s2
          M[, g] <- m + t(chol(V)) %*% z
          fit[r] <- Wg %*% M[, g]
        }
        list(M = M, fit = fit, after = runif(1))
      }
    )");
    // Values are matched to the members of Data by position. The group sizes are converted to
    // integers after being read, because the calls take T as an ivec.
    d_ = new Data{rvec("pn_y"),     rmat("pn_X"),     rmat("pn_W"),
                  arma::conv_to<arma::ivec>::from(rvec("pn_T")),
                  rnum("pn_s2"),    rmat("pn_Dinv"),  rmat("pn_c"),
                  rmat("pn_B0inv"), rvec("pn_beta")};
  }
  static void TearDownTestSuite() { delete d_; }
  struct Data {
    arma::vec y;
    arma::mat X, W;
    arma::ivec T;
    double s2;
    arma::mat Dinv, c, B0inv;
    arma::vec beta;
  };
  static Data* d_;
};
Panel::Data* Panel::d_ = nullptr;

}  // namespace

// The first and third arguments are themselves inverses: the result is the inverse of A^-1 + B
// C^-1 B'. With A = I / s2, B = W and C = Dinv this is the inverse of a group's covariance s2 I +
// W D W'.
TEST(MatInverse, IsTheInverseOfTheLowRankUpdate) {
  reval(R"(set.seed(4); mi_B <- matrix(rnorm(10), 5, 2)
           mi_A <- crossprod(matrix(rnorm(25), 5)) + diag(5)
           mi_C <- matrix(c(2, 0.5, 0.5, 1), 2))");
  struct Case {
    std::string A, B, C;
  };
  // The entries are R expressions, used both to build the arguments and to spell out the
  // reference. drop = FALSE keeps a single row or column as a matrix, so B stays 1 x 2 or 5 x 1
  // and conforms.
  const std::vector<Case> cases = {
      {"mi_A", "mi_B", "mi_C"},
      {"diag(5) / 0.6", "mi_B", "mi_C"},
      {"diag(1) / 2", "mi_B[1, , drop = FALSE]", "mi_C"},  // one observation
      {"mi_A", "mi_B[, 1, drop = FALSE]", "matrix(3)"},    // one effect
      {"mi_A", "0 * mi_B", "mi_C"},                         // no effect: A itself
  };
  for (const Case& cs : cases) {
    const arma::mat A = rmat(cs.A), B = rmat(cs.B), C = rmat(cs.C);
    const arma::mat R = matinverse_(A, B, C);
    const std::string want =
        "solve(solve(" + cs.A + ") + " + cs.B + " %*% solve(" + cs.C + ") %*% t(" + cs.B + "))";
    expect_near_all(R, rmat(want), 1e-10, cs.A + " / " + cs.B);
    // Multiplying back by the matrix that was inverted checks the result without relying on R's
    // solve.
    const arma::mat back = R * (arma::inv(A) + B * arma::inv(C) * B.t());
    expect_near_all(back, arma::eye(A.n_rows, A.n_rows), 1e-10, "identity");
  }
  // Here B'AB = 2, so the inner matrix of the low-rank inverse formula, C + B'AB, is -5 + 2 = -3
  // and not positive definite.
  EXPECT_THROW_MSG(matinverse_(arma::eye(2, 2), arma::mat(2, 1, arma::fill::ones),
                               arma::mat(1, 1, arma::fill::value(-5.0))),
                   "inv_sympd(): matrix is singular or not positive definite");
  // B has one column, so B'AB is 1 x 1 and cannot be added to a 2 x 2 C.
  EXPECT_THROW_MSG(matinverse_(arma::eye(2, 2), arma::mat(2, 1, arma::fill::ones),
                               arma::eye(2, 2)),
                   "addition");
}

TEST_F(Panel, CoefficientUpdateIntegratesTheEffectsOut) {
  const Data& d = *d_;
  // The data keep their full length while G shrinks, so rows of later groups must be ignored: G =
  // 2 uses only the first 3 + 1 = 4 of the ten rows.
  for (int G : {4, 2, 1}) {
    arma::vec b1;
    arma::mat B1;
    const std::string r = "pn_upd(" + std::to_string(G) + ")";
    // The precision is the return value; the mean and the covariance come back through b1 and B1.
    const arma::mat B1inv =
        betapanelupdate_(d.y, G, d.X, 2, d.W, 2, d.T, d.s2, d.Dinv, d.c, d.B0inv, b1, B1);
    expect_near_all(B1inv, rmat(r + "$B1inv"), 1e-12, r + " B1inv");
    expect_near_all(B1, rmat(r + "$B1"), 1e-12, r + " B1");
    expect_near_all(b1, rvec(r + "$b1"), 1e-12, r + " b1");
  }
  // No group: the prior itself.
  arma::vec b1;
  arma::mat B1;
  // T is empty here, so the call must not read a group size when G is 0.
  const arma::mat P0 =
      betapanelupdate_(d.y, 0, d.X, 2, d.W, 2, arma::ivec(), d.s2, d.Dinv, d.c, d.B0inv, b1, B1);
  expect_near_all(P0, d.B0inv, 0.0, "G = 0");
  expect_near_all(B1, rmat("solve(pn_B0inv)"), 1e-14, "G = 0 B1");
  expect_near_all(b1, rvec("solve(pn_B0inv, pn_c)"), 1e-14, "G = 0 b1");
  // Zero random-effect design: the ordinary conjugate update.
  betapanelupdate_(d.y, 4, d.X, 2, arma::mat(10, 1, arma::fill::zeros), 1, d.T, d.s2,
                   arma::mat(1, 1, arma::fill::value(2.0)), d.c, d.B0inv, b1, B1);
  // With W all zero each group's covariance is s2 I, so the group sums add up to X'X / s2 and X'y
  // / s2, whatever value Dinv has.
  expect_near_all(b1, rvec("solve(pn_B0inv + crossprod(pn_X) / pn_s2, "
                           "pn_c + crossprod(pn_X, pn_y) / pn_s2)"),
                  1e-12, "no effects");
}

TEST_F(Panel, EffectDrawsFollowRsStream) {
  const Data& d = *d_;
  for (int G : {4, 3}) {
    const int seed = 50 + G;
    const std::string r = "pn_r <- pn_draw(" + std::to_string(G) + ", " + std::to_string(seed) + ")";
    // The reference draws come first and are stored in pn_r. The seed is then set again below, so
    // that the C++ call starts from the same point of the stream.
    reval(r);
    arma::vec fit(10);
    // The same marker as in pn_draw, so the whole vector can be compared: with G = 3 the last two
    // rows must still be -7.
    fit.fill(-7.0);
    reval("set.seed(" + std::to_string(seed) + ")");
    const arma::mat M = bipanelgen_(d.y, G, d.X, 2, d.W, 2, d.T, d.beta, d.s2, d.Dinv, fit);
    // G q normals and nothing else.
    EXPECT_EQ(rnum("runif(1)"), rnum("pn_r$after")) << G;
    expect_near_all(M, rmat("pn_r$M"), 1e-10, "draws");
    // Rows of groups not processed keep their values.
    expect_near_all(fit, rvec("pn_r$fit"), 1e-10, "fit");
  }
  // No group: a 2 x 0 result, fit untouched, no draw.
  arma::vec fit = {1.0, 2.0};
  reval("set.seed(60)");
  const arma::mat M0 = bipanelgen_(d.y, 0, d.X, 2, d.W, 2, arma::ivec(), d.beta, d.s2, d.Dinv, fit);
  // Stored before the next line reseeds. Inside one comparison the order of the two R calls would
  // be unspecified.
  const double after = rnum("runif(1)");
  EXPECT_EQ(after, rnum("set.seed(60); runif(1)"));
  EXPECT_EQ(M0.n_rows, 2u);
  EXPECT_EQ(M0.n_cols, 0u);
  expect_near_all(fit, arma::vec{1.0, 2.0}, 0.0, "fit untouched");
}

TEST_F(Panel, Errors) {
  const Data& d = *d_;
  arma::vec b1, fit(10, arma::fill::zeros);
  arma::mat B1;
  // Arguments are taken by value so that a case can pass a shortened or replaced object. The
  // remaining inputs stay valid, and the outputs b1 and B1 are shared by all the cases.
  auto upd = [&](arma::vec y, int G, arma::mat X, int k, arma::mat W, arma::ivec T,
                 arma::mat Dinv, arma::mat B0inv) {
    betapanelupdate_(y, G, X, k, W, 2, T, d.s2, Dinv, d.c, B0inv, b1, B1);
  };
  auto gen = [&](arma::vec y, int G, arma::mat W, int q, arma::ivec T, arma::mat Dinv) {
    bipanelgen_(y, G, d.X, 2, W, q, T, d.beta, d.s2, Dinv, fit);
  };
  const arma::ivec T = d.T;
  struct Case {
    std::string what;
    std::function<void()> run;
    std::string msg;
  };
  // The messages also tell which object is refused. Sizes 3, 1, 4, 3 need 11 rows where y, X and W
  // all have 10, and the Col error shows that y is cut first; the Mat errors appear when y is long
  // enough but X or W is not. An empty group is an error too, because its last row would come
  // before its first. In the singular case both the prior and X are zero, so there is nothing to
  // invert.
  const std::vector<Case> cases = {
      {"G beyond T", [&] { upd(d.y, 5, d.X, 2, d.W, T, d.Dinv, d.B0inv); },
       "Mat::operator(): index out of bounds"},
      {"empty T", [&] { gen(d.y, 1, d.W, 2, arma::ivec(), d.Dinv); },
       "Mat::operator(): index out of bounds"},
      {"group past y", [&] { upd(d.y, 4, d.X, 2, d.W, arma::ivec{3, 1, 4, 3}, d.Dinv, d.B0inv); },
       "Col::rows(): indices out of bounds or incorrectly used"},
      {"empty group", [&] { upd(d.y, 4, d.X, 2, d.W, arma::ivec{3, 0, 4, 2}, d.Dinv, d.B0inv); },
       "Col::rows(): indices out of bounds or incorrectly used"},
      {"empty first group", [&] { gen(d.y, 2, d.W, 2, arma::ivec{0, 3}, d.Dinv); },
       "Col::rows(): indices out of bounds or incorrectly used"},
      {"negative size", [&] { gen(d.y, 2, d.W, 2, arma::ivec{3, -2}, d.Dinv); },
       "Col::rows(): indices out of bounds or incorrectly used"},
      {"X short", [&] { upd(d.y, 4, d.X.rows(0, 8), 2, d.W, T, d.Dinv, d.B0inv); },
       "Mat::rows(): indices out of bounds or incorrectly used"},
      {"W short", [&] { gen(d.y, 4, d.W.rows(0, 8), 2, T, d.Dinv); },
       "Mat::rows(): indices out of bounds or incorrectly used"},
      {"Dinv size", [&] { upd(d.y, 4, d.X, 2, d.W, T, arma::eye(3, 3), d.B0inv); }, "addition"},
      {"Dinv size gen", [&] { gen(d.y, 4, d.W, 2, T, arma::eye(3, 3)); }, "addition"},
      {"B0inv size", [&] { upd(d.y, 4, d.X, 2, d.W, T, d.Dinv, arma::eye(3, 3)); }, "addition"},
      {"k wrong", [&] { upd(d.y, 4, d.X, 3, d.W, T, d.Dinv, d.B0inv); }, "addition"},
      {"q wrong", [&] { gen(d.y, 4, d.W, 3, T, d.Dinv); }, "matrix multiplication"},
      {"y length", [&] { gen(d.y.head(9), 4, d.W, 2, T, d.Dinv); }, "subtraction"},
      {"singular", [&] { upd(d.y, 4, arma::mat(10, 2, arma::fill::zeros), 2, d.W, T, d.Dinv,
                             arma::mat(2, 2, arma::fill::zeros)); },
       "inv(): matrix"},
      {"negative G", [&] { upd(d.y, -1, d.X, 2, d.W, T, d.Dinv, d.B0inv); },
       "must not be negative"},
      {"negative k", [&] { upd(d.y, 4, d.X, -2, d.W, T, d.Dinv, d.B0inv); },
       "must not be negative"},
      {"negative G gen", [&] { gen(d.y, -1, d.W, 2, T, d.Dinv); }, "must not be negative"},
      {"negative q", [&] { gen(d.y, 4, d.W, -2, T, d.Dinv); }, "must not be negative"},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.what);
    EXPECT_THROW_MSG(cs.run(), cs.msg);
  }
  // A failed inverse leaves B1 and b1 as they were.
  b1 = {5.0};
  // Both outputs are preset to a size and value the update would not produce, so a write or resize
  // before the failure would show.
  B1 = arma::mat(1, 1, arma::fill::value(6.0));
  EXPECT_THROW_MSG(upd(d.y, 4, arma::mat(10, 2, arma::fill::zeros), 2, d.W, T, d.Dinv,
                       arma::mat(2, 2, arma::fill::zeros)),
                   "inv(): matrix");
  expect_near_all(b1, arma::vec{5.0}, 0.0, "b1 kept");
  expect_near_all(B1, arma::mat(1, 1, arma::fill::value(6.0)), 0.0, "B1 kept");
  // fit too short for the groups: the rows of earlier groups are written.
  arma::vec shortfit(5, arma::fill::zeros);
  EXPECT_THROW_MSG(bipanelgen_(d.y, 4, d.X, 2, d.W, 2, T, d.beta, d.s2, d.Dinv, shortfit),
                   "Col::rows(): indices out of bounds or incorrectly used");
  // Groups one and two fill rows 0 to 3. Group three needs rows 4 to 7 and is refused as a whole,
  // so row 4 keeps its zero even though it exists.
  EXPECT_NE(shortfit(0), 0.0);
  EXPECT_EQ(shortfit(4), 0.0);
}
