/*
 * Shows that gaussregclam2_, which takes two prior bases, is the same model as the general block
 * sampler behind fitk. Both are started from the same seed and compared exactly, down to the
 * printed text. Further tests check that the factors used for lambda come from the bases
 * themselves, that surplus prior entries change nothing, and that badly shaped input fails with a
 * known message. Because the generator is shared, reseeding directly before each fit is what makes
 * the comparisons valid.
 */
#include "rtest.h"
#include "blockdata.h"
#include "modeltest.h"
#include "models/smoothreg2.h"

#include <cmath>

using kvtest::reval;
using kvtest::rnum;

namespace {

// Takes the same arguments as fitk, so expect_failures can drive either of them.
qorreg fit2(const kvblock::BlockData& d, int n0, int m) {
  return gaussregclam2_(d.y, d.X, d.b0, d.A0inv, arma::field<arma::mat>(), d.A0invp, d.s2mean,
                        d.s2sd, d.lamstmean, d.lamstsd, d.escale, n0, m);
}

// Demands identical numbers, not close ones. The sizes are asserted first; a failed ASSERT leaves
// only this helper, and the calling test goes on.
void expect_same(const arma::mat& a, const arma::mat& b, const char* what) {
  ASSERT_EQ(a.n_rows, b.n_rows) << what;
  ASSERT_EQ(a.n_cols, b.n_cols) << what;
  EXPECT_TRUE(arma::approx_equal(a, b, "absdiff", 0.0)) << what;
}

}  // namespace

TEST(TwoBlockRegression, IsTheBlockModelWithTheTwoBasesAsBlocks) {
  // Includes a coefficient after the two blocks, which keeps A0inv's values.
  const kvblock::BlockData d = kvblock::blockdata(200, 51);
  qorreg a, b;
  reval("set.seed(52)");
  // 14985 + 20 = 15005 iterations, just enough to pass 15000 and print one progress block.
  const std::string outa = kvmt::captured([&] { a = fit2(d, 14985, 20); });
  reval("set.seed(52)");
  const std::string outb = kvmt::captured([&] { b = kvblock::fitk(d, 14985, 20); });
  // The same draws in the same order, the same printed lines.
  expect_same(a.betam, b.betam, "betam");
  expect_same(a.s2m, b.s2m, "s2m");
  expect_same(a.lamm, b.lamm, "lamm");
  expect_same(a.B0inv, b.B0inv, "B0inv");
  EXPECT_EQ(outa, outb);
  EXPECT_EQ(kvmt::countof(outa, "this is g15000\nthis is s2\n"), 1);
  EXPECT_EQ(kvmt::countof(outa, "POSTERIOR MEAN\ns2\n"), 1);
  EXPECT_EQ(a.lammean1, b.lammean(0));
  EXPECT_EQ(a.lammean2, b.lammean(1));
  // One model reports the lambda prior in two parts and the other as a sum, so rounding may differ
  // in the last digits.
  EXPECT_NEAR(a.priorlamst1 + a.priorlamst2, b.priorlamst, 1e-12 * std::fabs(b.priorlamst));
  kvmt::setr("lmb", b.lammean);
  // Multiplying the mean lambda by its scale gives lamst, the quantity that has the gamma prior
  // with shape nu / 2 and rate delta / 2.
  const double want =
      rnum("dgamma(drop(lmb)[1] * escale[1], glam$nu[1] / 2, rate = glam$delta[1] / 2, log = TRUE)");
  EXPECT_NEAR(a.priorlamst1, want, 1e-9 * std::fabs(want));
  const arma::vec pa{a.loglik, a.priorbeta, a.priors2, a.pdfbeta, a.pdfs2, a.pdflamst, a.nse};
  const arma::vec pb{b.loglik, b.priorbeta, b.priors2, b.pdfbeta, b.pdfs2, b.pdflamst, b.nse};
  expect_same(pa, pb, "likelihood, priors, ordinates, nse");
  EXPECT_NEAR(a.logmarg,
              a.priorbeta + a.priors2 + a.priorlamst1 + a.priorlamst2 + a.loglik -
                  (a.pdfs2 + a.pdfbeta + a.pdflamst),
              1e-12 * std::fabs(a.logmarg));
  // The terms are added in a different order, so this is checked closely but not for identity.
  EXPECT_NEAR(a.logmarg, b.logmarg, 1e-10 * std::fabs(b.logmarg));
  kvmt::expect_close(a.nu0lam, b.nu0lam, 0.0, "nu0lam");
  kvmt::expect_close(a.delta0lam, b.delta0lam, 0.0, "delta0lam");
  // Members the two-block model leaves alone.
  EXPECT_EQ(a.lammean.n_elem, 0u);
  // A freshly built qorreg supplies the value a member has when no model has written to it.
  EXPECT_EQ(a.nu0, qorreg().nu0);
  EXPECT_EQ(a.priorlamst, qorreg().priorlamst);
  // Near the truth.
  const arma::vec bstar = arma::mean(a.betam, 1);
  for (arma::uword i = 0; i < 8; ++i) EXPECT_NEAR(bstar(i), d.truth(i), 0.3) << i;
}

