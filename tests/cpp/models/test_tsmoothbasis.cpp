/*
 * Checks the regression that builds its own spline basis by fitting simulated data through
 * fitbasis and holding the result against three yardsticks: the two-block sampler on the built
 * design, the general block sampler reached through fitbuilt, and a numerical integration done in
 * R. The fits consume R's random number stream, which is state shared by the whole process, so a
 * test seeds it before fitting and can read runif(1) afterwards to see how far the stream has
 * moved. The remaining tests cover the printed progress block and the refusal of unusable
 * arguments.
 */
#include "rtest.h"
#include "models/tsmoothbasis.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "models/tsmoothreg.h"
#include "models/tsmoothreg2.h"
#include "modeltest.h"
#include "tblockml.h"

using kvtblockml::SplineData;
using kvtest::reval;
using kvtest::rnum;

namespace {

qorreg fitbasis(const SplineData& d, double nu, int n0, int m) {
  return tregnufixedlamk0_(d.y, d.X0, d.Xs, d.nk, d.useq, d.b0, d.s2mean, d.s2sd, d.lamstmean,
                           d.lamstsd, d.escale, nu, n0, m);
}

// The block model of any number of blocks on the design, prior mean and block
// pieces that the builder made for d.
qorreg fitbuilt(const SplineData& d, double nu, int n0, int m) {
  const qorreg& b = d.basis;
  return tregnufixedlamk_(d.y, b.Bx, b.beta0, b.b0p, b.A0inv, arma::field<arma::mat>(),
                          arma::mat(), arma::field<arma::mat>(), b.Fp, b.kf, d.s2mean, d.s2sd,
                          d.lamstmean, d.lamstsd, d.escale, nu, n0, m);
}

}  // namespace

// With one spline covariate the model is the two-block model on the built
// design, both started from least squares: the same draws, the same pieces.
// The two-block model takes the prior mean of every coefficient and cuts the
// block means from it, so the builder's stacked mean centres both the
// coefficient and the smoothness draws here as well.
TEST(TSmoothBasisRegression, IsTheTwoBlockModelOnTheBuiltDesignDrawForDraw) {
  for (int useq : {0, 1}) {
    SplineData d = kvtblockml::splinedata(40, 3, 0.3, 7);
    d.useq = {useq};
    // splinedata filled d.basis before useq was overwritten. Without this rebuild the two-block
    // fit below could run on the design of the other knot rule and the draws would part.
    d.basis = makebasisdatOU_(d.X0, d.Xs, d.nk, d.useq, d.b0);
    const std::string what = "useq " + std::to_string(useq);
    // An assertion rather than an expectation, because a design of another width would make the
    // comparisons that follow meaningless.
    ASSERT_EQ(d.basis.Bx.n_cols, 7u) << what;
    reval("set.seed(41)");
    qorreg r;
    const std::string out = kvmt::captured([&] { r = fitbasis(d, 6.0, 5, 25); });
    // Has to be drawn before the seed is set again, since it records where the first fit left the
    // stream.
    const double next = rnum("runif(1)");
    reval("set.seed(41)");
    const qorreg t = tregnufixedlam2_(d.y, d.basis.Bx, d.basis.beta0, d.basis.A0inv,
                                      arma::field<arma::mat>(), d.basis.A0invp, d.s2mean, d.s2sd,
                                      d.lamstmean, d.lamstsd, d.escale, 6.0, 5, 25);
    // Equal values here mean both samplers left the generator in the same state, which catches an
    // extra or missing variate that the kept draws might not reveal.
    EXPECT_EQ(rnum("runif(1)"), next) << what;
    kvmt::expect_close(r.betam, t.betam, 1e-12, what + " beta draws");
    kvmt::expect_close(r.tau2m, t.tau2m, 1e-12, what + " s2 draws");
    kvmt::expect_close(r.s2m, t.s2m, 1e-12, what + " error variances");
    kvmt::expect_close(r.lamm, t.lamm, 1e-12, what + " lambda draws");
    kvmt::expect_close(r.lammean, arma::vec{t.lammean1, t.lammean2}, 1e-12, what + " lammean");
    kvmt::expect_close(r.B0inv, t.B0inv, 1e-12, what + " B0inv");
    // The block model reports one prior ordinate for the lambdas where the two-block model reports
    // two, hence the sum in want. pdflamst is not listed, but it is tied down through logmarg and
    // the identity checked next.
    const arma::vec got{r.loglik, r.priorbeta, r.priortau2, r.pdftau2, r.pdfbeta, r.nse,
                        r.priorlamst, r.logmarg};
    const arma::vec want{t.loglik, t.priorbeta, t.priortau2, t.pdftau2, t.pdfbeta, t.nse,
                         t.priorlamst1 + t.priorlamst2, t.logmarg};
    kvmt::expect_close(got, want, 1e-10, what + " pieces");
    // The log marginal likelihood is the likelihood plus the prior ordinates minus the posterior
    // ordinates at one point. The tolerance is scaled by its size, so it allows rounding only: at
    // -50 it is 5e-11.
    EXPECT_NEAR(r.logmarg,
                (((r.loglik + r.priorbeta) + r.priorlamst) + r.priortau2) -
                    ((r.pdflamst + r.pdftau2) + r.pdfbeta),
                1e-12 * std::fabs(r.logmarg))
        << what;
    EXPECT_EQ(r.nu0, rnum("ig[['nu0']]")) << what;
    EXPECT_NEAR(r.delta0, rnum("ig[['delta0']]"), 1e-14) << what;
    EXPECT_TRUE(r.Bx.is_empty() && r.b0p.is_empty()) << "the basis is not returned";
    // The run has 5 + 25 = 30 iterations, far below the 15000 at which a progress block is due, so
    // only the closing summary may be printed.
    EXPECT_EQ(kvmt::countof(out, "this is g"), 0) << what;
    EXPECT_EQ(kvmt::countof(out, "POSTERIOR MEAN\ntau2\n" +
                                     kvmt::shown(arma::mean(r.tau2m.row(0))) + "\nlambast\n"),
              1)
        << what;
  }
}

