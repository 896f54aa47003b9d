#include "rtest.h"
#include "rdd/samplers/typesampler.h"
#include "regression/studentt.h"
#include "distributions/random.h"

#include <cmath>
#include <limits>
#include <sstream>

using kvtest::reval;
using kvtest::rnum;
using kvtest::rvec;

namespace {

// Hat functions on the knots: the knot-value basis of a piecewise-linear function.
arma::mat hats(const arma::vec& z, const arma::vec& knots) {
  arma::mat H(z.n_elem, knots.n_elem, arma::fill::zeros);
  for (arma::uword i = 0; i < z.n_elem; ++i)
    for (arma::uword j = 0; j + 1 < knots.n_elem; ++j)
      if (z(i) >= knots(j) && z(i) <= knots(j + 1)) {
        const double w = (z(i) - knots(j)) / (knots(j + 1) - knots(j));
        H(i, j) = 1.0 - w;
        H(i, j + 1) = w;
        break;
      }
  return H;
}

arma::mat firstdiff(int k) {
  arma::mat D(k - 1, k, arma::fill::zeros);
  for (int i = 0; i < k - 1; ++i) { D(i, i) = -1.0; D(i, i + 1) = 1.0; }
  return D;
}

// A sample from the type model with a jump of 2 in the complier function at
// z = 0: every tenth unit a never-taker, every tenth (offset 5) an always-taker.
struct Study {
  arma::field<arma::vec> ysf = arma::field<arma::vec>(2, 2);
  arma::field<arma::mat> Bcf = arma::field<arma::mat>(2, 2), Bnf = arma::field<arma::mat>(2, 2), Baf = arma::field<arma::mat>(2, 2);
  arma::field<int> Nf = arma::field<int>(2, 2);
  arma::mat Bz;
  arma::vec beta0c, beta0n, beta0a;
  arma::field<arma::vec> b0cp = arma::field<arma::vec>(2, 1), b0np = arma::field<arma::vec>(2, 1), b0ap = arma::field<arma::vec>(2, 1);
  arma::field<arma::mat> Fcp = arma::field<arma::mat>(2, 1), Fnp = arma::field<arma::mat>(2, 1), Fap = arma::field<arma::mat>(2, 1);
  arma::mat A0c, A0n, A0a;
  arma::ivec kcf{3, 3}, knf{1, 2}, kaf{1, 2};
  static constexpr double kJump = 2.0;

  Study(int n, const std::string& noise) {
    const arma::vec z = arma::linspace(-0.999, 0.999, n);
    const arma::vec e = rvec(noise);
    std::vector<double> y[2][2];
    std::vector<double> zc[2][2];
    for (int i = 0; i < n; ++i) {
      const int side = z(i) >= 0.0 ? 1 : 0;
      int type = 0;  // complier
      if (i % 10 == 0) type = 1;
      if (i % 10 == 5) type = 2;
      const int treated = type == 2 || (type == 0 && side == 1);
      double mu = 1.0 + 0.5 * z(i) + (side ? kJump : 0.0);
      if (type == 1) mu = 0.5 + 0.3 * z(i);
      if (type == 2) mu = 3.0 - 0.2 * z(i);
      y[side][treated].push_back(mu + e(i));
      zc[side][treated].push_back(z(i));
    }
    const arma::vec kl{-1.0, -0.5, 0.0}, kr{0.0, 0.5, 1.0};
    for (int s = 0; s < 2; ++s)
      for (int t = 0; t < 2; ++t) {
        ysf(s, t) = arma::vec(y[s][t]);
        const arma::vec zz(zc[s][t]);
        Nf(s, t) = static_cast<int>(zz.n_elem);
        const arma::mat one(zz.n_elem, 1, arma::fill::ones);
        Bnf(s, t) = arma::join_rows(one, zz, arma::square(zz));
        Baf(s, t) = Bnf(s, t);
        Bcf(s, t) = s == 0 ? arma::join_rows(hats(zz, kl), arma::mat(zz.n_elem, 3, arma::fill::zeros))
                           : arma::join_rows(arma::mat(zz.n_elem, 3, arma::fill::zeros), hats(zz, kr));
      }
    Bz = arma::join_cols(Bcf(0, 0), Bcf(1, 1));
    const arma::mat D = firstdiff(3);
    const arma::mat P = D.t() * D + 0.01 * arma::eye(3, 3);
    A0c = arma::zeros(6, 6);
    A0c.submat(0, 0, 2, 2) = P;
    A0c.submat(3, 3, 5, 5) = P;
    A0n = 0.01 * arma::eye(3, 3);
    A0a = A0n;
    beta0c.zeros(6); beta0n.zeros(3); beta0a.zeros(3);
    b0cp(0) = arma::zeros(3); b0cp(1) = arma::zeros(3);
    b0np(0) = arma::zeros(1); b0np(1) = arma::zeros(2);
    b0ap = b0np;
    Fcp(0) = D; Fcp(1) = D;
    Fnp(0) = arma::mat(1, 1, arma::fill::value(0.1)); Fnp(1) = 0.1 * arma::eye(2, 2);
    Fap = Fnp;
  }

