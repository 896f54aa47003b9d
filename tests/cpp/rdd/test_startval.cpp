/*
 * Tests the start values of the type sampler on samples simulated in R. prepare() draws the data,
 * turns them into cell fields and keeps the true complier indicators. The tests hand those fields
 * to rddsteps::startvalues and compare the result with the whole-cell start of startvaltype_,
 * while the StartReport tells whether the mixed cells were split and which types got a fit of
 * their own. R's workspace and random stream are shared state, so the code seeds R before it
 * draws.
 */
#include "rtest.h"
#include "rdd/data/rdddata.h"
#include "rdd/samplers/startval.h"
#include "rdd/samplers/stepsupport.h"
#include "rdd/samplers/typesampler.h"
#include "rdd/samplers/typesteps.h"
#include "distributions/random.h"

#include <cmath>
#include <sstream>
#include <string>

using kvtest::reval;
using kvtest::rnum;
using kvtest::rvec;

namespace {

// A prepared sample of the estimator without covariates: types drawn with
// probabilities (pc, pn, pa); compliers 1 + 0.5 z - 0.25 z^2 with a jump of
// 1 at 0, never-takers -1.5 + 0.3 z, always-takers 4 + 0.3 z, noise sd 0.3.
// The true complier indicators of the two mixed cells are kept in R as tc00
// and tc11, in the cells' unit order.
struct Prepared {
  qortyperddnewdat d;
  arma::vec tc00, tc11;
};

Prepared prepare(int seed, int n, double pc, double pn, double pa) {
  std::ostringstream code;
  // Take-up x follows from type and side, which fixes the cells (z >= 0, x): (0,0) mixes compliers
  // and never-takers, (1,1) mixes compliers and always-takers, (1,0) holds never-takers alone and
  // (0,1) always-takers alone.
  code << "set.seed(" << seed << "); n <- " << n << ";"
       << "z <- runif(n, -1, 1); type <- sample(c('c', 'n', 'a'), n, TRUE, c(" << pc << ", "
       << pn << ", " << pa << "));"
       << "x <- as.integer(type == 'a' | (type == 'c' & z >= 0));"
       << "y <- ifelse(type == 'c', 1 + 0.5 * z - 0.25 * z^2 + (z >= 0),"
       << "  ifelse(type == 'n', -1.5 + 0.3 * z, 4 + 0.3 * z)) + rnorm(n, sd = 0.3);"
       << "tc00 <- as.numeric(type[z < 0 & x == 0] == 'c');"
       << "tc11 <- as.numeric(type[z >= 0 & x == 1] == 'c')";
  reval(code.str());
  const arma::vec y = rvec("y"), z = rvec("z");
  const arma::ivec x = arma::conv_to<arma::ivec>::from(rvec("x"));
  const arma::vec mu(4, arma::fill::value(arma::mean(y)));
  const arma::vec mna{arma::mean(y), 0.0, 0.0};
  Prepared p;
  p.d = maketyperdddat_(y, x, z, 0.0, 1, arma::ivec{4, 4}, arma::ivec{3, 3},
                        arma::imat(2, 2, arma::fill::value(4)), arma::vec{0.8, 0.2}, mu, mna, mna);
  p.tc00 = rvec("tc00");
  p.tc11 = rvec("tc11");
  return p;
}

double share(const arma::ivec& typ, const arma::vec& truth) {
  return arma::mean(arma::conv_to<arma::vec>::from(typ) != truth);
}

// Exact comparison of one type's coefficients and variance: with tolerance 0 the smallest
// difference makes it false, so it can show both that a slot was kept and that it was refitted.
bool sameslots(const qortyperddreg& a, const qortyperddreg& b, int t) {
  const arma::uword r = rddsteps::kTypeSlots[t].r, c = rddsteps::kTypeSlots[t].c;
  return arma::approx_equal(a.betastf(r, c), b.betastf(r, c), "absdiff", 0.0) &&
         a.s2stf(r, c) == b.s2stf(r, c);
}

}  // namespace