// Started from a conjugate draw instead of least squares, the block model on
// the built design samples the same posterior: means and log marginal
// likelihoods agree within Monte Carlo error.
TEST(TSmoothBasisRegression, SamplesThePosteriorOfTheBlockModelOnTheBuiltDesign) {
  const SplineData d = kvtblockml::splinedata(60, 5, 0.3);
  reval("set.seed(51)");
  qorreg r, t;
  // The two fits share one seed and run back to back, so the second continues the stream and its
  // chain differs from the first. Reseeding between them would tie their errors together and spoil
  // the standard error used below.
  kvmt::captured([&] { r = fitbasis(d, 5.0, 200, 2500); });
  kvmt::captured([&] { t = fitbuilt(d, 5.0, 200, 2500); });
  const arma::mat a = arma::join_cols(arma::join_cols(r.betam, r.tau2m), r.lamm);
  const arma::mat b = arma::join_cols(arma::join_cols(t.betam, t.tau2m), t.lamm);
  for (arma::uword i = 0; i < a.n_rows; ++i) {
    // The errors of two separate chains add in squares: batch errors of 0.03 and 0.04 give 0.05,
    // so the means may differ by 0.2. The factor is 4 rather than 3 because many parameters are
    // tested at once.
    const double se = std::hypot(kvmt::batchse(a.row(i)), kvmt::batchse(b.row(i)));
    EXPECT_NEAR(arma::mean(a.row(i)), arma::mean(b.row(i)), 4.0 * se) << "parameter " << i;
  }
  EXPECT_NEAR(r.logmarg, t.logmarg, 3.0 * std::hypot(r.nse, t.nse));
}

// Uses just 15 observations and a long chain, and compares the estimate with a value that does not
// come from the sampler, so an error shared by the block samplers would still show.
TEST(TSmoothBasisRegression, LogMarginalLikelihoodAgreesWithNumericalIntegration) {
  const SplineData d = kvtblockml::splinedata(15, 7, 0.3);
  kvtblockml::define_reference();
  reval("set.seed(71)");
  qorreg r;
  kvmt::captured([&] { r = fitbasis(d, 5.0, 500, 4000); });
  // psi = log s2 has the inverse-gamma prior of s2 times the Jacobian exp(psi).
  reval("ml <- kvm_tblockml(5, function(p) ligd(exp(p), ig[['nu0']] / 2, ig[['delta0']] / 2) + p)");
  const double want = rnum("ml$v"), se = rnum("ml$se");
  // With the integration error below a third of nse, the combined error is at most sqrt(1 + 1/9),
  // about 1.05 times nse, so the bound of 3 nse stays fair although it ignores se.
  EXPECT_LT(se, r.nse / 3.0) << "the integration is precise enough to judge the estimate";
  EXPECT_GT(r.nse, 0.0);
  EXPECT_NEAR(r.logmarg, want, 3.0 * r.nse);
}