  // The Gaussian sampler when nu is 0, the Student-t sampler otherwise.
  // The R entry holds one random-number scope around a whole estimation.
  qortyperddreg run(int n0, int m, double nu = 0.0) const {
    kvrandom::RngScope scope;
    const arma::vec one2{1.0, 1.0}, alpha{1.0, 1.0, 1.0};
    if (nu == 0.0)
      return gausstyperdd_(ysf, Bz, Bcf, 1, beta0c, b0cp, A0c, Fcp, kcf, Bnf, beta0n, b0np, A0n, Fnp, knf,
                           Nf, Baf, beta0a, b0ap, A0a, Fap, kaf, one2, one2, one2, one2, one2, one2, one2,
                           one2, one2, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05, alpha, n0, m);
    return studenttyperdd_(ysf, Bz, Bcf, 1, beta0c, b0cp, A0c, Fcp, kcf, Bnf, beta0n, b0np, A0n, Fnp, knf,
                           Nf, Baf, beta0a, b0ap, A0a, Fap, kaf, one2, one2, one2, one2, one2, one2, one2,
                           one2, one2, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05, alpha, nu, n0, m);
  }
};

// Captures what the process's standard output receives while `f` runs.
template <class F>
std::string captured(F f) {
  std::ostringstream buf;
  std::streambuf* old = std::cout.rdbuf(buf.rdbuf());
  try {
    f();
  } catch (...) {
    std::cout.rdbuf(old);
    throw;
  }
  std::cout.rdbuf(old);
  return buf.str();
}

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

}  // namespace

TEST(TypeSampler, GaussianRunRecoversTheJumpAndItsPiecesAddUp) {
  reval("set.seed(101); noise <- rnorm(800, 0, 0.2)");
  const Study s(800, "noise");
  reval("set.seed(7)");
  qortyperddreg r;
  const std::string out = captured([&] { r = s.run(300, 700); });
  // The jump lies inside the 95% interval of the treatment-effect draws.
  ASSERT_EQ(r.atem.n_rows, 1u);
  ASSERT_EQ(r.atem.n_cols, 700u);
  const arma::rowvec sorted = arma::sort(r.atem.row(0));
  EXPECT_LT(sorted(17), Study::kJump);
  EXPECT_GT(sorted(682), Study::kJump);
  EXPECT_NEAR(arma::mean(r.atem.row(0)), Study::kJump, 0.2);
  // Type probabilities near 0.8, 0.1, 0.1.
  const arma::vec qbar = arma::mean(r.qm, 1);
  EXPECT_NEAR(qbar(0), 0.8, 0.06);
  EXPECT_NEAR(qbar(1), 0.1, 0.05);
  // The log marginal likelihood is its stated sum of pieces.
  EXPECT_TRUE(std::isfinite(r.logmarg));
  EXPECT_NEAR(r.logmarg, r.loglik + r.priorbeta + r.priors2 + r.priorlamst + r.priorq - (r.pdflamst + r.pdfbs2q),
              1e-9 * std::abs(r.logmarg));
  EXPECT_TRUE(std::isfinite(r.nse));
  EXPECT_GT(r.nse, 0.0);
  // Result shapes.
  EXPECT_EQ(r.betam(0, 0).n_rows, 6u);
  EXPECT_EQ(r.betam(1, 0).n_rows, 3u);
  EXPECT_EQ(r.lamm(0, 0).n_rows, 2u);
  EXPECT_EQ(r.s2m(0, 1).n_cols, 700u);
  EXPECT_EQ(r.gsum.n_elem, static_cast<arma::uword>(s.Nf(0, 0) + s.Nf(1, 1)));
  EXPECT_EQ(r.gnsum.n_elem, static_cast<arma::uword>(s.Nf(0, 0) + s.Nf(1, 0)));
  EXPECT_EQ(r.gasum.n_elem, static_cast<arma::uword>(s.Nf(0, 1) + s.Nf(1, 1)));
  EXPECT_EQ(r.priorcovf(0, 0).n_rows, 6u);
  EXPECT_EQ(r.lamstf(0, 0).n_elem, 2u);
  // g2sum / m >= (gsum / m)^2 element-wise: a variance is never negative.
  EXPECT_TRUE(arma::all(r.g2sum / 700.0 - arma::square(r.gsum / 700.0) >= -1e-9));
  // The main run reports nothing below 2000 iterations; the closing block once.
  EXPECT_EQ(count(out, "this is g"), 0);
  EXPECT_EQ(count(out, "POSTERIOR MEAN\ns2c\n"), 1);
}

