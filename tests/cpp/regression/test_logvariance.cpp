/*
 * Checks routines for psi, the log of the squared scale of Student-t errors: likelihood and
 * derivatives, Newton steps, Metropolis-Hastings steps and the terms of a posterior ordinate
 * estimate. The Newton result supplies location and scale for the t proposals used in the sampling
 * tests. Those routines draw from R's generator, so a test seeds it, replays the same draws in R
 * code, and compares both the results and the position of the stream afterwards. Kind and order of
 * draws are therefore part of what is tested, and the seed must be set again between the replay
 * and the C++ call.
 */
#include "rtest.h"
#include "regression/logvariance.h"

#include <cmath>
#include <string>
#include <vector>

#include "regtest.h"

using kvreg::expect_close;
using kvreg::num;
using kvreg::rlit;
using kvtest::reval;
using kvtest::rnum;

namespace {

// Residuals and R's own log kernels: the Student-t log-likelihood in psi, the
// log posterior kernel with a normal prior (mean m, variance v) and the log
// proposal density t_df(loc, squared scale sc).
const arma::vec kE = {0.8, -1.9, 0.3, 2.7, -0.6, 1.1, -0.2, 4.5};

// Dividing by a scale inside dt needs a matching log term outside: -psi / 2 for each residual and
// -0.5 * log(sc) for the proposal. R recycles the scalar psi over e, so lv_ll takes one psi at a
// time, and an empty e sums to 0. Tests that use these functions call this first and so do not
// depend on test order.
void define_kernels() {
  reval("lv_e <- " + rlit(kE) + R"(
    lv_ll <- function(psi, e, nu) sum(dt(e / exp(psi / 2), nu, log = TRUE) - psi / 2)
    lv_lp <- function(x, e, nu, m, v) lv_ll(x, e, nu) + dnorm(x, m, sqrt(v), log = TRUE)
    lv_lq <- function(x, loc, sc, df) dt((x - loc) / sqrt(sc), df, log = TRUE) - 0.5 * log(sc)
  )");
}

}  // namespace

TEST(LogVariance, LogLikelihoodEqualsRsStudentTDensities) {
  define_kernels();
  struct Case { arma::vec e; double psi, nu; };
  // The single zero residual can be checked by hand: with nu = 1 the density at 0 is 1/pi, so the
  // value is -log(pi) - 0.2 = -1.345.
  const std::vector<Case> cases = {
      {kE, 0.0, 5.0}, {kE, 1.3, 3.0}, {kE, -2.0, 30.0}, {{0.0}, 0.4, 1.0}, {arma::vec(), 0.7, 4.0}};
  for (const Case& c : cases) {
    const double want = rnum("lv_ll(" + num(c.psi) + ", " + rlit(c.e) + ", " + num(c.nu) + ")");
    expect_close(logliktpsi_(c.psi, c.e, c.nu), want, 1e-13, "psi " + num(c.psi));
  }
}

TEST(LogVariance, DerivativesMatchRsFiniteDifferences) {
  define_kernels();
  // The second difference divides rounding error by h^2 = 1e-8, the first by 2h only, hence the
  // looser tolerance for the Hessian below.
  const double h = 1e-4;
  for (double psi : {-1.0, 0.5, 2.2}) {
    for (double nu : {2.0, 7.0}) {
      const std::string a = ", lv_e, " + num(nu) + ")";
      const double fp = rnum("lv_ll(" + num(psi + h) + a), fm = rnum("lv_ll(" + num(psi - h) + a);
      const double f0 = rnum("lv_ll(" + num(psi) + a);
      const std::string what = "psi " + num(psi) + " nu " + num(nu);
      expect_close(tgrad_(psi, kE, nu), (fp - fm) / (2 * h), 1e-6, what);
      const double H = thess_(psi, kE, nu);
      expect_close(H, (fp - 2 * f0 + fm) / (h * h), 1e-4, what);
      // A negative second derivative is what makes -1/H usable as a variance for the proposal.
      EXPECT_LT(H, 0.0) << what;
    }
  }
  // No residuals: everything is 0.
  EXPECT_EQ(tgrad_(0.3, arma::vec(), 4.0), 0.0);
  EXPECT_EQ(thess_(0.3, arma::vec(), 4.0), 0.0);
}

