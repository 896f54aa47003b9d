/*
 * Checks the building blocks of the type sampler one at a time: the coefficient and variance steps
 * with their reduced runs, the smoothness draws, the mixture log-likelihood and the bookkeeping of
 * blocks without rows. Fixtures build small deterministic data in C++ and publish them to R, where
 * independent code recomputes the result. Comparisons of random draws rest on both sides starting
 * from the same seed and consuming R's stream in the same order, so type order and row order are
 * part of what is tested. One longer test instead runs the steps as a chain and checks the
 * distribution of the draws.
 */
#include "rtest.h"
#include "rdd/samplers/typesteps.h"
#include "rdd/samplers/stepsupport.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

using kvtest::reval;
using kvtest::rmat;
using kvtest::rnum;
using kvtest::rvec;

namespace {

// Assigns into R's global environment, replacing a variable of the same name. The data reach R as
// binary doubles this way, without a round trip through text.
void rset(const std::string& name, SEXP value) { Rcpp::Environment::global_env().assign(name, value); }

// Polynomial design: row i holds the powers 0 to k - 1 of shift + 0.31 i, so column 0 is an
// intercept. Row 1 of design(4, 3, -1.0) is 1, -0.69, 0.4761.
arma::mat design(int n, int k, double shift) {
  arma::mat X(n, k);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < k; ++j) X(i, j) = std::pow(shift + 0.31 * i, j);
  return X;
}
// A line plus a cosine wave: no random numbers are used, and the wave keeps the residuals of a
// polynomial fit away from zero.
arma::vec outcome(int n, double a) {
  arma::vec y(n);
  for (int i = 0; i < n; ++i) y(i) = a + 0.2 * i + 0.4 * std::cos(2.3 * i + a);
  return y;
}
// Symmetric matrix with d on the diagonal and 0.15, 0.1, ... on the off-diagonals. It is positive
// definite whenever d exceeds the sum of the other entries in each row, which holds for the small
// sizes and the values of d used here.
arma::mat spd(int k, double d) {
  arma::mat A(k, k);
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) A(i, j) = (i == j) ? d : 0.3 / (1.0 + std::abs(i - j));
  return A;
}

// The type-split data of one iteration, as the type draw hands it on.
struct Split {
  arma::field<arma::vec> ycf = arma::field<arma::vec>(2, 2), ynf = arma::field<arma::vec>(2, 2), yaf = arma::field<arma::vec>(2, 2);
  arma::field<arma::mat> Xcf = arma::field<arma::mat>(2, 2), Xnf = arma::field<arma::mat>(2, 2), Xaf = arma::field<arma::mat>(2, 2);
  arma::field<int> nof = arma::field<int>(2, 2);
  // Block sizes must add up to the number of coefficients of the type: 2 + 1 = 3 for the
  // compliers, 1 + 2 = 3 for the never-takers, 1 + 1 = 2 for the always-takers.
  arma::ivec kcf{2, 1}, knf{1, 2}, kaf{1, 1};
  arma::vec b0c{0.1, 0.2, 0.3}, b0n{-0.1, 0.0, 0.4}, b0a{0.5, -0.5};
  arma::mat A0c = spd(3, 2.0), A0n = spd(3, 1.5), A0a = spd(2, 1.0);
  arma::field<arma::vec> betaf = arma::field<arma::vec>(2, 2), lamf = arma::field<arma::vec>(2, 2);
  arma::field<double> s2f = arma::field<double>(2, 2), nu0f = arma::field<double>(2, 2), delta0f = arma::field<double>(2, 2);

  Split() {
    ycf(0, 0) = outcome(4, 1.0); Xcf(0, 0) = design(4, 3, -1.0);
    ycf(1, 1) = outcome(3, 2.0); Xcf(1, 1) = design(3, 3, 0.2);
    ynf(0, 0) = outcome(2, 0.5); Xnf(0, 0) = design(2, 3, -0.7);
    ynf(1, 0) = outcome(5, 1.5); Xnf(1, 0) = design(5, 3, 0.1);
    yaf(0, 1) = outcome(4, -1.0); Xaf(0, 1) = design(4, 2, -0.9);
    yaf(1, 1) = outcome(2, 0.0); Xaf(1, 1) = design(2, 2, 0.3);
    nof(0, 0) = 2; nof(1, 1) = 2; nof(1, 0) = 5; nof(0, 1) = 4;
    betaf(0, 0) = arma::vec{0.9, 0.4, 0.1}; betaf(1, 0) = arma::vec{1.2, -0.3, 0.2};
    betaf(0, 1) = arma::vec{-0.8, 0.6};
    lamf(0, 0) = arma::vec{2.0, 0.5}; lamf(1, 0) = arma::vec{1.5, 3.0}; lamf(0, 1) = arma::vec{0.7, 1.1};
    // Slot (1,1) belongs to no type in the parameter fields; it gets 0 so that it holds a defined
    // value.
    s2f(0, 0) = 0.4; s2f(1, 0) = 0.6; s2f(0, 1) = 0.3; s2f(1, 1) = 0.0;
    nu0f(0, 0) = 5.0; nu0f(1, 0) = 6.0; nu0f(0, 1) = 7.0; nu0f(1, 1) = 0.0;
    delta0f(0, 0) = 2.0; delta0f(1, 0) = 3.0; delta0f(0, 1) = 1.0; delta0f(1, 1) = 0.0;
  }
  // Publishes the stacked data of each type to R as y_t, X_t and its pieces.
  void toR() const {
    // The stacking order matters for the Student-t runs. There R draws one chi-square weight per
    // row, so the rows must come in the order in which the sampler visits them, or the weights
    // would go to the wrong units.
    rset("yc", Rcpp::wrap(arma::vec(arma::join_cols(ycf(0, 0), ycf(1, 1)))));
    rset("Xc", Rcpp::wrap(arma::mat(arma::join_cols(Xcf(0, 0), Xcf(1, 1)))));
    rset("yn", Rcpp::wrap(arma::vec(arma::join_cols(ynf(0, 0), ynf(1, 0)))));
    rset("Xn", Rcpp::wrap(arma::mat(arma::join_cols(Xnf(0, 0), Xnf(1, 0)))));
    rset("ya", Rcpp::wrap(arma::vec(arma::join_cols(yaf(0, 1), yaf(1, 1)))));
    rset("Xa", Rcpp::wrap(arma::mat(arma::join_cols(Xaf(0, 1), Xaf(1, 1)))));
    rset("A0c", Rcpp::wrap(A0c)); rset("A0n", Rcpp::wrap(A0n)); rset("A0a", Rcpp::wrap(A0a));
    rset("b0c", Rcpp::wrap(b0c)); rset("b0n", Rcpp::wrap(b0n)); rset("b0a", Rcpp::wrap(b0a));
  }
};