TEST(TypeSampler, SameSeedSameResultsAndProgressBlocks) {
  reval("set.seed(102); noise <- rnorm(200, 0, 0.2)");
  const Study s(200, "noise");
  reval("set.seed(9)");
  qortyperddreg a, b;
  const std::string out = captured([&] { a = s.run(1980, 20); });
  reval("set.seed(9)");
  captured([&] { b = s.run(1980, 20); });
  EXPECT_TRUE(arma::approx_equal(a.atem, b.atem, "absdiff", 0));
  EXPECT_EQ(a.logmarg, b.logmarg);
  // n0 + m = 2000: one block after the last iteration, during which the
  // iteration count follows the label directly.
  EXPECT_EQ(count(out, "this is g2000\nthis is rdd ate\n"), 1);
  EXPECT_EQ(count(out, "this is g"), 1);
  EXPECT_EQ(count(out, "\n****************\n"), 2);
  // Vectors are written transposed on one line, followed by an empty line.
  const size_t p = out.find("this is beta0z\n");
  ASSERT_NE(p, std::string::npos);
  const size_t eol = out.find('\n', p + 15);
  EXPECT_EQ(out.substr(eol, 2), "\n\n");
}

TEST(TypeSampler, RunLengthsAreCheckedBeforeSampling) {
  reval("noise <- rep(0.1, 100)");
  const Study s(100, "noise");
  const double before = rnum("set.seed(4); runif(1)");
  reval("set.seed(4)");
  EXPECT_THROW_MSG(s.run(10, 19), "at least 20");
  EXPECT_THROW_MSG(s.run(-1, 50), "must not be negative");
  EXPECT_THROW_MSG(s.run(10, 19, 5.0), "at least 20");
  EXPECT_EQ(rnum("runif(1)"), before);  // nothing was drawn
}

// The main run keeps the type splits of retained draws j with j % stride
// == 0, stride = ceil(m / 500): keptsplits counts them, never more than 500,
// with the smallest stride that keeps at most 500; splitnumbers, what the
// estimator's memory check counts for them, is that count times k (k + 3) / 2
// numbers per type and the three types' residual sums of squares and totals.
TEST(TypeSampler, KeptSplitsOfTheMainRun) {
  for (int m = 1; m <= 3000; ++m) {
    const std::int64_t stride = rddsteps::splitstride(m);
    std::int64_t kept = 0;
    for (int j = 0; j < m; ++j) kept += j % stride == 0;
    ASSERT_EQ(rddsteps::keptsplits(m), kept) << "m = " << m;
    ASSERT_LE(kept, 500) << "m = " << m;
    if (stride > 1) ASSERT_GT((m + stride - 2) / (stride - 1), 500) << "m = " << m;
  }
  struct Case {
    int m;
    std::int64_t stride, kept;
    std::uint64_t numbers;  // types of 298, 200 and 200 coefficients: 85455 per split
  };
  const Case cases[] = {{20, 1, 20, 20 * 85455ULL},
                        {500, 1, 500, 500 * 85455ULL},
                        {501, 2, 251, 251 * 85455ULL},
                        {1001, 3, 334, 334 * 85455ULL},
                        {2147483647, 4294968, 500, 500 * 85455ULL}};
  const arma::uword k[3] = {298, 200, 200};
  for (const Case& c : cases) {
    EXPECT_EQ(rddsteps::splitstride(c.m), c.stride) << "m = " << c.m;
    EXPECT_EQ(rddsteps::keptsplits(c.m), c.kept) << "m = " << c.m;
    EXPECT_EQ(rddsteps::splitnumbers(c.m, k), c.numbers) << "m = " << c.m;
  }
  const arma::uword one[3] = {1, 2, 3};  // 2 + 5 + 9 + 6 numbers per split
  EXPECT_EQ(rddsteps::splitnumbers(1001, one), 334u * 22u);
}

