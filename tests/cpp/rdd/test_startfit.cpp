#include "rtest.h"
#include "rdd/data/rdddata.h"
#include "rdd/samplers/startval.h"
#include "rdd/samplers/stepsupport.h"
#include "rdd/samplers/typesteps.h"
#include "rdd/samplers/typesampler.h"
#include "regression/gaussreg.h"

#include <cmath>

using kvtest::reval;
using kvtest::rvec;

namespace {

// A prepared sample of the estimator without covariates, the example's three
// types (50/25/25%) on z uniform in (-1, 1), tau = 0.
qortyperddnewdat prepared(int seed, int n) {
  reval("set.seed(" + std::to_string(seed) + "); n <- " + std::to_string(n) +
        "; z <- runif(n, -1, 1); type <- sample(c('c', 'n', 'a'), n, TRUE, c(.5, .25, .25));"
        "x <- as.integer(type == 'a' | (type == 'c' & z >= 0));"
        "y <- ifelse(type == 'c', .5 + .8 * z - .5 * z^2 + (z >= 0),"
        "  ifelse(type == 'n', .2 + .5 * sin(2 * z), 1.5 + .3 * z)) + rnorm(n, sd = .3)");
  const arma::vec y = rvec("y"), z = rvec("z");
  const arma::ivec x = arma::conv_to<arma::ivec>::from(rvec("x"));
  const arma::vec mu(4, arma::fill::value(arma::mean(y)));
  const arma::vec mna{arma::mean(y), 0.0, 0.0};
  return maketyperdddat_(y, x, z, 0.0, 1, arma::ivec{4, 4}, arma::ivec{3, 3},
                         arma::imat(2, 2, arma::fill::value(4)), arma::vec{0.8, 0.2}, mu, mna, mna);
}

// The cells (r1, c1) and (r2, c2) in which each type can occur.
struct Source {
  arma::uword r1, c1, r2, c2;
};
const Source kSources[3] = {{0, 0, 1, 1}, {0, 0, 1, 0}, {0, 1, 1, 1}};

// The whole-cell start of type t compared, number for number, with the
// least-squares fit on the type's two cells: that of ols_ (withols), or
// solve(X, y) and e'e / (n - k), the same arithmetic without ols_'s
// standard errors.
void expectols(const qortyperddreg& st, const arma::field<arma::vec>& ysf,
               const arma::field<arma::mat>* B[3], int t, const std::string& what, bool withols) {
  const Source& s = kSources[t];
  const arma::vec y = arma::join_cols(ysf(s.r1, s.c1), ysf(s.r2, s.c2));
  const arma::mat X = arma::join_cols((*B[t])(s.r1, s.c1), (*B[t])(s.r2, s.c2));
  double s2 = 0.0;
  arma::vec b;
  if (withols) {
    arma::vec se;
    b = ols_(y, X, s2, se);
  } else {
    b = arma::solve(X, y);
    const arma::vec e = y - X * b;
    s2 = arma::dot(e, e) / static_cast<double>(static_cast<int>(X.n_rows) - static_cast<int>(X.n_cols));
  }
  const arma::uword r = rddsteps::kTypeSlots[t].r, c = rddsteps::kTypeSlots[t].c;
  EXPECT_TRUE(arma::approx_equal(st.betastf(r, c), b, "absdiff", 0.0)) << what << ", type " << t;
  EXPECT_EQ(st.s2stf(r, c), s2) << what << ", type " << t;
}

}  // namespace

// The whole-cell start is the least-squares fit of ols_, number for number,
// on ordinary samples: the chains started from it draw what they drew.
TEST(StartFit, TheWholeCellStartIsTheLeastSquaresFit) {
  for (int seed : {3, 4}) {
    const qortyperddnewdat d = prepared(seed, 400);
    const qortyperddreg st = startvaltype_(d.ysf, d.Bzf, d.Bnf, d.Baf);
    const arma::field<arma::mat>* B[3] = {&d.Bzf, &d.Bnf, &d.Baf};
    for (int t = 0; t < 3; ++t) expectols(st, d.ysf, B, t, "seed " + std::to_string(seed), true);
  }
}

// A complier column that repeats the first to 1e-8 of its length (a
// covariate that repeats z to rounding): the fit is sound, though X'X is
// singular to working precision (its condition number is the square of that of
// X). The start is the least-squares fit, with a residual variance near that of
// the fit without the column; ols_'s standard errors, which invert X'X, are not
// needed. Whether that inversion fails or gives numbers without a correct
// digit depends on the rounding of the LAPACK at hand; the condition number
// does not. The columns x and x + d, |d| = rel |x|, give X (1, -1)' = -d: the
// smallest singular value of X is at most rel |x| / sqrt(2), the largest at
// least |x|, and the condition number of X at least sqrt(2) / rel.
TEST(StartFit, AColumnThatRepeatsAnotherToRoundingStillStarts) {
  const qortyperddnewdat d = prepared(5, 400);
  arma::field<arma::mat> Bcf = d.Bzf;
  reval("set.seed(6); e <- rnorm(" + std::to_string(d.Bzf(0, 0).n_rows + d.Bzf(1, 1).n_rows) + ")");
  const arma::vec e = rvec("e");
  const arma::uword n0 = Bcf(0, 0).n_rows;
  for (double rel : {1e-8, 1e-9}) {
    arma::field<arma::mat> B = Bcf;
    const arma::vec first = arma::join_cols(Bcf(0, 0).col(0), Bcf(1, 1).col(0));
    const arma::vec col = first + rel * arma::norm(first) / arma::norm(e) * e;
    B(0, 0) = arma::join_rows(Bcf(0, 0), col.head(n0));
    B(1, 1) = arma::join_rows(Bcf(1, 1), col.tail(col.n_elem - n0));
    const std::string what = "relative distance " + std::to_string(rel);
    qortyperddreg st;
    ASSERT_NO_THROW(st = startvaltype_(d.ysf, B, d.Bnf, d.Baf)) << what;
    EXPECT_TRUE(st.betastf(0, 0).is_finite()) << what;
    const qortyperddreg plain = startvaltype_(d.ysf, Bcf, d.Bnf, d.Baf);
    EXPECT_GT(st.s2stf(0, 0), 0.0) << what;
    EXPECT_NEAR(st.s2stf(0, 0), plain.s2stf(0, 0), 0.01 * plain.s2stf(0, 0)) << what;
    const arma::field<arma::mat>* Bs[3] = {&B, &d.Bnf, &d.Baf};
    for (int t = 0; t < 3; ++t) expectols(st, d.ysf, Bs, t, what, false);
    // The condition number of X'X, the square of that of X, is beyond 1 / eps.
    const double cond = arma::cond(arma::join_cols(B(0, 0), B(1, 1)));
    EXPECT_GT(cond, 1.0 / rel) << what;
    EXPECT_GT(cond * cond * arma::datum::eps, 1.0) << what;
  }
}