// The normal update of one type, computed independently in R from the same stream.
const char* kRBlock = R"(
scaleprec <- function(A, sizes, lam) {
  o <- 0
  for (j in seq_along(sizes)) { i <- (o + 1):(o + sizes[j]); A[i, i] <- lam[j] * A[i, i]; o <- o + sizes[j] }
  A
}
block <- function(y, X, sizes, lam, b0, A0inv, s2, nu0, d0, betacur, nu = NULL, s2star = NULL,
                  betastar = NULL) {
  if (!is.null(nu)) {
    e <- y - X %*% betacur
    w <- sqrt(rchisq(length(y), nu + 1) / (nu + e^2 / s2))
    y <- y * w; X <- X * drop(w)
  }
  B0 <- scaleprec(A0inv, sizes, lam)
  B1inv <- crossprod(X) / s2 + B0; B1 <- solve(B1inv)
  b1 <- B1 %*% (crossprod(X, y) / s2 + B0 %*% b0)
  beta <- drop(b1 + t(chol(B1)) %*% rnorm(ncol(X)))
  out <- list(beta = beta, B0 = B0)
  if (!is.null(betastar)) {
    d <- betastar - b1
    out$pdfb <- -0.5 * (length(d) * log(2 * pi) - determinant(B1inv)$modulus + t(d) %*% B1inv %*% d)
    return(out)
  }
  e <- y - X %*% beta; a1 <- nu0 + length(y); d1 <- d0 + sum(e^2)
  out$s2 <- (d1 / 2) / rgamma(1, a1 / 2)
  if (!is.null(s2star))
    out$pdfs2 <- (a1 / 2) * log(d1 / 2) - lgamma(a1 / 2) - (a1 / 2 + 1) * log(s2star) - (d1 / 2) / s2star
  out
}
)";

// Ties a type to its slot (r, c) and to the names of its pieces in R. The order of kTypes is the
// order in which the twin draws, and the size strings must agree with kcf, knf and kaf of Split.
struct TypeInR { int r, c; const char* y; const char* X; const char* sizes; const char* b0; const char* A0; };
const TypeInR kTypes[3] = {{0, 0, "yc", "Xc", "c(2, 1)", "b0c", "A0c"},
                           {1, 0, "yn", "Xn", "c(1, 2)", "b0n", "A0n"},
                           {0, 1, "ya", "Xa", "c(1, 1)", "b0a", "A0a"}};

// 17 significant digits are enough for R to read back the same double.
std::string num(double v) {
  std::ostringstream s;
  s.precision(17);
  s << v;
  return s.str();
}
std::string rvecstr(const arma::vec& v) {
  std::string s = "c(";
  for (arma::uword i = 0; i < v.n_elem; ++i) s += (i ? ", " : "") + num(v(i));
  return s + ")";
}

// Runs the R twin of a block call for the three types in order, from seed 11.
void rblocks(const Split& s, const std::string& extra) {
  // The seed is set once, so the three types draw one after the other from a single stream. The
  // text in extra is appended as named arguments, for example ", nu = 4", which switches the twin
  // to its weighted form.
  reval("set.seed(11); res <- list()");
  for (int t = 0; t < 3; ++t) {
    const TypeInR& ty = kTypes[t];
    reval("res[[" + std::to_string(t + 1) + "]] <- block(" + ty.y + ", " + ty.X + ", " + ty.sizes +
          ", " + rvecstr(s.lamf(ty.r, ty.c)) + ", " + ty.b0 + ", " + ty.A0 + ", " +
          num(s.s2f(ty.r, ty.c)) + ", " + num(s.nu0f(ty.r, ty.c)) + ", " +
          num(s.delta0f(ty.r, ty.c)) + ", " + rvecstr(s.betaf(ty.r, ty.c)) + extra + ")");
  }
}

}  // namespace

