/*
 * Fits the two-block form of the Student-t smoothing regression and compares it with the shared R
 * reference, the simulated truth and the expected error texts. fit2 unpacks a BlockData record for
 * the sampler, here with one precision base per block instead of factors and block sizes. The
 * lambda results come back as two separate scalars, so the tests join them into a vector before
 * comparing with R. Unlike the general block sampler, this one must print nothing, which is why
 * the printed text is compared with an empty string.
 */
#include "rtest.h"
#include "models/tsmoothreg2.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "blockdata.h"
#include "modeltest.h"
#include "tblockref.h"

using kvtest::reval;
using kvtest::rmat;
using kvtest::rnum;
using kvtest::rvec;

namespace {

// The precision bases in d.A0invp go in separately from the full matrix d.A0inv; the failure cases
// below break them one at a time.
qorreg fit2(const kvblock::BlockData& d, double nu, int n0, int m) {
  return tregnufixedlam2_(d.y, d.X, d.b0, d.A0inv, arma::field<arma::mat>(), d.A0invp, d.s2mean,
                          d.s2sd, d.lamstmean, d.lamstsd, d.escale, nu, n0, m);
}

}  // namespace

// The last argument of kvm_tblock is FALSE here and TRUE in the test of the general sampler; seed,
// burn-in, draws and nu must match the values given to fit2.
TEST(TSmoothTwoBlockRegression, FollowsRsGeneratorDrawForDrawAndPrintsNothing) {
  const kvblock::BlockData d = kvblock::blockdata(40, 12);
  kvtblock::define_reference();
  reval("set.seed(9)");
  qorreg r;
  const std::string out = kvmt::captured([&] { r = fit2(d, 6.0, 3, 20); });
  EXPECT_EQ(out, "");
  // Taken before the reference call so that it reads the generator exactly where the fit left it.
  const double next = rnum("runif(1)");
  reval("ref <- kvm_tblock(9, 3, 20, 6, FALSE)");
  EXPECT_EQ(next, rnum("ref$after")) << "random numbers consumed";
  kvmt::expect_close(r.betam, rmat("ref$betam"), 1e-9, "beta draws");
  kvmt::expect_close(r.tau2m, rmat("t(ref$tau2m)"), 1e-9, "s2 draws");
  kvmt::expect_close(r.s2m, rmat("t(ref$s2m)"), 1e-9, "error variances");
  kvmt::expect_close(r.lamm, rmat("ref$lamm"), 1e-9, "lambda draws");
  // The two scalars are put in block order, which is the order of the R vector.
  kvmt::expect_close(arma::vec{r.lammean1, r.lammean2}, rvec("ref$lammean"), 1e-9, "lammean");
  kvmt::expect_close(r.B0inv, rmat("ref$B0inv"), 1e-9, "B0inv");
  kvtmodels::expect_ref_scalars(
      r, {"loglik", "priorbeta", "priortau2", "pdftau2", "pdfbeta", "logmarg"}, "two blocks");
  kvmt::expect_close(arma::vec{r.priorlamst1, r.priorlamst2}, rvec("ref$priorlamst"), 1e-9,
                     "priorlamst");
  // The averaged lamst ordinate enters the estimate without being kept.
  EXPECT_NEAR(r.loglik + r.priorbeta + r.priorlamst1 + r.priorlamst2 + r.priortau2 - r.pdftau2 -
                  r.pdfbeta - r.logmarg,
              rnum("ref$pdflamst"), 1e-9);
  // The vector member belongs to the general sampler's result and stays empty here.
  EXPECT_TRUE(r.lammean.is_empty());
}