TEST(TypeSampler, StudentRunWithHeavyTailsAndItsGaussianLimit) {
  reval("set.seed(103); noise <- 0.2 * rt(800, 3)");
  const Study s(800, "noise");
  reval("set.seed(11)");
  qortyperddreg t;
  captured([&] { t = s.run(300, 700, 3.0); });
  const arma::rowvec sorted = arma::sort(t.atem.row(0));
  EXPECT_LT(sorted(17), Study::kJump);
  EXPECT_GT(sorted(682), Study::kJump);
  EXPECT_TRUE(std::isfinite(t.logmarg));
  EXPECT_NEAR(t.logmarg, t.loglik + t.priorbeta + t.priors2 + t.priorlamst + t.priorq - (t.pdflamst + t.pdfbs2q),
              1e-9 * std::abs(t.logmarg));

  // Same seed, same result.
  reval("set.seed(11)");
  qortyperddreg t2;
  captured([&] { t2 = s.run(300, 700, 3.0); });
  EXPECT_TRUE(arma::approx_equal(t.atem, t2.atem, "absdiff", 0));

  // Very large degrees of freedom: the estimates approach the Gaussian sampler's.
  reval("set.seed(104); noise <- rnorm(400, 0, 0.2)");
  const Study g(400, "noise");
  qortyperddreg rg, rt;
  reval("set.seed(12)");
  captured([&] { rg = g.run(200, 600); });
  reval("set.seed(12)");
  captured([&] { rt = g.run(200, 600, 1e7); });
  EXPECT_NEAR(arma::mean(rt.atem.row(0)), arma::mean(rg.atem.row(0)), 0.05);
  EXPECT_NEAR(rt.loglik, rg.loglik, 0.05 * std::abs(rg.loglik));
  EXPECT_NEAR(rt.logmarg, rg.logmarg, 1.0);
}

TEST(StudentPieces, WeightsLikelihoodAndTheDegreesOfFreedomGrid) {
  const arma::vec y{1.0, 2.0, 0.5, -1.0};
  const arma::mat X{{1, 0.1}, {1, 0.5}, {1, -0.2}, {1, 0.9}};
  const arma::vec beta{0.5, 1.0};
  reval("set.seed(21)");
  const arma::vec w = lamreggen_(y, 4, X, beta, 0.4, 5.0);
  reval("set.seed(21); e <- c(1, 2, 0.5, -1) - (0.5 + c(0.1, 0.5, -0.2, 0.9)); w <- sqrt(rchisq(4, 6) / (e^2 / 0.4 + 5))");
  EXPECT_LT(arma::abs(w - rvec("w")).max(), 1e-12);
  EXPECT_THROW_MSG(lamreggen_(y, 3, X, beta, 0.4, 5.0), "element-wise division");

  const double ll = likregt_(y, X, beta, 0.4, 5.0);
  EXPECT_NEAR(ll, rnum("sum(dt(e / sqrt(0.4), 5, log = TRUE) - log(sqrt(0.4)))"), 1e-10);

  // A prior that puts all mass on one grid point always returns it.
  arma::vec post;
  reval("set.seed(2)");
  EXPECT_EQ(nureggen_(y, X, beta, 0.4, arma::vec{2.0, 5.0, 30.0}, arma::vec{0.0, 1.0, 0.0}, post), 5.0);
  EXPECT_TRUE(arma::approx_equal(post, arma::vec{0.0, 1.0, 0.0}, "absdiff", 1e-15));
  // Posterior grid probabilities are prior times likelihood, normalised.
  nureggen_(y, X, beta, 0.4, arma::vec{2.0, 5.0, 30.0}, arma::vec{1.0, 1.0, 2.0}, post);
  const arma::vec lik{std::exp(likregt_(y, X, beta, 0.4, 2.0)), std::exp(ll), 2 * std::exp(likregt_(y, X, beta, 0.4, 30.0))};
  EXPECT_LT(arma::abs(post - lik / arma::accu(lik)).max(), 1e-12);
  EXPECT_THROW_MSG(nureggen_(y, X, beta, 0.4, arma::vec(), arma::vec(), post), "max(): object has no elements");
  // Grid weights without a positive finite sum are no distribution on the
  // grid, and no grid value can be drawn from them: refused before the
  // uniform.
  const double next = rnum("set.seed(4); runif(1)");
  for (const arma::vec& prior : {arma::vec{0.0, 0.0, 0.0}, arma::vec{0.5, arma::datum::nan, 0.5}}) {
    reval("set.seed(4)");
    EXPECT_THROW_MSG(nureggen_(y, X, beta, 0.4, arma::vec{2.0, 5.0, 30.0}, prior, post),
                     "nureggen_(): the grid weights have no positive finite sum");
    EXPECT_EQ(rnum("runif(1)"), next) << "nothing drawn";
  }
}