TEST(StartModes, SeparatedTypesAreClassifiedBeforeTheFirstDraw) {
  const Prepared p = prepare(31, 600, 0.6, 0.2, 0.2);
  const qortyperddnewdat& d = p.d;
  // Records the first uniform after seed 5, then seeds again. If startvalues consumed even one
  // draw, the stream would have moved on and the next runif(1) would return another value.
  const double u0 = rnum("set.seed(5); runif(1)");
  reval("set.seed(5)");
  rddsteps::StartReport rep;
  const qortyperddreg st = rddsteps::startvalues(d.ysf, d.Bzf, d.Bnf, d.Baf, d.knf, d.kaf, &rep);
  EXPECT_EQ(rnum("runif(1)"), u0);  // no random number was drawn

  ASSERT_TRUE(rep.anchored);
  EXPECT_TRUE(rep.fitted[0] && rep.fitted[1] && rep.fitted[2]);
  EXPECT_GE(rep.passes, 1);
  EXPECT_LE(rep.passes, 20);
  ASSERT_EQ(rep.typ00.n_elem, p.tc00.n_elem);
  ASSERT_EQ(rep.typ11.n_elem, p.tc11.n_elem);
  EXPECT_LT(share(rep.typ00, p.tc00), 0.03);
  EXPECT_LT(share(rep.typ11, p.tc11), 0.03);
  // The type totals of the split, from which the sampler draws its start q.
  const arma::vec n = rddsteps::startcounts(rep, d.Nf);
  // The entries of typ00 and typ11 are 1 for a complier, so their sums count compliers and the
  // rest of each mixed cell belongs to its other type. With 10 units in (0,0), 7 of them
  // compliers, and 4 units in (1,0), the never-takers number 10 - 7 + 4 = 7.
  EXPECT_EQ(n(0), arma::accu(rep.typ00) + arma::accu(rep.typ11));
  EXPECT_EQ(n(1), d.Nf(0, 0) - arma::accu(rep.typ00) + d.Nf(1, 0));
  EXPECT_EQ(n(2), d.Nf(0, 1) + d.Nf(1, 1) - arma::accu(rep.typ11));

  // Each type's variance is near the noise variance 0.09, where the
  // whole-cell start mixes the types of the mixed cells.
  const qortyperddreg whole = startvaltype_(d.ysf, d.Bzf, d.Bnf, d.Baf);
  for (int t = 0; t < 3; ++t) {
    const arma::uword r = rddsteps::kTypeSlots[t].r, c = rddsteps::kTypeSlots[t].c;
    EXPECT_LT(st.s2stf(r, c), 0.13) << "type " << t;
  }
  // Left of 0 the compliers average about 0.67 and the never-takers about -1.65. At shares of 3 to
  // 1 that gap alone adds about 0.75 * 0.25 * 2.32^2 = 1.0 to the variance of a single fit.
  EXPECT_GT(whole.s2stf(0, 0), 0.5);
  // The observed-data log-likelihood at the true shares: far higher at the start.
  const arma::vec q{0.6, 0.2, 0.2};
  const double lnew = liktyperdd_(d.ysf, d.Bzf, d.Bnf, d.Baf, st.betastf, st.s2stf, q);
  const double lold = liktyperdd_(d.ysf, d.Bzf, d.Bnf, d.Baf, whole.betastf, whole.s2stf, q);
  EXPECT_GT(lnew, lold + 100.0);

  // The same data give the same start.
  rddsteps::StartReport rep2;
  const qortyperddreg st2 = rddsteps::startvalues(d.ysf, d.Bzf, d.Bnf, d.Baf, d.knf, d.kaf, &rep2);
  for (int t = 0; t < 3; ++t) EXPECT_TRUE(sameslots(st, st2, t));
  EXPECT_EQ(rep2.passes, rep.passes);
}

TEST(StartModes, ATinyComplierGroupKeepsItsWholeCellStartAndTheSamplerRuns) {
  // About 2% compliers: far fewer than 3 rows per complier coefficient.
  const Prepared p = prepare(32, 400, 0.02, 0.49, 0.49);
  const qortyperddnewdat& d = p.d;
  rddsteps::StartReport rep;
  const qortyperddreg st = rddsteps::startvalues(d.ysf, d.Bzf, d.Bnf, d.Baf, d.knf, d.kaf, &rep);
  const qortyperddreg whole = startvaltype_(d.ysf, d.Bzf, d.Bnf, d.Baf);
  ASSERT_TRUE(rep.anchored);
  // The bound is 3 rows per complier coefficient. With 4 coefficients it would be 12, while 2% of
  // 400 units gives about 8 compliers. The cast keeps the comparison signed, like the sums of the
  // ivecs.
  const arma::uword kc = d.beta0rc.n_elem;
  EXPECT_LT(arma::accu(rep.typ00) + arma::accu(rep.typ11), 3 * static_cast<arma::sword>(kc));
  EXPECT_FALSE(rep.fitted[0]);
  EXPECT_TRUE(sameslots(st, whole, 0));
  EXPECT_TRUE(rep.fitted[1] && rep.fitted[2]);
  EXPECT_FALSE(sameslots(st, whole, 1));

  // The samplers start there and finish.
  const arma::vec one2{1.0, 1.0}, alpha{1.0, 1.0, 1.0};
  for (double nu : {0.0, 5.0}) {
    reval("set.seed(8)");
    kvrandom::RngScope scope;
    std::ostringstream sink;
    // The samplers' console output goes to sink, which dies at the end of this pass. The old
    // buffer must therefore be put back on the normal path and before the rethrow, or std::cout
    // would keep a dangling pointer.
    std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
    qortyperddreg r;
    try {
      r = nu == 0.0
              ? gausstyperdd_(d.ysf, d.Bz, d.Bzf, 1, d.beta0rc, d.b0cp, d.A0invc, d.Fcp, d.kcf,
                              d.Bnf, d.beta0rn, d.b0np, d.A0invn, d.Fnp, d.knf, d.Nf, d.Baf,
                              d.beta0ra, d.b0ap, d.A0inva, d.Fap, d.kaf, one2, one2, one2, one2,
                              one2, one2, one2, one2, one2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2, alpha,
                              30, 30)
              : studenttyperdd_(d.ysf, d.Bz, d.Bzf, 1, d.beta0rc, d.b0cp, d.A0invc, d.Fcp, d.kcf,
                                d.Bnf, d.beta0rn, d.b0np, d.A0invn, d.Fnp, d.knf, d.Nf, d.Baf,
                                d.beta0ra, d.b0ap, d.A0inva, d.Fap, d.kaf, one2, one2, one2,
                                one2, one2, one2, one2, one2, one2, 0.2, 0.2, 0.2, 0.2, 0.2,
                                0.2, alpha, nu, 30, 30);
    } catch (...) {
      std::cout.rdbuf(old);
      throw;
    }
    std::cout.rdbuf(old);
    EXPECT_TRUE(std::isfinite(r.logmarg)) << "nu " << nu;
    EXPECT_LT(arma::mean(r.qm.row(0)), 0.1) << "nu " << nu;
  }
}