TEST(LogVariance, NewtonStepsReachRsMaximiser) {
  define_kernels();
  const double nu = 4.0;
  // One step: psi0 - g/H and v = -1/H, both at psi0.
  double v = 0.0;
  const double g0 = tgrad_(0.2, kE, nu), H0 = thess_(0.2, kE, nu);
  EXPECT_DOUBLE_EQ(newtonraphsontpsi_(0.2, kE, nu, 1, v), 0.2 - g0 / H0);
  EXPECT_DOUBLE_EQ(v, -1.0 / H0);

  // Many steps: the maximiser R's optimize finds, and v = -1/H there.
  const double psi = newtonraphsontpsi_(0.2, kE, nu, 25, v);
  // The likelihood is flat near its maximum, so a search on function values locates the point less
  // sharply than a zero of the gradient does. This is why psi is held to 1e-7 but the gradient to
  // 1e-10.
  const double want = rnum("optimize(lv_ll, c(-5, 5), e = lv_e, nu = 4, maximum = TRUE, "
                           "tol = 1e-12)$maximum");
  EXPECT_NEAR(psi, want, 1e-7);
  EXPECT_NEAR(tgrad_(psi, kE, nu), 0.0, 1e-10);
  // A step computes v at the point it starts from. After 25 steps the last two points agree
  // closely enough for the Hessian at the result to serve.
  EXPECT_NEAR(v, -1.0 / thess_(psi, kE, nu), 1e-12);

  // No step: the result is 0 and v is -0.0.
  for (int iters : {0, -3}) {
    // The value 5 shows that v is overwritten even when no step runs. Since -0.0 equals 0.0 in a
    // comparison, the sign needs its own check.
    v = 5.0;
    EXPECT_EQ(newtonraphsontpsi_(0.9, kE, nu, iters, v), 0.0);
    EXPECT_EQ(v, 0.0);
    EXPECT_TRUE(std::signbit(v));
  }
}

TEST(LogVariance, MetropolisStepFollowsRsStream) {
  define_kernels();
  const double nu = 4.0, mpsi = 0.5, vpsi = 2.0, psistar = 0.6;
  double v = 0.0;
  const double mode = newtonraphsontpsi_(0.0, kE, nu, 10, v);
  struct Case { double psiold, df, loc, scale; int flag; };
  const std::vector<Case> cases = {
      {mode, 10.0, mode, v, 1},            // well-fitted proposal
      {mode + 2.0, 10.0, mode, v, 1},      // poor current value: accepts
      {mode, 3.0, mode + 1.5, 0.2 * v, 1}, // poor proposal: rejects often
      {mode - 0.4, 10.0, mode, v, 0},      // no ordinate term
  };
  int accepted = 0, rejected = 0;
  for (const Case& c : cases) {
    for (int seed : {1, 2, 3, 4, 5}) {
      const std::string s = "set.seed(" + std::to_string(seed) + ")";
      // The fragments k and q each end with the parenthesis that closes the R call they are
      // appended to.
      const std::string k = "lv_e, " + num(nu) + ", " + num(mpsi) + ", " + num(vpsi) + ")";
      const std::string q = num(c.loc) + ", " + num(c.scale) + ", " + num(c.df) + ")";
      // The replay draws a normal, a chi-square and a uniform, in that order, and builds the t
      // proposal from the first two. The move is accepted when lp(new) - lp(old) + lq(old) -
      // lq(new) >= log(u). The numerator term then starts from the kept value: the acceptance
      // probability of a move from there to psistar, times the proposal density at psistar.
      reval(s + "; z <- rnorm(1); ch <- rchisq(1, " + num(c.df) + "); u <- runif(1)\n" +
            "new <- sqrt(" + num(c.scale) + ") * z / sqrt(ch / " + num(c.df) + ") + " +
            num(c.loc) + "\nold <- " + num(c.psiold) + "\n" +
            "acc <- lv_lp(new, " + k + " - lv_lp(old, " + k + " + lv_lq(old, " + q +
            " - lv_lq(new, " + q + " >= log(u)\n" +
            "kept <- if (acc) new else old\n" +
            "num <- min(1, exp(lv_lq(kept, " + q + " + lv_lp(" + num(psistar) + ", " + k +
            " - lv_lp(kept, " + k + " - lv_lq(" + num(psistar) + ", " + q + ")) * exp(lv_lq(" +
            num(psistar) + ", " + q + ")\n" + "nxt <- runif(1)");
      // Neither -1 is a possible result, so an output left unwritten would show up.
      int accept = -1;
      double numr = -1.0;
      reval(s);
      const double kept = psigenmh_(kE, c.psiold, nu, mpsi, vpsi, c.df, c.loc, c.scale,
                                    1.0 / c.scale, psistar, c.flag, accept, numr);
      // A draw too many or too few in the C++ step would shift the stream and change this next
      // uniform.
      EXPECT_EQ(rnum("runif(1)"), rnum("nxt")) << "three draws per call";
      EXPECT_EQ(accept, kvtest::rint("as.integer(acc)"));
      expect_close(kept, rnum("kept"), 1e-12, "kept value");
      if (c.flag == 1)
        expect_close(numr, rnum("num"), 1e-10, "numerator term");
      else
        EXPECT_EQ(numr, 0.0);
      (accept ? accepted : rejected)++;
    }
  }
  // Both outcomes must occur among the 20 calls, otherwise one branch would have gone untested.
  EXPECT_GT(accepted, 0);
  EXPECT_GT(rejected, 0);
}