// The run has 14990 + 20 = 15010 iterations and crosses 15000 once, at the tenth kept draw. A
// counter that skipped the burn-in would stop at 20 and print no progress.
TEST(TSmoothBasisRegression, ProgressBlockEvery15000IterationsBurnInIncluded) {
  const SplineData d = kvtblockml::splinedata(20, 9, 0.3);
  reval("set.seed(91)");
  qorreg r;
  const std::string out = kvmt::captured([&] { r = fitbasis(d, 5.0, 14990, 20); });
  kvmt::expect_tblock_output(out, r, d.escale);
}

TEST(TSmoothBasisRegression, RefusesArgumentsThatCannotRunBeforeTheFirstDraw) {
  const SplineData d = kvtblockml::splinedata(20, 11, 0.3);
  // Each row holds a label, a change that spoils one argument, and a piece of the message expected
  // for it. The limit on m is probed from below with 19; the fits further down use 20 and must
  // run.
  kvmt::expect_refusals<SplineData>(d, {
      {"negative burn-in", [](SplineData&, int& n0, int&) { n0 = -1; },
       "n0, the number of burn-in iterations, must not be negative"},
      {"negative draws", [](SplineData&, int&, int& m) { m = -3; }, "m, the number of"},
      {"no kept draw", [](SplineData&, int&, int& m) { m = 0; },
       "m, the number of retained draws, must be at least 20 (the numerical standard error uses 20 lags)"},
      {"too few for the lags", [](SplineData&, int&, int& m) { m = 19; },
       "m, the number of retained draws, must be at least 20 (the numerical standard error uses 20 lags)"},
      {"no outcome", [](SplineData& b, int&, int&) { b.y.reset(); }, "y must not be empty"},
      {"linear columns of another length", [](SplineData& b, int&, int&) { b.X0 = arma::ones(19, 1); },
       "X0 must have one row per element of y"},
      {"no linear column", [](SplineData& b, int&, int&) { b.X0.set_size(20, 0); },
       "X0 must have at least one column"},
      {"covariates of another length", [](SplineData& b, int&, int&) { b.Xs = b.Xs.head_rows(18); },
       "Xs must have one row per element of y"},
      {"a knot count missing", [](SplineData& b, int&, int&) { b.nk.reset(); },
       "nk must have one element per column of Xs"},
      {"a knot rule too many", [](SplineData& b, int&, int&) { b.useq = {0, 1}; },
       "useq must have one element per column of Xs"},
      {"prior mean of every coefficient", [](SplineData& b, int&, int&) { b.b0 = arma::zeros(5); },
       "b0 must have 3 elements: one per column of X0, then two per spline column"},
      {"prior mean too short", [](SplineData& b, int&, int&) { b.b0 = arma::zeros(2); },
       "b0 must have 3 elements"},
      {"prior means of the blocks", [](SplineData& b, int&, int&) { b.lamstmean = {1.0}; },
       "lamstmean must have one element per block"},
      {"prior sds of the blocks", [](SplineData& b, int&, int&) { b.lamstsd = {1.0, 1.0, 1.0}; },
       "lamstsd must have one element per block"},
      {"block scales", [](SplineData& b, int&, int&) { b.escale.reset(); },
       "escale must have one element per block"},
  }, [](const SplineData& b, int n0, int m) { fitbasis(b, 5.0, n0, m); });
  // A linear covariate (4 knots or fewer) takes one entry of b0; without
  // covariates the linear columns are the only block.
  SplineData lin = d;
  // The block priors of d are kept because the covariate still forms a block of its own; just its
  // two entries in b0 shrink to one, giving 1 + 1 = 2.
  lin.nk = {4};
  lin.b0 = {0.5, 0.0};
  SplineData none = d;
  // Dropping the covariates means emptying the knot settings too, as their lengths must match the
  // columns of Xs, and cutting the block priors to one element.
  none.Xs.reset();
  none.nk.reset();
  none.useq.reset();
  none.b0 = {0.5};
  none.lamstmean = {1.0};
  none.lamstsd = {1.0};
  none.escale = {1.0};
  for (const SplineData& b : {lin, none}) {
    reval("set.seed(12)");
    qorreg r;
    kvmt::captured([&] { r = fitbasis(b, 5.0, 2, 20); });
    // Without a spline there is one coefficient per entry of b0, so the counts agree: two for lin,
    // one for none. This would not hold for d itself, whose spline column takes two entries but
    // more coefficients.
    EXPECT_EQ(r.betam.n_rows, b.b0.n_elem);
    EXPECT_EQ(r.lamm.n_rows, b.lamstmean.n_elem);
    EXPECT_TRUE(std::isfinite(r.logmarg));
  }
}