TEST(TypeBlocks, MainAndReducedRunsEqualTheirClosedFormsFromRsStream) {
  Split s;
  s.toR();
  reval(kRBlock);
  // The points at which the two reduced runs evaluate their ordinates. They differ from the
  // current values in s.s2f and s.betaf, so mixing up the two would change the result.
  arma::field<double> s2star(2, 2);
  s2star(0, 0) = 0.5; s2star(1, 0) = 0.7; s2star(0, 1) = 0.2; s2star(1, 1) = 0.0;
  arma::field<arma::vec> betastar(2, 2);
  betastar(0, 0) = arma::vec{1.0, 0.3, 0.0}; betastar(1, 0) = arma::vec{1.1, -0.2, 0.1};
  betastar(0, 1) = arma::vec{-0.7, 0.5};

  for (int student = 0; student < 2; ++student) {
    const std::string nu = student ? ", nu = 4" : "";
    // Main run.
    reval("set.seed(11)");
    // The twin repeats this step by step: for the Student-t form it first draws the weights from
    // the residuals at the current coefficients and scales y and X by them, then draws the
    // coefficients given the old variance, then the variance given the new coefficients.
    qortyperddreg m = student
        ? lamrootbetas2ttyperddgenmain_(s.ycf, s.ynf, s.yaf, s.Xcf, s.Xnf, s.Xaf, s.nof, s.kcf, s.knf, s.kaf,
                                        s.betaf, s.s2f, s.lamf, s.b0c, s.b0n, s.b0a, s.A0c, s.A0n, s.A0a,
                                        s.nu0f, s.delta0f, 4.0)
        : betas2typerddgenmain_(s.ycf, s.ynf, s.yaf, s.Xcf, s.Xnf, s.Xaf, s.nof, s.kcf, s.knf, s.kaf,
                                s.betaf, s.s2f, s.lamf, s.b0c, s.b0n, s.b0a, s.A0c, s.A0n, s.A0a,
                                s.nu0f, s.delta0f);
    rblocks(s, nu);
    for (int t = 0; t < 3; ++t) {
      const TypeInR& ty = kTypes[t];
      const std::string r = "res[[" + std::to_string(t + 1) + "]]";
      EXPECT_LT(arma::abs(m.betaf(ty.r, ty.c) - rvec(r + "$beta")).max(), 1e-8) << t << nu;
      EXPECT_NEAR(m.s2f(ty.r, ty.c), rnum(r + "$s2"), 1e-8 * rnum(r + "$s2")) << t << nu;
    }
    // The main run evaluates no ordinate, so the field stays empty.
    EXPECT_EQ(m.pdfs2f.n_elem, 0u);

    // First reduced run: the variance ordinate at s2*.
    reval("set.seed(11)");
    // The ordinate is the log inverse-gamma density at s2* with shape (nu0 + rows) / 2, for the
    // compliers (5 + 7) / 2 = 6, and a rate built from the residuals at the coefficients just
    // drawn. Evaluating it uses no random number, so the variance draw can be compared as well.
    qortyperddreg r1 = student
        ? lamrootbetas2ttyperddgenreduceds2_(s.ycf, s.ynf, s.yaf, s.Xcf, s.Xnf, s.Xaf, s.nof, s.kcf, s.knf,
                                             s.kaf, s.betaf, s.s2f, s.lamf, s.b0c, s.b0n, s.b0a, s.A0c,
                                             s.A0n, s.A0a, s.nu0f, s.delta0f, 4.0, s2star)
        : betas2typerddgenreduceds2_(s.ycf, s.ynf, s.yaf, s.Xcf, s.Xnf, s.Xaf, s.nof, s.kcf, s.knf, s.kaf,
                                     s.betaf, s.s2f, s.lamf, s.b0c, s.b0n, s.b0a, s.A0c, s.A0n, s.A0a,
                                     s.nu0f, s.delta0f, s2star);
    // The loop of rblocks() is written out here because s2star differs by type, while its extra
    // text is the same for all three.
    reval("set.seed(11); res <- list()");
    for (int t = 0; t < 3; ++t) {
      const TypeInR& ty = kTypes[t];
      reval("res[[" + std::to_string(t + 1) + "]] <- block(" + ty.y + ", " + ty.X + ", " + ty.sizes + ", " +
            rvecstr(s.lamf(ty.r, ty.c)) + ", " + ty.b0 + ", " + ty.A0 + ", " + num(s.s2f(ty.r, ty.c)) +
            ", " + num(s.nu0f(ty.r, ty.c)) + ", " + num(s.delta0f(ty.r, ty.c)) + ", " +
            rvecstr(s.betaf(ty.r, ty.c)) + nu + ", s2star = " + num(s2star(ty.r, ty.c)) + ")");
      const std::string r = "res[[" + std::to_string(t + 1) + "]]";
      EXPECT_NEAR(r1.pdfs2f(ty.r, ty.c), rnum(r + "$pdfs2"), 1e-8) << t << nu;
      EXPECT_NEAR(r1.s2f(ty.r, ty.c), rnum(r + "$s2"), 1e-8 * rnum(r + "$s2")) << t << nu;
    }

    // Second reduced run: the coefficient ordinate at beta* and the prior precision.
    reval("set.seed(11)");
    // This run takes no nu0 or delta0 because it stops after the coefficients. Its ordinate is the
    // log normal density at beta* under the conditional posterior given the current variance.
    qortyperddreg r2 = student
        ? lamrootbetas2ttyperddgenreducedbeta_(s.ycf, s.ynf, s.yaf, s.Xcf, s.Xnf, s.Xaf, s.nof, s.kcf,
                                               s.knf, s.kaf, s.betaf, s.s2f, s.lamf, s.b0c, s.b0n, s.b0a,
                                               s.A0c, s.A0n, s.A0a, 4.0, betastar)
        : betas2typerddgenreducedbeta_(s.ycf, s.ynf, s.yaf, s.Xcf, s.Xnf, s.Xaf, s.nof, s.kcf, s.knf,
                                       s.kaf, s.betaf, s.s2f, s.lamf, s.b0c, s.b0n, s.b0a, s.A0c, s.A0n,
                                       s.A0a, betastar);
    reval("set.seed(11); res <- list()");
    for (int t = 0; t < 3; ++t) {
      const TypeInR& ty = kTypes[t];
      // The two zeros fill the places of nu0 and d0; with betastar given, the twin returns before
      // it reads them.
      reval("res[[" + std::to_string(t + 1) + "]] <- block(" + ty.y + ", " + ty.X + ", " + ty.sizes + ", " +
            rvecstr(s.lamf(ty.r, ty.c)) + ", " + ty.b0 + ", " + ty.A0 + ", " + num(s.s2f(ty.r, ty.c)) +
            ", 0, 0, " + rvecstr(s.betaf(ty.r, ty.c)) + nu + ", betastar = " +
            rvecstr(betastar(ty.r, ty.c)) + ")");
      const std::string r = "res[[" + std::to_string(t + 1) + "]]";
      EXPECT_NEAR(r2.pdfbf(ty.r, ty.c), rnum(r + "$pdfb"), 1e-8) << t << nu;
      EXPECT_LT(arma::abs(r2.betaf(ty.r, ty.c) - rvec(r + "$beta")).max(), 1e-8) << t << nu;
      EXPECT_LT(arma::abs(r2.priorcovf(ty.r, ty.c) - rmat(r + "$B0")).max(), 1e-12) << t << nu;
    }
    // No variance is drawn in this run, so its field has no slots.
    EXPECT_EQ(r2.s2f.n_elem, 0u);
  }
}

TEST(TypeBlocks, EmptyMixedGroupsUseThePureCellAlone) {
  Split s;
  // The copy is taken before the count is set to 0, so the two runs describe an empty group in two
  // ways: s has a zero count beside rows that must be ignored, alone keeps the count 2 but has no
  // rows.
  Split alone = s;
  // nof(0,0) = 0: whatever ynf(0,0) holds, the never-takers are cell (1,0) alone.
  s.nof(0, 0) = 0;
  alone.ynf(0, 0).reset();
  alone.Xnf(0, 0).set_size(0, 3);
  reval("set.seed(5)");
  qortyperddreg a = betas2typerddgenmain_(s.ycf, s.ynf, s.yaf, s.Xcf, s.Xnf, s.Xaf, s.nof, s.kcf, s.knf, s.kaf,
                                          s.betaf, s.s2f, s.lamf, s.b0c, s.b0n, s.b0a, s.A0c, s.A0n, s.A0a,
                                          s.nu0f, s.delta0f);
  reval("set.seed(5)");
  qortyperddreg b = betas2typerddgenmain_(alone.ycf, alone.ynf, alone.yaf, alone.Xcf, alone.Xnf, alone.Xaf,
                                          alone.nof, s.kcf, s.knf, s.kaf, s.betaf, s.s2f, s.lamf, s.b0c,
                                          s.b0n, s.b0a, s.A0c, s.A0n, s.A0a, s.nu0f, s.delta0f);
  // Tolerance 0: both runs see the same rows and the same stream, so even rounding must agree.
  EXPECT_TRUE(arma::approx_equal(a.betaf(1, 0), b.betaf(1, 0), "absdiff", 0));
  EXPECT_EQ(a.s2f(1, 0), b.s2f(1, 0));
  EXPECT_TRUE(std::isnan(a.s2f(1, 1)));
}