TEST(StartModes, WithoutUsableAnchorsTheWholeCellStartStands) {
  const Prepared p = prepare(33, 300, 0.6, 0.2, 0.2);
  const qortyperddnewdat& d = p.d;
  const qortyperddreg whole = startvaltype_(d.ysf, d.Bzf, d.Bnf, d.Baf);
  // Block sizes that describe no intercept-and-spline layout, and pure cells
  // with fewer than 3 rows per anchor column.
  arma::field<arma::vec> ysf = d.ysf;
  arma::field<arma::mat> Bnf = d.Bnf, Baf = d.Baf;
  // Outcome and design are cut together so that the cell stays consistent and is merely too small:
  // two anchor columns would already need 6 rows.
  ysf(1, 0) = ysf(1, 0).head(5);
  Bnf(1, 0) = Bnf(1, 0).head_rows(5);
  struct Case { const char* what; arma::field<arma::vec> y; arma::field<arma::mat> Bn; arma::ivec knf, kaf; };
  const Case cases[] = {
      {"one block", d.ysf, d.Bnf, arma::ivec{1}, d.kaf},
      {"blocks wider than the design", d.ysf, d.Bnf, d.knf, arma::ivec{1, 40}},
      {"a block of size 0", d.ysf, d.Bnf, arma::ivec{0, 3}, d.kaf},
      {"pure cell (1,0) of 5 units", ysf, Bnf, d.knf, d.kaf},
  };
  for (const Case& cs : cases) {
    rddsteps::StartReport rep;
    const qortyperddreg st = rddsteps::startvalues(cs.y, d.Bzf, cs.Bn, Baf, cs.knf, cs.kaf, &rep);
    // The reference is computed from the same altered fields, so the shortened cell is compared
    // with its own whole-cell start.
    const qortyperddreg ref = startvaltype_(cs.y, d.Bzf, cs.Bn, Baf);
    EXPECT_FALSE(rep.anchored) << cs.what;
    EXPECT_TRUE(arma::all(rddsteps::startcounts(rep, d.Nf) == 0.0)) << cs.what;
    for (int t = 0; t < 3; ++t) EXPECT_TRUE(sameslots(st, ref, t)) << cs.what << ", type " << t;
  }
  // The whole-cell start's own failures come first.
  ysf(0, 1) = ysf(0, 1).head(1);
  Baf(0, 1) = Baf(0, 1).head_rows(1);
  ysf(1, 1) = ysf(1, 1).head(1);
  Baf(1, 1) = Baf(1, 1).head_rows(1);
  arma::field<arma::mat> Bcf = d.Bzf;
  Bcf(1, 1) = Bcf(1, 1).head_rows(1);
  // The message is captured from startvaltype_ instead of being written out here, so the test
  // follows any change of wording. The non-empty check proves that the call did throw; startvalues
  // must then fail with the same text.
  std::string msg;
  try {
    startvaltype_(ysf, Bcf, Bnf, Baf);
  } catch (const std::exception& e) {
    msg = e.what();
  }
  ASSERT_FALSE(msg.empty());
  EXPECT_THROW_MSG(rddsteps::startvalues(ysf, Bcf, Bnf, Baf, d.knf, d.kaf), msg);
}
