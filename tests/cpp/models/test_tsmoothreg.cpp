/*
 * Fits a Student-t regression whose coefficient blocks have precisions scaled by drawn lambdas,
 * and checks the draws, the marginal likelihood, the printed text and the errors. fitt spreads a
 * BlockData record over the sampler's long argument list, and kvmt::captured runs the fit and
 * hands back what it printed. The first test replays the run in R from the same seed, so the order
 * of random draws is itself under test. The others compare posterior means with the simulated
 * truth, follow the progress output, and try the smallest degrees of freedom and bad input.
 */
#include "rtest.h"
#include "models/tsmoothreg.h"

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

// Two fields and one matrix are passed empty. nu is the fixed degrees of freedom, n0 the burn-in
// and m the number of kept draws, so a run makes n0 + m iterations.
qorreg fitt(const kvblock::BlockData& d, double nu, int n0, int m) {
  return tregnufixedlamk_(d.y, d.X, d.b0, d.b0p, d.A0inv, arma::field<arma::mat>(), arma::mat(),
                          arma::field<arma::mat>(), d.Fp, d.kf, d.s2mean, d.s2sd, d.lamstmean,
                          d.lamstsd, d.escale, nu, n0, m);
}

// The marginal likelihood identity on the log scale: likelihood plus priors, minus the posterior
// ordinates, all at one parameter point. Comparing logmarg with it catches a piece that is
// returned but not counted, or counted with the wrong sign.
double sumpieces(const qorreg& r) {
  return (((r.loglik + r.priorbeta) + r.priorlamst) + r.priortau2) -
         ((r.pdflamst + r.pdftau2) + r.pdfbeta);
}

}  // namespace

// The run without burn-in makes the first iteration a kept one, so an error in how kept draws are
// indexed shows up there.
TEST(TSmoothBlockRegression, FollowsRsGeneratorDrawForDrawWithEveryPiece) {
  const kvblock::BlockData d = kvblock::blockdata(40, 12);
  kvtblock::define_reference();
  for (int n0 : {3, 0}) {
    const std::string what = "n0 " + std::to_string(n0);
    reval("set.seed(5)");
    qorreg r;
    kvmt::captured([&] { r = fitt(d, 6.0, n0, 20); });
    // This uniform must be taken right after the fit and before the reference runs, because it
    // marks where the generator stands. It equals ref$after only if both sides used up the same
    // amount of randomness.
    const double next = rnum("runif(1)");
    reval("ref <- kvm_tblock(5, " + std::to_string(n0) + ", 20, 6, TRUE)");
    EXPECT_EQ(next, rnum("ref$after")) << what << ": random numbers consumed";
    kvmt::expect_close(r.betam, rmat("ref$betam"), 1e-9, what + " beta draws");
    // The module returns these draws as a single row, while t() of a plain R vector gives a 1 x m
    // matrix, so the shapes agree.
    kvmt::expect_close(r.tau2m, rmat("t(ref$tau2m)"), 1e-9, what + " s2 draws");
    kvmt::expect_close(r.s2m, rmat("t(ref$s2m)"), 1e-9, what + " error variances");
    kvmt::expect_close(r.lamm, rmat("ref$lamm"), 1e-9, what + " lambda draws");
    kvmt::expect_close(r.lammean, rvec("ref$lammean"), 1e-9, what + " lammean");
    kvmt::expect_close(r.B0inv, rmat("ref$B0inv"), 1e-9, what + " B0inv");
    kvtmodels::expect_ref_scalars(
        r, {"loglik", "priorbeta", "priortau2", "pdftau2", "pdfbeta", "logmarg"}, what);
    kvtmodels::expect_close(r.pdflamst, rnum("ref$pdflamst"), 1e-9, what + " pdflamst");
    // The reference keeps one prior term per block; the module returns their sum.
    kvtmodels::expect_close(r.priorlamst, rnum("sum(ref$priorlamst)"), 1e-9, what + " priorlamst");
    // The tolerance grows with the size of logmarg, since the rounding error of the sum does too.
    EXPECT_NEAR(r.logmarg, sumpieces(r), 1e-12 * std::fabs(r.logmarg)) << what;
  }
}