TEST(TypeBlocks, ShapeErrorsComeFromTheMatrixLibrary) {
  Split s;
  // The sizes (2, 0) make the second block end before it starts, which the submatrix call rejects.
  arma::ivec badsizes{2, 0};
  EXPECT_THROW_MSG(betas2typerddgenmain_(s.ycf, s.ynf, s.yaf, s.Xcf, s.Xnf, s.Xaf, s.nof, badsizes, s.knf,
                                         s.kaf, s.betaf, s.s2f, s.lamf, s.b0c, s.b0n, s.b0a, s.A0c, s.A0n,
                                         s.A0a, s.nu0f, s.delta0f),
                   "Mat::submat(): indices out of bounds or incorrectly used");
  EXPECT_THROW_MSG(betas2typerddgenmain_(s.ycf, s.ynf, s.yaf, s.Xcf, s.Xnf, s.Xaf, s.nof, s.kcf, s.knf, s.kaf,
                                         s.betaf, s.s2f, s.lamf, s.b0c, s.b0n, s.b0a, spd(2, 1.0), s.A0n,
                                         s.A0a, s.nu0f, s.delta0f),
                   "addition");
}

TEST(Smoothness, DrawsEachBlockFromItsGammaFullConditional) {
  arma::field<arma::vec> betaf(2, 2);
  betaf(0, 0) = arma::vec{1.0, 2.0, 0.5}; betaf(1, 0) = arma::vec{0.3, -0.2}; betaf(0, 1) = arma::vec{0.7};
  const arma::ivec kcf{2, 1}, knf{2}, kaf{1};
  // Prior means and factors are held per block here, one field entry for each entry of kcf, knf
  // and kaf, unlike the stacked vectors of Split.
  arma::field<arma::vec> b0c(2, 1), b0n(1, 1), b0a(1, 1);
  b0c(0) = arma::vec{0.5, 1.0}; b0c(1) = arma::vec{0.5}; b0n(0) = arma::vec{0.0, 0.0}; b0a(0) = arma::vec{0.1};
  arma::field<arma::mat> Fc(2, 1), Fn(1, 1), Fa(1, 1);
  Fc(0) = arma::mat{{1.0, 0.0}, {-1.0, 1.0}}; Fc(1) = arma::mat(1, 1, arma::fill::value(2.0));
  // One row for two coefficients. The shape still grows by the block size 2 and not by the number
  // of rows of F: a1 = 4 + 2 = 6, and d1 = 2 + 0.2^2 / 2 = 2.02.
  Fn(0) = arma::mat(arma::rowvec{1.0, 0.5}); Fa(0) = arma::mat(1, 1, arma::fill::value(3.0));
  arma::field<arma::vec> ulamf(2, 2), vlamf(2, 2);
  ulamf(0, 0) = arma::vec{2.0, 3.0}; vlamf(0, 0) = arma::vec{1.0, 0.5};
  ulamf(1, 0) = arma::vec{4.0}; vlamf(1, 0) = arma::vec{2.0};
  ulamf(0, 1) = arma::vec{1.0}; vlamf(0, 1) = arma::vec{1.5};
  const arma::vec cc{1.0, 4.0}, cn{2.0}, ca{0.5};

  reval("set.seed(8)");
  qortyperddreg d = lamtyperddgen_(betaf, kcf, knf, kaf, b0c, b0n, b0a, Fc, Fn, Fa, ulamf, vlamf, cc, cn, ca);
  // z_j = F_j (beta_j - b0_j) / sqrt(c_j); a1 = a0 + s_j, d1 = d0 + z'z; lamst = G / (d1/2).
  struct Block { int r, c, j; double zz, a0, d0, s, scale; };
  // Listed in drawing order, by type and then by block, because the loop below replays the gamma
  // draws in this order.
  const Block blocks[] = {
      {0, 0, 0, 0.5 * 0.5 + 0.5 * 0.5, 2.0, 1.0, 2, 1.0},   // z = (0.5, 1.0 - 0.5)
      {0, 0, 1, 0.0, 3.0, 0.5, 1, 4.0},                     // beta equals its prior mean
      {1, 0, 0, 0.2 * 0.2 / 2.0, 4.0, 2.0, 2, 2.0},         // z = (0.3 - 0.1) / sqrt(2)
      {0, 1, 0, 1.8 * 1.8 / 0.5, 1.0, 1.5, 1, 0.5},         // z = 3 * 0.6 / sqrt(0.5)
  };
  reval("set.seed(8)");
  for (const Block& b : blocks) {
    // For the first block zz = 0.5, so a1 = 2 + 2 = 4 and d1 = 1 + 0.5 = 1.5, and the draw is a
    // Gamma(2) variate divided by 0.75.
    const double a1 = b.a0 + b.s, d1 = b.d0 + b.zz;
    EXPECT_NEAR(d.shlamf(b.r, b.c)(b.j), a1, 1e-12);
    EXPECT_NEAR(d.rtlamf(b.r, b.c)(b.j), d1, 1e-12);
    const double lamst = rnum("rgamma(1, " + num(a1 / 2) + ")") / (d1 / 2);
    EXPECT_NEAR(d.lamstf(b.r, b.c)(b.j), lamst, 1e-12 * lamst);
    // lamf is the draw on the scale of the prior precision, lamst / c_j; the second complier block
    // divides by 4.
    EXPECT_NEAR(d.lamf(b.r, b.c)(b.j), lamst / b.scale, 1e-12 * lamst);
  }
  EXPECT_EQ(d.lamf(1, 1).n_elem, 0u);

  // lamstgen_ draws one coefficient vector's blocks the same way, in place.
  arma::vec shape(3, arma::fill::value(-1.0)), rate(3, arma::fill::value(-1.0)), lambda(3, arma::fill::value(-1.0));
  reval("set.seed(8)");
  // The compliers come first in the joint draw, so from the same seed this call sees the same
  // variates. The -1 filling marks entries the function has not written, and only two blocks are
  // requested for vectors of length 3.
  arma::vec lamst = lamstgen_(betaf(0, 0), b0c, Fc, kcf, ulamf(0, 0), vlamf(0, 0), 2, cc, shape, rate, lambda);
  ASSERT_EQ(lamst.n_elem, 2u);
  EXPECT_NEAR(lamst(0), d.lamstf(0, 0)(0), 1e-14);
  EXPECT_EQ(shape(2), -1.0);  // entries past the blocks are untouched
  EXPECT_NEAR(lambda(1), lamst(1) / 4.0, 1e-14);
  // A block count of 0 gives an empty vector.
  EXPECT_EQ(lamstgen_(betaf(0, 0), b0c, Fc, kcf, ulamf(0, 0), vlamf(0, 0), 0, cc, shape, rate, lambda).n_elem, 0u);
}