// The second half runs the same seed twice, once with two prior entries and once with three, so a
// third entry that reached the sampler would change the draws.
TEST(TSmoothTwoBlockRegression, EstimatesNearTheTruthAndIgnoresEntriesAfterTheSecond) {
  const kvblock::BlockData d = kvblock::blockdata(300, 11);
  reval("set.seed(22)");
  qorreg r;
  const std::string out = kvmt::captured([&] { r = fit2(d, 30.0, 200, 800); });
  EXPECT_EQ(out, "");
  const arma::vec bstar = arma::mean(r.betam, 1);
  for (arma::uword i = 0; i < 8; ++i) EXPECT_NEAR(bstar(i), d.truth(i), 0.15) << i;
  EXPECT_NEAR(arma::mean(r.s2m.row(0)), d.s2true, 0.06);
  EXPECT_EQ(r.B0inv(7, 7), d.A0inv(7, 7)) << "the trailing coefficient keeps its precision";
  EXPECT_GT(r.nse, 0.0);
  EXPECT_LT(r.nse, 0.5);

  // Third entries change only the returned prior vectors.
  kvblock::BlockData e = d;
  // The first two entries are kept apart from the appended third one, and the results are compared
  // with tolerance 0. That works only if these two equal the values already in d.
  e.lamstmean = {1.0, 1.5, 7.0};
  e.lamstsd = {2.0, 2.0, 3.0};
  e.escale = {2.0, 0.5, 9.0};
  // The generator must be put back to the seed of the first fit, otherwise the two runs would
  // differ for that reason alone.
  reval("set.seed(22)");
  const qorreg r3 = fit2(e, 30.0, 200, 800);
  kvmt::expect_close(r3.betam, r.betam, 0.0, "beta draws");
  kvmt::expect_close(r3.lamm, r.lamm, 0.0, "lambda draws");
  EXPECT_EQ(r3.logmarg, r.logmarg);
  ASSERT_EQ(r3.nu0lam.n_elem, 3u);
  // A gamma prior with mean 7 and sd 3 has nu = 2 * 49 / 9 and delta = 2 * 7 / 9. Their ratio
  // gives back the mean 7, and (nu / 2) / (delta / 2)^2 gives the variance 9.
  EXPECT_DOUBLE_EQ(r3.nu0lam(2), 2 * 49.0 / 9.0);
  EXPECT_DOUBLE_EQ(r3.delta0lam(2), 2 * 7.0 / 9.0);
}

TEST(TSmoothTwoBlockRegression, FailuresNameTheirCause) {
  const kvblock::BlockData d = kvblock::blockdata(30, 15);
  struct Case {
    const char* name;
    std::function<void(kvblock::BlockData&, int&)> change;
    const char* message;
  };
  // The changes reach the sampler through different arguments, so the texts also show which step
  // stops first. With 19 draws the chain is one short of the 20 that the other cases use.
  const std::vector<Case> cases = {
      {"one precision base", [](kvblock::BlockData& b, int&) { b.A0invp = arma::field<arma::mat>(1); b.A0invp(0) = arma::eye(3, 3); },
       "field::operator(): index out of bounds"},
      {"base not square", [](kvblock::BlockData& b, int&) { b.A0invp(1) = arma::ones(4, 3); },
       "chol(): given matrix must be square sized"},
      {"base not positive definite", [](kvblock::BlockData& b, int&) { b.A0invp(1) = -arma::eye(4, 4); },
       "chol(): decomposition failed"},
      {"prior mean too short", [](kvblock::BlockData& b, int&) { b.b0 = arma::zeros(6); },
       "Col::rows(): indices out of bounds or incorrectly used"},
      {"one block scale", [](kvblock::BlockData& b, int&) { b.escale = {2.0}; },
       "Mat::operator(): index out of bounds"},
      {"too few for the lags", [](kvblock::BlockData&, int& m) { m = 19; }, kvmt::kShortChain},
      {"negative draws", [](kvblock::BlockData&, int& m) { m = -20; }, kvmt::kShortChain},
  };
  for (const Case& c : cases) {
    // A fresh copy per case, and m returns to 20, the shortest chain that is accepted.
    kvblock::BlockData b = d;
    int m = 20;
    c.change(b, m);
    SCOPED_TRACE(c.name);
    EXPECT_THROW_MSG(fit2(b, 5.0, 2, m), c.message);
  }
}