TEST(TSmoothBlockRegression, EstimatesNearTheTruthAndPrintsThePosteriorMeans) {
  const kvblock::BlockData d = kvblock::blockdata(300, 11);
  reval("set.seed(21)");
  qorreg r;
  const std::string out = kvmt::captured([&] { r = fitt(d, 30.0, 200, 800); });
  ASSERT_EQ(r.betam.n_rows, 8u);
  ASSERT_EQ(r.betam.n_cols, 800u);
  const arma::vec bstar = arma::mean(r.betam, 1);
  for (arma::uword i = 0; i < 8; ++i) EXPECT_NEAR(bstar(i), d.truth(i), 0.15) << i;
  // The errors are normal with variance 0.25; with 30 degrees of freedom the
  // error variance s2 nu / (nu - 2) estimates it.
  EXPECT_NEAR(arma::mean(r.s2m.row(0)), d.s2true, 0.06);
  // With nu = 30 the factor nu / (nu - 2) is 30 / 28, applied to each kept draw and not just to
  // the mean.
  kvmt::expect_close(r.s2m, r.tau2m * (30.0 / 28.0), 1e-12, "error variances");
  kvmt::expect_close(r.lammean, arma::mean(r.lamm, 1), 1e-12, "lammean");
  // B0inv is rebuilt in R from the mean lambdas. std::to_string writes six decimals, so the inputs
  // are already rounded and the tolerance has to be as loose as 1e-5.
  kvmt::expect_close(r.B0inv, rmat("bscale(A0inv, c(" + std::to_string(r.lammean(0)) + ", " +
                                   std::to_string(r.lammean(1)) + "))"),
                     1e-5, "B0inv at lammean");
  EXPECT_EQ(r.B0inv(7, 7), d.A0inv(7, 7)) << "the trailing coefficient keeps its precision";
  EXPECT_EQ(r.nu0, rnum("nu0"));
  EXPECT_NEAR(r.delta0, rnum("delta0"), 1e-14);
  kvmt::expect_close(r.nu0lam, rvec("glam$nu"), 1e-14, "nu0lam");
  kvmt::expect_close(r.delta0lam, rvec("glam$delta"), 1e-14, "delta0lam");
  EXPECT_NEAR(r.logmarg, sumpieces(r), 1e-12 * std::fabs(r.logmarg));
  EXPECT_GT(r.nse, 0.0);
  EXPECT_LT(r.nse, 0.5);
  // Fewer than 15000 iterations: only the block of posterior means.
  EXPECT_EQ(kvmt::countof(out, "this is g"), 0);
  EXPECT_EQ(kvmt::countof(out, "POSTERIOR MEAN\ntau2\n" +
                                   kvmt::shown(arma::mean(r.tau2m.row(0))) + "\nlambast\n"),
            1);
  EXPECT_NE(out.find("\nlambda\n" + kvmt::shown(arma::rowvec(r.lammean.t())) +
                     "\n****************\n"),
            std::string::npos);
}

// There are 14990 + 20 = 15010 iterations, so the 15000th is the only one that reports. It is the
// tenth kept draw, hence column 9 in the checks below.
TEST(TSmoothBlockRegression, ProgressBlockEvery15000IterationsBurnInIncluded) {
  const kvblock::BlockData d = kvblock::blockdata(20, 13);
  reval("set.seed(6)");
  qorreg r;
  const std::string out = kvmt::captured([&] { r = fitt(d, 5.0, 14990, 20); });
  EXPECT_EQ(kvmt::countof(out, "this is g"), 1);
  const size_t p = out.find("this is g15000\nthis is tau2\n" + kvmt::shown(r.tau2m(0, 9)) +
                            "\nthis is lamst1\n");
  ASSERT_NE(p, std::string::npos);
  EXPECT_NE(out.find("\nthis is lam1\n" + kvmt::shown(arma::rowvec(r.lamm.col(9).t())) +
                     "\n****************\nPOSTERIOR MEAN\ntau2\n"),
            std::string::npos);
  // One row of stars closes the progress block and the other closes the posterior means.
  EXPECT_EQ(kvmt::countof(out, "****************"), 2);
}

TEST(TSmoothBlockRegression, TwoDegreesOfFreedomAndFailures) {
  const kvblock::BlockData d = kvblock::blockdata(30, 15);
  reval("set.seed(7)");
  qorreg r;
  kvmt::captured([&] { r = fitt(d, 2.0, 2, 20); });
  // At nu = 2 the factor nu / (nu - 2) is 2 / 0, which is positive infinity. Only the error
  // variance is affected; the draws of tau2m and the coefficients stay finite.
  for (double v : r.s2m) EXPECT_TRUE(std::isinf(v) && v > 0);
  EXPECT_TRUE(r.tau2m.is_finite() && r.betam.is_finite() && std::isfinite(r.logmarg));

  // A case alters a copy of valid settings in one place, and message is a part of the error text
  // expected from that change.
  struct Case {
    const char* name;
    std::function<void(kvblock::BlockData&, int&, int&)> change;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"negative burn-in", [](kvblock::BlockData&, int& n0, int&) { n0 = -1; }, "n0"},
      {"no kept draw", [](kvblock::BlockData&, int&, int& m) { m = 0; }, kvmt::kShortChain},
      {"too few for the lags", [](kvblock::BlockData&, int&, int& m) { m = 19; }, kvmt::kShortChain},
      {"prior sd of another length", [](kvblock::BlockData& b, int&, int&) { b.lamstsd = {1.0}; },
       "element-wise division"},
      {"precision base not k x k", [](kvblock::BlockData& b, int&, int&) { b.A0inv = arma::eye(7, 7); },
       "addition"},
  };
  for (const Case& c : cases) {
    // Each case starts from the untouched data, so one change can't carry over into the next.
    kvblock::BlockData b = d;
    int n0 = 2, m = 20;
    c.change(b, n0, m);
    SCOPED_TRACE(c.name);
    kvmt::captured([&] { EXPECT_THROW_MSG(fitt(b, 5.0, n0, m), c.message); });
  }
}