TEST(Smoothness, BlockScaledPrecisionAndFieldSolves) {
  const arma::mat B = spd(4, 3.0);
  // Blocks of sizes 1 and 2 take factors 2 and 10; the rest of the 4 x 4 matrix keeps factor 1. So
  // S(0,0) = 2 * 3 = 6 and S(1,2) = 10 * 0.15 = 1.5, while S(0,1) stays 0.15 and S(3,3) stays 3.
  arma::mat S = makeB0inv_(B, arma::vec{2.0, 10.0}, arma::ivec{1, 2}, 4, 2);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double f = 1.0;
      if (i == 0 && j == 0) f = 2.0;
      if (i >= 1 && i <= 2 && j >= 1 && j <= 2) f = 10.0;
      EXPECT_DOUBLE_EQ(S(i, j), f * B(i, j)) << i << "," << j;
    }
  // With a block count of 0 the matrix comes back unchanged, whatever lambda holds.
  EXPECT_TRUE(arma::approx_equal(makeB0inv_(B, arma::vec{5.0}, arma::ivec{1}, 4, 0), B, "absdiff", 0));
  EXPECT_THROW_MSG(makeB0inv_(B, arma::vec{1.0}, arma::ivec{1}, 3, 1), "addition");
  EXPECT_THROW_MSG(makeB0inv_(B, arma::vec{1.0}, arma::ivec{0}, 4, 1), "Mat::submat()");

  arma::field<arma::mat> Bf(2, 2);
  arma::field<arma::vec> b0f(2, 2);
  for (int i = 0; i < 4; ++i) {
    Bf(i) = spd(2, 2.0 + i);
    b0f(i) = arma::vec{1.0 + i, -1.0};
  }
  arma::field<arma::vec> sol = fieldBinvfieldb0(Bf, b0f);
  // Multiplying back checks each slot's solution without a second solver.
  for (int i = 0; i < 4; ++i) EXPECT_LT(arma::abs(Bf(i) * sol(i) - b0f(i)).max(), 1e-12);
}

namespace {

// Cells of 5, 3, 4 and 6 units, 18 in all. A type has a design only in the cells where it can
// occur, and the widths differ (2, 3 and 2 coefficients), so using the wrong type's design would
// fail.
struct LikFixture {
  arma::field<arma::vec> ysf = arma::field<arma::vec>(2, 2);
  arma::field<arma::mat> Bcf = arma::field<arma::mat>(2, 2), Bnf = arma::field<arma::mat>(2, 2), Baf = arma::field<arma::mat>(2, 2);
  arma::field<arma::vec> betaf = arma::field<arma::vec>(2, 2);
  arma::field<double> s2f = arma::field<double>(2, 2);
  LikFixture() {
    ysf(0, 0) = outcome(5, 0.3); ysf(1, 0) = outcome(3, 1.0); ysf(0, 1) = outcome(4, -0.5); ysf(1, 1) = outcome(6, 0.8);
    Bcf(0, 0) = design(5, 2, -1.0); Bcf(1, 1) = design(6, 2, 0.0);
    Bnf(0, 0) = design(5, 3, -1.0); Bnf(1, 0) = design(3, 3, 0.1);
    Baf(0, 1) = design(4, 2, -0.9); Baf(1, 1) = design(6, 2, 0.0);
    betaf(0, 0) = arma::vec{0.5, 0.8}; betaf(1, 0) = arma::vec{1.0, 0.1, -0.1}; betaf(0, 1) = arma::vec{-0.2, 0.4};
    s2f(0, 0) = 0.5; s2f(1, 0) = 0.8; s2f(0, 1) = 0.3; s2f(1, 1) = 0.0;
  }
  // Variables carry the cell in their name, such as y00 or Bn10. The variances are not sent: the R
  // function has 0.5, 0.8 and 0.3 written in, which must stay equal to s2f.
  void toR() const {
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 2; ++c) {
        const std::string cell = std::to_string(r) + std::to_string(c);
        rset("y" + cell, Rcpp::wrap(ysf(r, c)));
        rset("Bc" + cell, Rcpp::wrap(Bcf(r, c)));
        rset("Bn" + cell, Rcpp::wrap(Bnf(r, c)));
        rset("Ba" + cell, Rcpp::wrap(Baf(r, c)));
      }
    rset("bc", Rcpp::wrap(betaf(0, 0))); rset("bn", Rcpp::wrap(betaf(1, 0))); rset("ba", Rcpp::wrap(betaf(0, 1)));
  }
};

// Direct computation of the mixture log-likelihood in R.
const char* kRLik = R"(
lik <- function(q, nu = NULL) {
  d <- function(y, mu, s2) if (is.null(nu)) dnorm(y, mu, sqrt(s2)) else dt((y - mu) / sqrt(s2), nu) / sqrt(s2)
  sum(log(q[1] * d(y00, Bc00 %*% bc, 0.5) + q[2] * d(y00, Bn00 %*% bn, 0.8))) +
    sum(log(q[2] * d(y10, Bn10 %*% bn, 0.8))) + sum(log(q[3] * d(y01, Ba01 %*% ba, 0.3))) +
    sum(log(q[1] * d(y11, Bc11 %*% bc, 0.5) + q[3] * d(y11, Ba11 %*% ba, 0.3)))
}
)";

}  // namespace

TEST(MixtureLoglik, AgreesWithADirectComputationInR) {
  LikFixture f;
  f.toR();
  reval(kRLik);
  // The second vector adds up to 2: the q are plain weights, and the likelihood must not normalise
  // them.
  const arma::vec qs[] = {{0.5, 0.3, 0.2}, {1.0, 0.6, 0.4}, {0.2, 0.7, 0.1}};
  for (const arma::vec& q : qs) {
    const std::string rq = "c(" + num(q(0)) + ", " + num(q(1)) + ", " + num(q(2)) + ")";
    EXPECT_NEAR(liktyperdd_(f.ysf, f.Bcf, f.Bnf, f.Baf, f.betaf, f.s2f, q), rnum("lik(" + rq + ")"), 1e-10);
    EXPECT_NEAR(likttyperdd_(f.ysf, f.Bcf, f.Bnf, f.Baf, f.betaf, f.s2f, q, 3.0), rnum("lik(" + rq + ", 3)"), 1e-10);
  }
  // Doubling every probability adds log 2 per unit.
  const arma::vec q{0.5, 0.3, 0.2};
  // The fixture has 5 + 3 + 4 + 6 = 18 units, and a factor 2 on q comes out of each unit's sum, in
  // mixed and pure cells alike.
  EXPECT_NEAR(liktyperdd_(f.ysf, f.Bcf, f.Bnf, f.Baf, f.betaf, f.s2f, 2.0 * q) -
                  liktyperdd_(f.ysf, f.Bcf, f.Bnf, f.Baf, f.betaf, f.s2f, q),
              18 * std::log(2.0), 1e-10);
  // Very large degrees of freedom approach the normal form.
  EXPECT_NEAR(likttyperdd_(f.ysf, f.Bcf, f.Bnf, f.Baf, f.betaf, f.s2f, q, 1e8),
              liktyperdd_(f.ysf, f.Bcf, f.Bnf, f.Baf, f.betaf, f.s2f, q), 1e-5);
  // A pure cell whose probability is 0 makes the likelihood -inf.
  EXPECT_EQ(liktyperdd_(f.ysf, f.Bcf, f.Bnf, f.Baf, f.betaf, f.s2f, arma::vec{0.5, 0.0, 0.5}),
            -std::numeric_limits<double>::infinity());
}

