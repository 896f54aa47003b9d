/*
 * Checks the conjugate update of all three types, which draws the variance with the coefficients
 * integrated out and then the coefficients given it, against the same computation in R. Building a
 * Block runs the R script and copies its data into C++ fields; run() calls the sampler block,
 * rtwin() replays the draws in R from the same seed, and expecttwin() compares the two. rtwin()
 * must come before expecttwin(), which reads the list tw it leaves in R's workspace.
 */
#include "rtest.h"
#include "rdd/samplers/typesteps2.h"

#include <cmath>
#include <cstdio>
#include <string>

using kvtest::reval;
using kvtest::rmat;
using kvtest::rnum;
using kvtest::rvec;

namespace {

// Type-split data made in R: compliers (c0 from cell (0,0), c1 from (1,1)),
// never-takers (n0 drawn in (0,0), n1 the pure cell), always-takers (a0 the
// pure cell, a1 drawn in (1,1)), with prior pieces and points for the
// ordinates. conj() is the conjugate update of one type written out in R.
const char* kRConjugate = R"(
set.seed(5)
dsg <- function(n, k) cbind(1, matrix(rnorm(n * (k - 1)), n, k - 1))
spdm <- function(k) { M <- matrix(rnorm(k * k), k); crossprod(M) / k + diag(k) }
yc0 <- rnorm(5); Xc0 <- dsg(5, 3); yc1 <- rnorm(4); Xc1 <- dsg(4, 3)
yn0 <- rnorm(3); Xn0 <- dsg(3, 3); yn1 <- rnorm(6); Xn1 <- dsg(6, 3)
ya0 <- rnorm(4); Xa0 <- dsg(4, 2); ya1 <- rnorm(2); Xa1 <- dsg(2, 2)
A0c <- spdm(3); A0n <- spdm(3); A0a <- spdm(2)
conj <- function(y, X, sizes, lam, b0, A0inv, nu0, d0, bstar, s2star) {
  B0 <- A0inv; o <- 0
  for (j in seq_along(sizes)) { i <- o + seq_len(sizes[j]); B0[i, i] <- lam[j] * A0inv[i, i]; o <- o + sizes[j] }
  B1inv <- crossprod(X) + B0; B1 <- solve(B1inv)
  b1 <- drop(B1 %*% (crossprod(X, y) + B0 %*% b0))
  a1 <- (length(y) + nu0) / 2
  d1 <- drop(sum(y^2) + d0 + t(b0) %*% B0 %*% b0 - t(b1) %*% B1inv %*% b1) / 2
  s2 <- d1 / rgamma(1, a1)
  beta <- drop(b1 + sqrt(s2) * t(chol(B1)) %*% rnorm(ncol(X)))
  V <- s2star * B1; d <- bstar - b1
  list(beta = beta, s2 = s2, B0 = B0,
       pdfs2 = a1 * log(d1) - lgamma(a1) - (a1 + 1) * log(s2star) - d1 / s2star,
       pdfb = drop(-0.5 * (length(d) * log(2 * pi) + determinant(V)$modulus + t(d) %*% solve(V, d))))
}
)";

// Inputs of one call. Data sit in the slot of their cell, while the parameters of a type sit in
// one slot each: compliers (0,0), never-takers (1,0), always-takers (0,1).
struct Block {
  using vecs = arma::field<arma::vec>;
  using mats = arma::field<arma::mat>;
  using reals = arma::field<double>;
  vecs ycf = vecs(2, 2), ynf = vecs(2, 2), yaf = vecs(2, 2);
  mats Xcf = mats(2, 2), Xnf = mats(2, 2), Xaf = mats(2, 2);
  arma::field<int> nof = arma::field<int>(2, 2);
  arma::ivec kcf{1, 2}, knf{2, 1}, kaf{2};
  vecs lamf = vecs(2, 2), betastarf = vecs(2, 2);
  arma::vec b0c{0.1, -0.2, 0.3}, b0n{0.5, 0.0, -0.4}, b0a{-0.3, 0.6};
  arma::mat A0c, A0n, A0a;
  reals nu0f = reals(2, 2), delta0f = reals(2, 2), s2starf = reals(2, 2);