TEST(TwoBlockRegression, FactorsComeFromTheBasesAndExtraEntriesPlayNoPart) {
  kvblock::BlockData d = kvblock::blockdata(60, 53);
  // Bases four times the scaled blocks: the lamst draws see deviations twice as large.
  d.A0invp(0) *= 4.0;
  // Four times a matrix has twice its Cholesky factor, which explains the 2 * F in the R
  // expression below.
  d.A0invp(1) *= 4.0;
  reval("set.seed(54)");
  qorreg a;
  kvmt::captured([&] { a = fit2(d, 10, 200); });
  kvmt::setr("betam", a.betam);
  kvmt::setr("s2m", a.s2m);
  kvmt::setr("lm", arma::vec{a.lammean1, a.lammean2});
  // The factors Fl are doubled in R's workspace, the ordinate is stored in v, and Fl is put back
  // before v is returned. The next expression needs the restored factors.
  const double twice = rnum(
      "F1 <- Fl; Fl <- lapply(F1, function(F) 2 * F);"
      "v <- lamstord(drop(lm) * escale, betam, drop(s2m), escale); Fl <- F1; v");
  const double once = rnum("lamstord(drop(lm) * escale, betam, drop(s2m), escale)");
  EXPECT_NEAR(a.pdflamst, twice, 1e-6 * std::fabs(twice));
  // The undoubled factors must give a visibly different value, or the match above would prove
  // little.
  EXPECT_GT(std::fabs(a.pdflamst - once), 1e-3);

  // The first two entries of each vector have to agree with those in d for the identical results
  // expected below; only the third and fourth are surplus.
  kvblock::BlockData e = d;
  e.lamstmean = {1.0, 1.5, 7.0};
  e.lamstsd = {2.0, 2.0, 9.0};
  e.escale = {2.0, 0.5, 3.0, 4.0};
  qorreg b;
  reval("set.seed(54)");
  kvmt::captured([&] { b = fit2(e, 10, 200); });
  expect_same(a.betam, b.betam, "betam");
  EXPECT_EQ(a.logmarg, b.logmarg);
  // The prior conversion still covers all three entries, although just two enter the model.
  EXPECT_EQ(b.nu0lam.n_elem, 3u);
}

TEST(TwoBlockRegression, FailuresNameTheirCause) {
  using kvblock::BlockData;
  // A mean of length 6 ends inside the second block. In the last case the bases need 3 + 6 = 9
  // coefficients; b0 is lengthened to 9 as well, so that the failure comes from the precision
  // matrix and not from slicing the mean.
  kvblock::expect_failures(
      kvblock::blockdata(30, 55),
      {
          {"one basis", [](BlockData& b, int&, int&) { b.A0invp = arma::field<arma::mat>(1); b.A0invp(0) = arma::eye(3, 3); }, "field::operator(): index out of bounds"},
          {"basis not square", [](BlockData& b, int&, int&) { b.A0invp(1) = arma::ones(4, 3); }, "chol(): given matrix must be square sized"},
          {"basis not positive definite", [](BlockData& b, int&, int&) { b.A0invp(0) = -arma::eye(3, 3); }, "chol(): decomposition failed"},
          {"prior mean too short", [](BlockData& b, int&, int&) { b.b0 = arma::zeros(6); }, "Col::rows(): indices out of bounds or incorrectly used"},
          {"one prior mean", [](BlockData& b, int&, int&) { b.lamstmean = {1.0}; b.lamstsd = {1.0}; }, "Mat::operator(): index out of bounds"},
          {"one scale", [](BlockData& b, int&, int&) { b.escale = {1.0}; }, "Mat::operator(): index out of bounds"},
          {"prior sds of another length", [](BlockData& b, int&, int&) { b.lamstsd = {1.0, 1.0, 1.0}; }, "element-wise division"},
          {"blocks past the coefficients", [](BlockData& b, int&, int&) { b.A0invp(1) = arma::eye(6, 6); b.b0 = arma::zeros(9); }, "Mat::submat(): indices out of bounds or incorrectly used"},
      },
      fit2);
}