TEST(MixtureLoglik, AFarOutlierStaysFinite) {
  LikFixture f;
  f.ysf(0, 0)(2) = 1e3;  // every density of this unit underflows as an exponential
  f.ysf(1, 1)(0) = -1e3;
  const arma::vec q{0.5, 0.3, 0.2};
  const double ll = liktyperdd_(f.ysf, f.Bcf, f.Bnf, f.Baf, f.betaf, f.s2f, q);
  EXPECT_TRUE(std::isfinite(ll));
  // The outlier of cell (0,0) contributes log(q_c phi_c + q_n phi_n) on the log scale.
  const double lc = -0.5 * std::log(2 * M_PI * 0.5) - std::pow(1e3 - arma::as_scalar(f.Bcf(0, 0).row(2) * f.betaf(0, 0)), 2) / (2 * 0.5);
  // The smaller variance punishes the outlier more: the exponent is about -625,000 for the
  // never-takers against about -1,000,000 for the compliers, both far below what exp() can
  // represent.
  const double ln = -0.5 * std::log(2 * M_PI * 0.8) - std::pow(1e3 - arma::as_scalar(f.Bnf(0, 0).row(2) * f.betaf(1, 0)), 2) / (2 * 0.8);
  const double mx = std::max(lc, ln);
  // Taking the larger exponent out first makes one of the two exponentials exactly 1, so the
  // logarithm stays finite even when the other underflows to 0.
  const double term = mx + std::log(0.5 * std::exp(lc - mx) + 0.3 * std::exp(ln - mx));
  LikFixture g;
  g.ysf(0, 0).shed_row(2);
  g.Bcf(0, 0).shed_row(2);
  g.Bnf(0, 0).shed_row(2);
  // g starts from clean data, so the outlier of cell (1,1) is copied over. It then enters both
  // sides and cancels, leaving the term of cell (0,0) as the difference.
  g.ysf(1, 1) = f.ysf(1, 1);
  EXPECT_NEAR(ll, liktyperdd_(g.ysf, g.Bcf, g.Bnf, g.Baf, g.betaf, g.s2f, q) + term, 1e-6 * std::abs(ll));
  // An empty cell contributes exactly 0: dropping cell (0,1) removes its term.
  LikFixture base, e;
  // The design keeps its 2 columns with 0 rows, so it still fits the coefficients of the
  // always-takers.
  e.ysf(0, 1).reset();
  e.Baf(0, 1).set_size(0, 2);
  const arma::vec r01 = base.ysf(0, 1) - base.Baf(0, 1) * base.betaf(0, 1);
  // Cell (0,1) holds always-takers alone, so a unit's term is a single log density with q_a = 0.2
  // and variance 0.3, without a mixture sum.
  const double s01 = arma::accu(std::log(0.2) - 0.5 * std::log(2 * M_PI * 0.3) - arma::square(r01) / (2 * 0.3));
  EXPECT_NEAR(liktyperdd_(e.ysf, e.Bcf, e.Bnf, e.Baf, e.betaf, e.s2f, q),
              liktyperdd_(base.ysf, base.Bcf, base.Bnf, base.Baf, base.betaf, base.s2f, q) - s01, 1e-10);
}

TEST(MixtureLoglik, LibraryFormsSharedCoefficientsAndWeightedSums) {
  LikFixture f;
  // One coefficient vector for all types: designs of equal width.
  arma::field<arma::mat> Bnaf(2, 2);
  // Never-takers and always-takers share one design field here, which works because each of its
  // cells now has two columns.
  Bnaf(0, 0) = design(5, 2, -1.0); Bnaf(1, 0) = design(3, 2, 0.1); Bnaf(0, 1) = f.Baf(0, 1); Bnaf(1, 1) = f.Baf(1, 1);
  const arma::vec beta{0.3, 0.2};
  arma::field<arma::vec> same(2, 2);
  same(0, 0) = beta; same(1, 0) = beta; same(0, 1) = beta;
  const arma::vec q{0.5, 0.3, 0.2};
  EXPECT_DOUBLE_EQ(liktyperddr_(f.ysf, f.Bcf, Bnaf, beta, f.s2f, q),
                   liktyperdd_(f.ysf, f.Bcf, Bnaf, Bnaf, same, f.s2f, q));
  // liktype_: q-weighted sums of normal log densities; slot (1,1) holds the
  // compliers' parameters of cell (1,1).
  same(1, 1) = beta;
  arma::field<double> s2 = f.s2f;
  // In the fixture this slot is 0 because liktyperdd_ finds the complier variance in slot (0,0).
  // liktype_ reads slot (1,1) for the compliers of cell (1,1), so it gets the same 0.5.
  s2(1, 1) = s2(0, 0);
  double expect = 0.0;
  auto lsum = [](const arma::vec& y, const arma::mat& X, const arma::vec& b, double v) {
    return arma::accu(-0.5 * std::log(2 * M_PI * v) - arma::square(y - X * b) / (2 * v));
  };
  // The weights stand outside the logarithm: a mixed cell adds q_c times one sum of log densities
  // plus q_n times the other, not the log of a weighted sum of densities. Pure cells are weighted
  // too.
  expect += 0.5 * lsum(f.ysf(0, 0), f.Bcf(0, 0), beta, 0.5) + 0.3 * lsum(f.ysf(0, 0), Bnaf(0, 0), beta, 0.8);
  expect += 0.3 * lsum(f.ysf(1, 0), Bnaf(1, 0), beta, 0.8) + 0.2 * lsum(f.ysf(0, 1), Bnaf(0, 1), beta, 0.3);
  expect += 0.5 * lsum(f.ysf(1, 1), f.Bcf(1, 1), beta, 0.5) + 0.2 * lsum(f.ysf(1, 1), Bnaf(1, 1), beta, 0.3);
  EXPECT_NEAR(liktype_(f.ysf, f.Bcf, Bnaf, same, s2, q), expect, 1e-9);
}