  Block() {
    // The script calls set.seed(5) and rewrites its globals, so building any Block resets R's
    // stream. Tests therefore set their own seed after construction.
    reval(kRConjugate);
    ycf(0, 0) = rvec("yc0"); Xcf(0, 0) = rmat("Xc0"); ycf(1, 1) = rvec("yc1"); Xcf(1, 1) = rmat("Xc1");
    ynf(0, 0) = rvec("yn0"); Xnf(0, 0) = rmat("Xn0"); ynf(1, 0) = rvec("yn1"); Xnf(1, 0) = rmat("Xn1");
    yaf(0, 1) = rvec("ya0"); Xaf(0, 1) = rmat("Xa0"); yaf(1, 1) = rvec("ya1"); Xaf(1, 1) = rmat("Xa1");
    A0c = rmat("A0c"); A0n = rmat("A0n"); A0a = rmat("A0a");
    nof(0, 0) = 3; nof(1, 0) = 6; nof(0, 1) = 4; nof(1, 1) = 2;
    // Each lambda multiplies one diagonal block of the prior precision. For the compliers, with
    // sizes (1, 2), 3.0 scales entry (1,1) of A0c and 0.5 the 2 x 2 block after it; the entries
    // between the blocks keep their value.
    lamf(0, 0) = arma::vec{3.0, 0.5}; lamf(1, 0) = arma::vec{0.8, 2.0}; lamf(0, 1) = arma::vec{1.7};
    betastarf(0, 0) = arma::vec{0.2, 0.1, -0.1}; betastarf(1, 0) = arma::vec{0.4, 0.0, 0.3};
    betastarf(0, 1) = arma::vec{-0.2, 0.5};
    // The posterior shape is (rows + nu0) / 2: (9 + 5) / 2 = 7 for the compliers, (9 + 6) / 2 =
    // 7.5 for the never-takers and (6 + 7) / 2 = 6.5 for the always-takers.
    const double nu0[3] = {5, 6, 7}, d0[3] = {2, 3, 1}, s2s[3] = {0.9, 1.2, 0.7};
    const arma::uword slot[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    for (int t = 0; t < 3; ++t) {
      nu0f(slot[t][0], slot[t][1]) = nu0[t];
      delta0f(slot[t][0], slot[t][1]) = d0[t];
      s2starf(slot[t][0], slot[t][1]) = s2s[t];
    }
    nu0f(1, 1) = delta0f(1, 1) = s2starf(1, 1) = 0.0;
  }
  qortyperddreg run(int flag) const {
    return betas2typerddgen_(ycf, ynf, yaf, Xcf, Xnf, Xaf, nof, kcf, knf, kaf, lamf, b0c, b0n, b0a,
                             A0c, A0n, A0a, nu0f, delta0f, flag, betastarf, s2starf);
  }
};

std::string rv(const arma::vec& v) {
  std::string s = "c(";
  char buf[40];
  for (arma::uword i = 0; i < v.n_elem; ++i) {
    std::snprintf(buf, sizeof buf, "%s%.17g", i ? ", " : "", v(i));
    s += buf;
  }
  return s + ")";
}

// The R twin of one call: three conj() updates in type order from `seed`.
// ydata / Xdata give each type's stacked data as R expressions.
void rtwin(const Block& b, int seed, const std::string (&ydata)[3], const std::string (&Xdata)[3]) {
  // These sizes repeat kcf, knf and kaf of Block and must change with them.
  const char* sizes[3] = {"c(1, 2)", "c(2, 1)", "c(2)"};
  const char* pri[3][2] = {{"b0c", "A0c"}, {"b0n", "A0n"}, {"b0a", "A0a"}};
  const arma::uword slot[3][2] = {{0, 0}, {1, 0}, {0, 1}};
  reval("b0c <- " + rv(b.b0c) + "; b0n <- " + rv(b.b0n) + "; b0a <- " + rv(b.b0a));
  // Seeded once, before the loop: the three updates share one stream, so a sampler that visited
  // the types in another order would not match.
  reval("set.seed(" + std::to_string(seed) + "); tw <- list()");
  for (int t = 0; t < 3; ++t) {
    const arma::uword r = slot[t][0], c = slot[t][1];
    char nums[120];
    std::snprintf(nums, sizeof nums, "%.17g, %.17g, ", b.nu0f(r, c), b.delta0f(r, c));
    char s2s[40];
    std::snprintf(s2s, sizeof s2s, "%.17g", b.s2starf(r, c));
    reval("tw[[" + std::to_string(t + 1) + "]] <- conj(" + ydata[t] + ", " + Xdata[t] + ", " +
          sizes[t] + ", " + rv(b.lamf(r, c)) + ", " + pri[t][0] + ", " + pri[t][1] + ", " + nums +
          rv(b.betastarf(r, c)) + ", " + s2s + ")");
  }
}

const std::string kY[3] = {"c(yc0, yc1)", "c(yn0, yn1)", "c(ya0, ya1)"};
const std::string kX[3] = {"rbind(Xc0, Xc1)", "rbind(Xn0, Xn1)", "rbind(Xa0, Xa1)"};

void expecttwin(const qortyperddreg& out, bool ordinates) {
  const arma::uword slot[3][2] = {{0, 0}, {1, 0}, {0, 1}};
  for (int t = 0; t < 3; ++t) {
    SCOPED_TRACE(testing::Message() << "type " << t);
    const arma::uword r = slot[t][0], c = slot[t][1];
    const std::string tw = "tw[[" + std::to_string(t + 1) + "]]";
    EXPECT_LT(arma::abs(out.betaf(r, c) - rvec(tw + "$beta")).max(), 1e-10);
    EXPECT_NEAR(out.s2f(r, c), rnum(tw + "$s2"), 1e-10);
    EXPECT_LT(arma::abs(out.priorcovf(r, c) - rmat(tw + "$B0")).max(), 1e-14);
    if (ordinates) {
      EXPECT_NEAR(out.pdfs2f(r, c), rnum(tw + "$pdfs2"), 1e-9);
      EXPECT_NEAR(out.pdfbf(r, c), rnum(tw + "$pdfb"), 1e-9);
    } else {
      // Without the ordinates the two fields still exist as 2 x 2, filled with NaN.
      EXPECT_TRUE(std::isnan(out.pdfs2f(r, c)));
      EXPECT_TRUE(std::isnan(out.pdfbf(r, c)));
    }
  }
  EXPECT_EQ(out.betaf(1, 1).n_elem, 0u);
  EXPECT_TRUE(std::isnan(out.s2f(1, 1)));
  EXPECT_EQ(out.priorcovf(1, 1).n_elem, 0u);
  EXPECT_EQ(out.pdfs2f.n_rows, 2u);
  EXPECT_EQ(out.pdfbf.n_cols, 2u);
  EXPECT_EQ(out.lamf.n_elem, 0u);  // nothing beyond the block's own members
}

}  // namespace