TEST(TypeSampler, StudentProgressBlocksEvery20000Iterations) {
  reval("set.seed(105); noise <- rnorm(60, 0, 0.2)");
  const Study s(60, "noise");
  reval("set.seed(13)");
  qortyperddreg r;
  const std::string out = captured([&] { r = s.run(19980, 20, 30.0); });
  EXPECT_EQ(count(out, "this is g"), 1);
  EXPECT_EQ(count(out, "this is g20000\nthis is rdd ate\n"), 1);
  EXPECT_EQ(count(out, "POSTERIOR MEAN"), 1);
  EXPECT_EQ(r.atem.n_cols, 20u);
}

// The nse and the verdict of the marginal likelihood's checks from what the
// runs found. A gap, halfgap, ordinate average, delta or logmarg that is NaN
// or infinite makes the run untrusted and the nse NaN: a comparison with NaN
// is false, so a NaN gap would otherwise pass both checks (and min(NaN, 0)
// is NaN). With every number finite the nse adds to delta^2 the squares of
// the gaps below 0 and of the lower halfgap below 0, and nothing for those
// above 0, to the last bit.
TEST(TypeSampler, MarginalErrorAndVerdictFromTheChecks) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    double delta, firstgap, gap, half0, half1, ordinate;
    bool between, apart;
    bool finite, trusted;
    double nse;  // NaN: expected NaN
  };
  const double d = 0.75;
  const Case cases[] = {
      {"all above 0", d, 0.2, 1.3, 0.4, 2.0, 50.0, false, false, true, true, d},
      {"gaps below 0", d, -0.5, -3.0, 0.4, 2.0, 50.0, false, false, true, true,
       std::sqrt(d * d + 0.25 + 9.0)},
      {"the lower halfgap", d, 0.2, 1.3, -4.0, -1.0, 50.0, false, false, true, true,
       std::sqrt(d * d + 16.0)},
      {"one halfgap below 0", d, -0.5, 1.3, 20.0, -2.0, 50.0, false, false, true, true,
       std::sqrt(d * d + 0.25 + 4.0)},
      {"between", d, 0.2, 1.3, 0.4, 2.0, 50.0, true, false, true, false, d},
      {"apart", d, 0.2, -23.0, 0.4, 2.0, 50.0, false, true, true, false,
       std::sqrt(d * d + 23.0 * 23.0)},
      {"NaN gap", d, 0.2, nan, 0.4, 2.0, 50.0, false, false, false, false, nan},
      {"-inf gap", d, 0.2, -inf, 0.4, 2.0, 50.0, false, false, false, false, nan},
      {"+inf first gap", d, inf, 1.3, 0.4, 2.0, 50.0, false, false, false, false, nan},
      {"NaN halfgap", d, 0.2, 1.3, nan, 2.0, 50.0, false, false, false, false, nan},
      {"NaN ordinate", d, 0.2, 1.3, 0.4, 2.0, nan, false, false, false, false, nan},
      {"-inf ordinate", d, 0.2, 1.3, 0.4, 2.0, -inf, false, false, false, false, nan},
      {"NaN delta", nan, 0.2, 1.3, 0.4, 2.0, 50.0, false, false, false, false, nan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rddsteps::MarginalCheck check;
    check.firstgap = c.firstgap;
    check.gap = c.gap;
    check.halfgaps[0] = c.half0;
    check.halfgaps[1] = c.half1;
    check.between = c.between;
    check.apart = c.apart;
    const double nse = rddsteps::settlemarginal(c.delta, {-7.9, 19.4, c.ordinate, -2511.9}, check);
    EXPECT_EQ(check.finite, c.finite);
    EXPECT_EQ(check.trusted, c.trusted);
    if (std::isnan(c.nse))
      EXPECT_TRUE(std::isnan(nse)) << nse;
    else
      EXPECT_EQ(nse, c.nse);
  }
}