TEST(TypeBlocks, APureCellWithoutRowsOrColumnsAddsNothing) {
  Split s;
  Split t = s;
  // Cell (1,0) as a 0 x 0 design next to never-takers drawn in cell (0,0).
  s.ynf(1, 0).reset();
  s.Xnf(1, 0).reset();
  t.ynf(1, 0).reset();
  t.Xnf(1, 0).set_size(0, 3);
  reval("set.seed(6)");
  qortyperddreg a = betas2typerddgenmain_(s.ycf, s.ynf, s.yaf, s.Xcf, s.Xnf, s.Xaf, s.nof, s.kcf, s.knf, s.kaf,
                                          s.betaf, s.s2f, s.lamf, s.b0c, s.b0n, s.b0a, s.A0c, s.A0n, s.A0a,
                                          s.nu0f, s.delta0f);
  reval("set.seed(6)");
  qortyperddreg b = betas2typerddgenmain_(t.ycf, t.ynf, t.yaf, t.Xcf, t.Xnf, t.Xaf, t.nof, t.kcf, t.knf, t.kaf,
                                          t.betaf, t.s2f, t.lamf, t.b0c, t.b0n, t.b0a, t.A0c, t.A0n, t.A0a,
                                          t.nu0f, t.delta0f);
  EXPECT_TRUE(arma::approx_equal(a.betaf(1, 0), b.betaf(1, 0), "absdiff", 0));
  EXPECT_EQ(a.s2f(1, 0), b.s2f(1, 0));
}

// With no complier in either mixed cell, no row informs the complier blocks:
// given the rest, (beta_j, lamst_j) has its joint prior lamst_j ~ Gamma(a0/2,
// rate d0/2), beta_j | lamst_j ~ N(b0_j, (lamst_j / c_j F_j'F_j)^-1). Alternating
// the sampler's coefficient step and smoothness step must then leave that
// prior invariant: lamst_j keeps its gamma law and T_j = lambda_j (beta_j -
// b0_j)' F_j'F_j (beta_j - b0_j) is chi-square with s_j degrees of freedom,
// whatever lamst_j is. (Drawing lamst_j from its prior while keeping beta_j
// would break the pairing: T_j would then scale with lamst_new / lamst_old.)
TEST(Smoothness, AnUninformedBlockIsDrawnWithItsCoefficientsFromTheirJointPrior) {
  Split s;
  s.kcf = arma::ivec{2, 1};
  const arma::mat Q0 = spd(2, 2.0), Q1(1, 1, arma::fill::value(1.5));
  // The precision is made block diagonal. Entries between the blocks would tie the two coefficient
  // blocks together a priori, and the separate laws checked below would no longer hold.
  s.A0c.zeros(3, 3);
  s.A0c.submat(0, 0, 1, 1) = Q0;
  s.A0c(2, 2) = Q1(0, 0);
  // Without complier rows the likelihood terms of their update vanish, so the coefficient step
  // draws them from the prior given the current lambda.
  s.ycf(0, 0).reset(); s.ycf(1, 1).reset();
  s.Xcf(0, 0).set_size(0, 3); s.Xcf(1, 1).set_size(0, 3);
  arma::field<arma::vec> b0c(2, 1), b0n(2, 1), b0a(2, 1);
  b0c(0) = s.b0c.head(2); b0c(1) = s.b0c.tail(1);
  b0n(0) = s.b0n.head(1); b0n(1) = s.b0n.tail(2);
  b0a(0) = s.b0a.head(1); b0a(1) = s.b0a.tail(1);
  arma::field<arma::mat> Fc(2, 1), Fn(2, 1), Fa(2, 1);
  // chol() returns the upper factor F with F'F = Q. The coefficient step uses Q through A0c and
  // the smoothness step uses F, so both must describe the same prior for the chain to leave it
  // invariant.
  Fc(0) = arma::chol(Q0); Fc(1) = arma::chol(Q1);
  Fn(0) = arma::chol(s.A0n.submat(0, 0, 0, 0)); Fn(1) = arma::chol(s.A0n.submat(1, 1, 2, 2));
  Fa(0) = arma::chol(s.A0a.submat(0, 0, 0, 0)); Fa(1) = arma::chol(s.A0a.submat(1, 1, 1, 1));
  arma::field<arma::vec> ulamf(2, 2), vlamf(2, 2);
  ulamf(0, 0) = arma::vec{2.0, 4.0}; vlamf(0, 0) = arma::vec{2.0, 2.0};  // Gamma(1, 1), Gamma(2, 1)
  ulamf(1, 0) = ulamf(0, 1) = arma::vec{2.0, 2.0};
  vlamf(1, 0) = vlamf(0, 1) = arma::vec{2.0, 2.0};
  const arma::vec cc{1.0, 2.0}, cn{1.0, 1.0}, ca{1.0, 1.0};

  // The type split of one iteration: no complier anywhere.
  arma::field<int> Nf(2, 2);
  // Cell totals that agree with the split: with no complier, all units of the mixed cells are
  // counted in nof.
  Nf(0, 0) = 2; Nf(1, 0) = 5; Nf(0, 1) = 4; Nf(1, 1) = 2;
  qortyperddreg split;
  split.ncf = arma::field<int>(2, 2);
  split.nof = s.nof;
  split.ncf(0, 0) = split.ncf(1, 1) = 0;
  const rddsteps::EmptyBlocks empty = rddsteps::emptyblocks(split, Nf, s.kcf, s.knf, s.kaf);
  ASSERT_TRUE(empty.any);
  EXPECT_EQ(empty.block[0], std::vector<bool>({true, true}));
  EXPECT_EQ(empty.block[1], std::vector<bool>({false, false}));
  EXPECT_EQ(empty.block[2], std::vector<bool>({false, false}));

  reval("set.seed(31)");
  const int N = 4000;
  arma::mat lamst(2, N), T(2, N);
  for (int i = 0; i < N; ++i) {
    const qortyperddreg b = betas2typerddgenmain_(s.ycf, s.ynf, s.yaf, s.Xcf, s.Xnf, s.Xaf, s.nof, s.kcf,
                                                  s.knf, s.kaf, s.betaf, s.s2f, s.lamf, s.b0c, s.b0n,
                                                  s.b0a, s.A0c, s.A0n, s.A0a, s.nu0f, s.delta0f);
    // A modifiable copy is passed on. What it holds after lamtypedraw, not b.betaf, is used for T
    // and carried into the next pass, so each lambda stays paired with the coefficients that
    // belong to it.
    arma::field<arma::vec> beta = b.betaf;
    const qortyperddreg l = rddsteps::lamtypedraw(beta, s.lamf, s.kcf, s.knf, s.kaf, b0c, b0n, b0a, Fc,
                                                  Fn, Fa, ulamf, vlamf, cc, cn, ca, &empty);
    // An uninformed block's full conditional is its prior.
    EXPECT_EQ(l.shlamf(0, 0)(1), 4.0);
    EXPECT_EQ(l.rtlamf(0, 0)(1), 2.0);
    const arma::vec d0 = beta(0, 0).head(2) - b0c(0), d1 = beta(0, 0).tail(1) - b0c(1);
    // Uses lamf and not lamstf, because the prior precision of the coefficients is lambda_j
    // F_j'F_j with lambda_j = lamst_j / c_j.
    T(0, i) = l.lamf(0, 0)(0) * arma::as_scalar(d0.t() * Q0 * d0);
    T(1, i) = l.lamf(0, 0)(1) * arma::as_scalar(d1.t() * Q1 * d1);
    lamst.col(i) = l.lamstf(0, 0);
    // Feeds the draws back so that the passes form one chain. The variances are copied slot by
    // slot because slot (1,1) belongs to no type and comes back as NaN.
    s.betaf = beta;
    s.lamf = l.lamf;
    s.s2f(0, 0) = b.s2f(0, 0); s.s2f(1, 0) = b.s2f(1, 0); s.s2f(0, 1) = b.s2f(0, 1);
  }
  // Row j of each matrix holds the 4000 draws of block j. For independent draws the rank
  // correlation has a standard deviation of about 1 / sqrt(4000) = 0.016, so the bound 0.06 below
  // is nearly four of them.
  rset("lamst", Rcpp::wrap(lamst));
  rset("T", Rcpp::wrap(T));
  // Exact laws, checked by Kolmogorov-Smirnov; the seed is fixed, so the
  // p-values are too.
  EXPECT_GT(rnum("ks.test(lamst[1, ], pgamma, 1, 1)$p.value"), 1e-3);
  EXPECT_GT(rnum("ks.test(lamst[2, ], pgamma, 2, 1)$p.value"), 1e-3);
  EXPECT_GT(rnum("ks.test(T[1, ], pchisq, 2)$p.value"), 1e-3);
  EXPECT_GT(rnum("ks.test(T[2, ], pchisq, 1)$p.value"), 1e-3);
  // And T is independent of lamst.
  EXPECT_LT(std::abs(rnum("cor(T[1, ], lamst[1, ], method = 'spearman')")), 0.06);
  EXPECT_TRUE(lamst.is_finite());
}