// Variance from its marginal posterior, then the coefficients given it, from
// R's stream in type order; the flag only adds the two ordinates.
TEST(ConjugateTypeBlock, JointDrawsAndOrdinatesFollowTheirClosedForms) {
  const Block b;
  // The twin is the same for every flag because evaluating an ordinate uses no random number. Flag
  // 2 shows that only the value 1 asks for ordinates.
  for (int flag : {1, 0, 2}) {
    SCOPED_TRACE(flag);
    reval("set.seed(17)");
    const qortyperddreg out = b.run(flag);
    rtwin(b, 17, kY, kX);
    expecttwin(out, flag == 1);
  }
}

// A never-taker group left empty by the draw is not read; a type without rows
// draws from its prior.
TEST(ConjugateTypeBlock, EmptyMixedGroupsAndATypeWithoutRows) {
  Block b;
  b.nof(0, 0) = 0;
  b.ynf(0, 0) = arma::vec{99.0};
  b.Xnf(0, 0) = arma::mat(1, 7, arma::fill::ones);  // another width: would fail if stacked
  b.nof(1, 1) = 0;
  // With nof(1,1) = 0 this leaves the always-takers without rows, and the 0 x 2 design still
  // carries their width. The data terms vanish and b1 equals b0, so the variance has shape 7 / 2 =
  // 3.5 and rate 1 / 2 = 0.5, its prior.
  b.yaf(0, 1).reset();
  b.Xaf(0, 1).set_size(0, 2);
  reval("set.seed(23)");
  const qortyperddreg out = b.run(1);
  const std::string y[3] = {kY[0], "yn1", "numeric(0)"};
  const std::string X[3] = {kX[0], "Xn1", "matrix(0, 0, 2)"};
  rtwin(b, 23, y, X);
  expecttwin(out, true);
}

TEST(ConjugateTypeBlock, ShapeErrorsComeFromTheMatrixLibrary) {
  Block b;
  b.A0a = arma::eye(3, 3);
  EXPECT_THROW_MSG(b.run(1), "addition");
  b = Block();
  // The never-takers have two coefficient blocks, so reading the second lambda runs past the end.
  b.lamf(1, 0) = arma::vec{1.0};
  EXPECT_THROW_MSG(b.run(1), "Mat::operator(): index out of bounds");
  b = Block();
  b.Xcf(1, 1) = arma::mat(4, 2, arma::fill::ones);
  EXPECT_THROW_MSG(b.run(0), "join_cols() / join_vert(): number of columns must be the same");
  b = Block();
  // A 1 x 2 field still has slot (0,0), so the compliers pass and the failure comes at slot (1,0).
  b.betastarf = Block::vecs(1, 2);  // no never-taker slot
  b.betastarf(0, 0) = Block().betastarf(0, 0);
  EXPECT_THROW_MSG(b.run(1), "field::operator(): index out of bounds");
}