TEST(LogVariance, DenominatorTermFollowsRsStream) {
  define_kernels();
  const double nu = 5.0, mpsi = 0.0, vpsi = 4.0;
  for (double psistar : {0.3, 1.2, -1.0}) {
    for (int seed : {8, 9}) {
      const std::string s = "set.seed(" + std::to_string(seed) + ")";
      // These literals repeat nu, mpsi and vpsi from above, and the next line repeats the
      // location, scale and degrees of freedom passed to rst_; they have to change together.
      const std::string k = "lv_e, 5, 0, 4)";
      const std::string q = "0.9, 0.15, 10)";
      // The term is the probability of accepting a move from psistar to a fresh proposal p. No
      // uniform is used because the probability itself is returned, and the normal comes before
      // the chi-square.
      reval(s + "; p <- sqrt(0.15) * rnorm(1) / sqrt(rchisq(1, 10) / 10) + 0.9; nxt <- runif(1)\n" +
            "r <- min(1, exp(lv_lp(p, " + k + " + lv_lq(" + num(psistar) + ", " + q + " - lv_lp(" +
            num(psistar) + ", " + k + " - lv_lq(p, " + q + "))");
      reval(s);
      const double got = rst_(kE, nu, mpsi, vpsi, 10.0, 0.9, 0.15, 1.0 / 0.15, psistar);
      EXPECT_EQ(rnum("runif(1)"), rnum("nxt")) << "two draws per call";
      expect_close(got, rnum("r"), 1e-10, "psistar " + num(psistar));
    }
  }
}

TEST(LogVariance, NaNKernelsRejectTheMoveAndGiveDenominatorOne) {
  // With NaN degrees of freedom every log kernel is NaN: the MH step keeps the
  // old value, the denominator term is the 1 of min(1, NaN).
  int accept = -1;
  double numr = -1.0;
  reval("set.seed(12)");
  EXPECT_EQ(psigenmh_(kE, 0.25, NAN, 0.0, 1.0, 10.0, 0.0, 0.3, 1.0 / 0.3, 0.1, 1, accept, numr),
            0.25);
  EXPECT_EQ(accept, 0);
  // The stream position has to be read before the next line seeds the generator again. The match
  // shows that the uniform is drawn even though the NaN ratio already decides the outcome.
  const double nxt = rnum("runif(1)");
  EXPECT_EQ(nxt, rnum("set.seed(12); rnorm(1); rchisq(1, 10); runif(1); runif(1)"));
  EXPECT_EQ(rst_(kE, NAN, 0.0, 1.0, 10.0, 0.0, 0.3, 1.0 / 0.3, 0.1), 1.0);
}