// A decomposition that fails inside a block names the step, the run and the
// type, followed by the matrix library's own text.
TEST(TypeBlocks, AFailingDecompositionNamesTheStepAndTheType) {
  Split s;
  const arma::mat notpd = -spd(2, 1.0);  // no posterior precision is positive definite
  // The always-takers must have no rows: X'X / s2 could otherwise outweigh the negative prior and
  // make the sum positive definite. The compliers and never-takers keep good inputs, so the error
  // has to name the third type.
  s.yaf(0, 1).reset(); s.Xaf(0, 1).set_size(0, 2);
  s.nof(1, 1) = 0;
  EXPECT_THROW_MSG(betas2typerddgenmain_(s.ycf, s.ynf, s.yaf, s.Xcf, s.Xnf, s.Xaf, s.nof, s.kcf, s.knf,
                                         s.kaf, s.betaf, s.s2f, s.lamf, s.b0c, s.b0n, s.b0a, s.A0c, s.A0n,
                                         notpd, s.nu0f, s.delta0f),
                   "the coefficient and variance step (main run) of the always-takers failed: inv_sympd()");
  // Any points of the right length will do, since the decomposition fails before the ordinate is
  // reached.
  arma::field<arma::vec> betastar = s.betaf;
  EXPECT_THROW_MSG(betas2typerddgenreducedbeta_(s.ycf, s.ynf, s.yaf, s.Xcf, s.Xnf, s.Xaf, s.nof, s.kcf,
                                                s.knf, s.kaf, s.betaf, s.s2f, s.lamf, s.b0c, s.b0n, s.b0a,
                                                s.A0c, s.A0n, notpd, betastar),
                   "the coefficient step (second reduced run) of the always-takers failed");
}

// Which blocks a type split leaves without rows. The complier pieces left
// and right of the threshold see only their own mixed cell; every other block
// (a complier covariate block, the never-takers' and always-takers' blocks)
// sees all the rows of its type.
TEST(Smoothness, EmptyBlocksAreThoseOfATypeOrPieceWithoutRows) {
  // The three complier blocks are, in order, the piece left of the threshold, the piece right of
  // it and a covariate block.
  const arma::ivec kcf{2, 2, 1}, knf{1, 2}, kaf{1, 2};
  using B = std::vector<bool>;
  // Counts of one split and the flags expected from it: c, n and a hold one flag per block of the
  // compliers, never-takers and always-takers.
  struct Case {
    const char* name;
    int nc00, no00, nc11, no11, N10, N01;
    B c, n, a;
  };
  // With nc00 = 0 and nc11 = 4 only the left piece is empty, because the covariate block still
  // sees the 4 compliers on the right. It becomes empty only when both counts are 0.
  const Case cases[] = {
      {"every type in every cell", 3, 2, 4, 1, 5, 6, {false, false, false}, {false, false}, {false, false}},
      {"no complier left of the threshold", 0, 5, 4, 1, 5, 6, {true, false, false}, {false, false}, {false, false}},
      {"no complier right of it", 3, 2, 0, 5, 5, 6, {false, true, false}, {false, false}, {false, false}},
      {"no complier at all", 0, 5, 0, 5, 5, 6, {true, true, true}, {false, false}, {false, false}},
      {"never-takers only in their pure cell", 5, 0, 4, 1, 5, 6, {false, false, false}, {false, false}, {false, false}},
      {"no never-taker anywhere", 5, 0, 4, 1, 0, 6, {false, false, false}, {true, true}, {false, false}},
      {"no always-taker anywhere", 3, 2, 5, 0, 5, 0, {false, false, false}, {false, false}, {true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    arma::field<int> Nf(2, 2);
    // The totals of the mixed cells are the sums of their two types, so each case is a consistent
    // split.
    Nf(0, 0) = c.nc00 + c.no00;
    Nf(1, 1) = c.nc11 + c.no11;
    Nf(1, 0) = c.N10;
    Nf(0, 1) = c.N01;
    const rddsteps::EmptyBlocks e =
        rddsteps::emptyblocks(c.nc00, c.no00, c.nc11, c.no11, Nf, kcf, knf, kaf);
    EXPECT_EQ(e.block[0], c.c);
    EXPECT_EQ(e.block[1], c.n);
    EXPECT_EQ(e.block[2], c.a);
    // Worked out from the expected flags, so the cases without an empty block also check that any
    // is false.
    const bool any = std::count(c.c.begin(), c.c.end(), true) + std::count(c.n.begin(), c.n.end(), true) +
                         std::count(c.a.begin(), c.a.end(), true) > 0;
    EXPECT_EQ(e.any, any);
  }
}