TEST(LogVariance, OrdinateEstimateMatchesNumericalPosterior) {
  // The averaged numerator over an MH chain divided by the averaged
  // denominator estimates the posterior density of psi at psistar, which R
  // computes by normalising the kernel numerically.
  define_kernels();
  // The R integrand below repeats these numbers as literals.
  const double nu = 4.0, mpsi = 0.5, vpsi = 2.0, psistar = 0.9;
  double v = 0.0;
  const double loc = newtonraphsontpsi_(0.0, kE, nu, 10, v);
  reval("set.seed(31)");
  double psi = loc, numsum = 0.0, densum = 0.0;
  const int G = 4000;
  for (int g = 0; g < G; ++g) {
    int accept = 0;
    double numr = 0.0;
    // The kept value feeds the next call, so the numerator averages over a chain started at the
    // mode. The denominator loop below needs no chain, since each call makes its own proposal.
    // Both loops run G times, so the ratio of sums equals the ratio of averages.
    psi = psigenmh_(kE, psi, nu, mpsi, vpsi, 10.0, loc, v, 1.0 / v, psistar, 1, accept, numr);
    numsum += numr;
  }
  for (int g = 0; g < G; ++g) densum += rst_(kE, nu, mpsi, vpsi, 10.0, loc, v, 1.0 / v, psistar);
  // The function integrate passes a vector of points while lv_lp handles one, hence sapply.
  // Constants missing from the kernel cancel in the division.
  const double want = rnum(R"(
    f <- function(x) sapply(x, function(p) exp(lv_lp(p, lv_e, 4, 0.5, 2)))
    f(0.9) / integrate(f, -10, 10, rel.tol = 1e-10)$value)");
  EXPECT_NEAR(numsum / densum, want, 0.03 * want);
}

TEST(LogVariance, PriorOnLogScaleFromInverseGammaDraws) {
  struct Case { double m, sd; };
  for (const Case& c : std::vector<Case>{{1.0, 0.5}, {0.2, 0.4}, {3.0, 1.0}}) {
    reval("set.seed(5)");
    double v = 0.0;
    const double mean = psiprior_(c.m, c.sd, v);
    const double nxt = rnum("runif(1)");
    // Shape a = m^2 / sd^2 + 2 and scale m * (a - 1) give an inverse gamma with mean m and
    // standard deviation sd. For m = 1 and sd = 0.5, a is 6 and the scale 5, so the mean is 5/5 =
    // 1 and the variance 25 / (25 * 4) = 0.25.
    reval("set.seed(5); a <- " + num(c.m) + "^2 / " + num(c.sd) + "^2 + 2\n" +
          "l <- log(" + num(c.m) + " * (a - 1) / rgamma(10000, a)); nxt <- runif(1)");
    expect_close(mean, rnum("mean(l)"), 1e-12, "mean");
    expect_close(v, rnum("var(l)"), 1e-10, "variance");
    EXPECT_EQ(nxt, rnum("nxt"));
  }
}

TEST(LogVariance, GenericStepAcceptsByLogRatio) {
  struct Case { double lpnew, lpold, lqold, lqnew; };
  const std::vector<Case> cases = {
      {-3.0, -3.0, -1.0, -1.0},   // ratio 1: always accepted
      {-2.0, -1.0, 0.0, 0.0},     // ratio e^-1
      {-1.0, -2.0, -0.5, -2.5},   // ratio > 1
      {-50.0, -1.0, 0.0, 0.0},    // practically never
      {NAN, -1.0, 0.0, 0.0},      // NaN rejects
  };
  for (const Case& c : cases) {
    for (int seed : {1, 2, 3, 4}) {
      reval("set.seed(" + std::to_string(seed) + ")");
      double lp = 0, lq = 0;
      int accept = -1;
      // The values 7 (proposed) and 3 (current) are mere labels; the decision rests on the four
      // log densities. In the third case the log ratio is 1 - 0.5 + 2.5 = 3.
      const double kept = mhstep_(7.0, 3.0, c.lpnew, c.lpold, c.lqold, c.lqnew, lp, lq, accept);
      const double u = rnum("set.seed(" + std::to_string(seed) + "); runif(1)");
      const double r = ((c.lpnew - c.lpold) + c.lqold) - c.lqnew;
      // Since log(u) is negative, a ratio of 0 or more is accepted whatever the draw, and a
      // comparison with NaN is false, which means rejection.
      const bool acc = r >= std::log(u);
      EXPECT_EQ(accept, acc ? 1 : 0);
      EXPECT_EQ(kept, acc ? 7.0 : 3.0);
      // The returned log densities must belong to the kept value, whichever it is.
      EXPECT_EQ(lp, acc ? c.lpnew : c.lpold);
      EXPECT_EQ(lq, acc ? c.lqnew : c.lqold);
      if (r == 0.0) EXPECT_EQ(accept, 1);
      if (std::isnan(r)) EXPECT_EQ(accept, 0);
    }
  }
}
