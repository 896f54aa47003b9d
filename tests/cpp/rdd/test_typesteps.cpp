/*
 * Checks least-squares starting values and type draws of a sampler against R's own computations on
 * one small fixed sample. Data fields are indexed by cell (r, c), while parameter fields use (0,0)
 * for compliers, (1,0) for never-takers and (0,1) for always-takers. Fixture builds the sample and
 * toR() copies it into R's global environment, where later R strings find it by name. The type
 * draws share R's random stream with the test code, so seeding, the module call and the next
 * runif(1) must stay in that order.
 */
#include "rtest.h"
#include "rdd/samplers/typesteps.h"

#include <cmath>
#include <limits>

using kvtest::reval;
using kvtest::rmat;
using kvtest::rnum;
using kvtest::rvec;

namespace {

void rset(const std::string& name, SEXP value) { Rcpp::Environment::global_env().assign(name, value); }

// A small hand-built prepared sample: cell sizes N00 = 6, N10 = 4, N01 = 3,
// N11 = 5; complier design with 3 columns (blocks 2, 1), never-taker design with
// 3 columns (blocks 1, 2), always-taker design with 2 columns (blocks 1, 1).
struct Fixture {
  // Designs exist just for the types a cell can hold: (0,0) mixes compliers and never-takers,
  // (1,1) mixes compliers and always-takers, (1,0) is pure never-takers and (0,1) pure
  // always-takers. The other design slots stay empty.
  arma::field<arma::vec> ysf = arma::field<arma::vec>(2, 2);
  arma::field<arma::mat> Bcf = arma::field<arma::mat>(2, 2), Bnf = arma::field<arma::mat>(2, 2), Baf = arma::field<arma::mat>(2, 2);
  arma::field<int> Nf = arma::field<int>(2, 2);
  arma::ivec kcf{2, 1}, knf{1, 2}, kaf{1, 1};

  // Row i holds the powers 1, z, z^2 of z = shift + 0.37 i. The z values are distinct, so the
  // columns are independent once n >= k; design(3, 2, -0.8) has z = -0.8, -0.43, -0.06.
  static arma::mat design(int n, int k, double shift) {
    arma::mat X(n, k);
    for (int i = 0; i < n; ++i) {
      const double z = shift + 0.37 * i;
      for (int j = 0; j < k; ++j) X(i, j) = std::pow(z, j);
    }
    return X;
  }
  // The sine term keeps the points off a straight line, so the fits leave residuals and a variance
  // to compare. Nothing here touches R's random stream.
  static arma::vec outcome(int n, double a, double b) {
    arma::vec y(n);
    for (int i = 0; i < n; ++i) y(i) = a + b * i + 0.3 * std::sin(3.1 * i + a);
    return y;
  }
  Fixture() {
    Nf(0, 0) = 6; Nf(1, 0) = 4; Nf(0, 1) = 3; Nf(1, 1) = 5;
    ysf(0, 0) = outcome(6, 1.0, 0.2);
    ysf(1, 0) = outcome(4, 2.0, -0.1);
    ysf(0, 1) = outcome(3, -1.0, 0.5);
    ysf(1, 1) = outcome(5, 0.5, 0.3);
    Bcf(0, 0) = design(6, 3, -1.0);
    Bcf(1, 1) = design(5, 3, 0.1);
    Bnf(0, 0) = design(6, 3, -1.0);
    Bnf(1, 0) = design(4, 3, 0.2);
    Baf(0, 1) = design(3, 2, -0.8);
    Baf(1, 1) = design(5, 2, 0.1);
  }
  // The R variables are a snapshot: a later change to the fixture does not reach them until this
  // is called again.
  void toR() const {
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 2; ++c) {
        const std::string cell = std::to_string(r) + std::to_string(c);
        rset("y" + cell, Rcpp::wrap(ysf(r, c)));
        rset("Bc" + cell, Rcpp::wrap(Bcf(r, c)));
        rset("Bn" + cell, Rcpp::wrap(Bnf(r, c)));
        rset("Ba" + cell, Rcpp::wrap(Baf(r, c)));
      }
  }
};

arma::field<arma::vec> typeslots(const arma::vec& c, const arma::vec& n, const arma::vec& a) {
  arma::field<arma::vec> f(2, 2);
  f(0, 0) = c; f(1, 0) = n; f(0, 1) = a;
  return f;
}
// Slot (1,1) belongs to no type; it gets 0 so that no element is left without a value.
arma::field<double> typeslotsd(double c, double n, double a) {
  arma::field<double> f(2, 2);
  f(0, 0) = c; f(1, 0) = n; f(0, 1) = a; f(1, 1) = 0.0;
  return f;
}

}  // namespace

TEST(TypeRecord, DefaultAndAssignmentReplaceEveryMember) {
  qortyperddreg a;
  EXPECT_EQ(a.logmarg, 0.0);
  EXPECT_EQ(a.nse, 0.0);
  EXPECT_EQ(a.spared1, 0.0);
  EXPECT_EQ(a.typf.n_elem, 0u);
  EXPECT_EQ(a.gsum.n_elem, 0u);

  qortyperddreg block;
  block.betaf = typeslots(arma::vec{1.0}, arma::vec{2.0}, arma::vec{3.0});
  block.loglik = 7.5;
  qortyperddreg draw;
  draw.ycf = arma::field<arma::vec>(2, 2);
  draw.ycf(0, 0) = arma::vec{4.0, 5.0};
  // The draw never set betaf or loglik, so the block's old values must give way to an empty field
  // and 0 rather than survive beside the new ycf.
  block = draw;
  EXPECT_EQ(block.betaf.n_elem, 0u);
  EXPECT_EQ(block.loglik, 0.0);
  ASSERT_EQ(block.ycf.n_elem, 4u);
  EXPECT_EQ(block.ycf(0, 0)(1), 5.0);
}

// Each type is fitted on both cells that can contain it, mixed cells in full. Compliers have 6 + 5
// = 11 rows for 3 coefficients, hence 8 residual degrees of freedom; never-takers have 10 - 3 = 7
// and always-takers 8 - 2 = 6.
TEST(StartValues, LeastSquaresOverWholeCellsPerType) {
  Fixture f;
  f.toR();
  qortyperddreg st = startvaltype_(f.ysf, f.Bcf, f.Bnf, f.Baf);
  struct Case { int r, c; const char* fit; };
  const Case cases[] = {
      {0, 0, "lm.fit(rbind(Bc00, Bc11), c(y00, y11))"},
      {1, 0, "lm.fit(rbind(Bn00, Bn10), c(y00, y10))"},
      {0, 1, "lm.fit(rbind(Ba01, Ba11), c(y01, y11))"},
  };
  for (const Case& cs : cases) {
    reval(std::string("fit <- ") + cs.fit);
    const arma::vec b = rvec("fit$coefficients");
    const double s2 = rnum("sum(fit$residuals^2) / fit$df.residual");
    EXPECT_LT(arma::abs(st.betastf(cs.r, cs.c) - b).max(), 1e-9) << cs.fit;
    EXPECT_NEAR(st.s2stf(cs.r, cs.c), s2, 1e-9 * s2) << cs.fit;
  }
  // No type owns slot (1,1), so it has no coefficients and a NaN variance.
  EXPECT_EQ(st.betastf(1, 1).n_elem, 0u);
  EXPECT_TRUE(std::isnan(st.s2stf(1, 1)));

  // An empty pure cell: the never-taker start comes from cell (0,0) alone.
  f.ysf(1, 0).reset();
  // Zero rows but still three columns, so the empty cell keeps the width of the never-taker
  // design.
  f.Bnf(1, 0).set_size(0, 3);
  st = startvaltype_(f.ysf, f.Bcf, f.Bnf, f.Baf);
  reval("fit <- lm.fit(Bn00, y00)");
  EXPECT_LT(arma::abs(st.betastf(1, 0) - rvec("fit$coefficients")).max(), 1e-9);
}

TEST(StartValues, TooFewUnitsForTheCoefficientsIsAnError) {
  Fixture f;
  // Always-takers: 3 + 0 units for 2 coefficients is fine; 2 + 0 is not.
  f.ysf(0, 1) = f.ysf(0, 1).head(1);
  f.Baf(0, 1) = f.Baf(0, 1).head_rows(1);
  f.ysf(1, 1) = f.ysf(1, 1).head(1);
  f.Baf(1, 1) = f.Baf(1, 1).head_rows(1);
  // Compliers share cell (1,1), so their design must shrink with its outcomes. They still have 6 +
  // 1 = 7 units for 3 coefficients, which leaves the always-takers, with 1 + 1 = 2, as the one
  // type that is short.
  f.Bcf(1, 1) = f.Bcf(1, 1).head_rows(1);
  EXPECT_THROW_MSG(startvaltype_(f.ysf, f.Bcf, f.Bnf, f.Baf), "always-takers have 2 units for 2 coefficients");
}

namespace {

// R's own computation of the type probabilities and draws of one mixed cell.
const char* kRTypeDraw = R"(
typedraw <- function(y, Bc, Bo, bc, bo, s2c, s2o, qc, qo, nu = NULL) {
  muc <- drop(Bc %*% bc); muo <- drop(Bo %*% bo)
  if (is.null(nu)) {
    lc <- dnorm(y, muc, sqrt(s2c), log = TRUE); lo <- dnorm(y, muo, sqrt(s2o), log = TRUE)
  } else {
    lc <- dt((y - muc) / sqrt(s2c), nu, log = TRUE) - log(sqrt(s2c))
    lo <- dt((y - muo) / sqrt(s2o), nu, log = TRUE) - log(sqrt(s2o))
  }
  pc <- 1 / (1 + exp((lo + log(qo)) - (lc + log(qc))))
  as.integer(runif(length(y)) <= pc)
}
)";

}  // namespace

TEST(TypeDraw, IndicatorsFollowTheFullConditionalAndRsStream) {
  Fixture f;
  f.toR();
  // With equal densities, qc = 0.5 and qo = 0.3, typedraw gives pc = 1 / (1 + 0.3 / 0.5) = 0.625;
  // a uniform at or below pc marks a complier (1).
  reval(kRTypeDraw);
  const arma::field<arma::vec> betaf =
      typeslots(arma::vec{1.0, 0.5, -0.2}, arma::vec{1.5, 0.1, 0.0}, arma::vec{0.2, 0.4});
  const arma::field<double> s2f = typeslotsd(0.3, 0.5, 0.4);
  const arma::vec q{0.5, 0.3, 0.2};
  rset("bc", Rcpp::wrap(betaf(0, 0))); rset("bn", Rcpp::wrap(betaf(1, 0))); rset("ba", Rcpp::wrap(betaf(0, 1)));

  for (int student = 0; student < 2; ++student) {
    arma::field<arma::ivec> typf(2, 2);
    // The module writes its draws into these vectors in place, so they need the full cell length
    // beforehand.
    typf(0, 0) = arma::ivec(6, arma::fill::zeros);
    typf(1, 1) = arma::ivec(5, arma::fill::zeros);
    reval("set.seed(41)");
    qortyperddreg d = student ? sttyperddgen1_(f.ysf, f.Bcf, f.Bnf, f.Baf, betaf, s2f, typf, f.Nf, q, 5.0, 1)
                              : styperddgen1_(f.ysf, f.Bcf, f.Bnf, f.Baf, betaf, s2f, typf, f.Nf, q, 1);
    // Read before R is reseeded below, since this value shows where the module left the stream.
    const double after = rnum("runif(1)");
    const std::string nu = student ? ", nu = 5" : "";
    // One seed covers both calls, so t00 must be drawn before t11, matching the module's cell
    // order. The literal variances and probabilities repeat s2f and q and must change with them.
    reval("set.seed(41); t00 <- typedraw(y00, Bc00, Bn00, bc, bn, 0.3, 0.5, 0.5, 0.3" + nu +
          "); t11 <- typedraw(y11, Bc11, Ba11, bc, ba, 0.3, 0.4, 0.5, 0.2" + nu + ")");
    // The module drew exactly N00 + N11 uniforms: R's stream continues from there.
    EXPECT_EQ(after, rnum("runif(1)"));
    const arma::vec t00 = rvec("t00"), t11 = rvec("t11");
    ASSERT_EQ(typf(0, 0).n_elem, 6u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(typf(0, 0)(i), t00(i));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(typf(1, 1)(i), t11(i));
    EXPECT_TRUE(arma::all(d.typf(0, 0) == typf(0, 0)));

    // Regrouping: counts, outcomes and design rows in cell order.
    const int nc00 = static_cast<int>(arma::accu(t00)), nc11 = static_cast<int>(arma::accu(t11));
    EXPECT_EQ(d.ncf(0, 0), nc00);
    EXPECT_EQ(d.nof(0, 0), 6 - nc00);
    EXPECT_EQ(d.ncf(1, 1), nc11);
    EXPECT_EQ(d.nof(1, 1), 5 - nc11);
    EXPECT_EQ(d.nof(1, 0), 4);
    EXPECT_EQ(d.nof(0, 1), 3);
    // find() returns ascending indices, so the regrouped units keep their order within the cell;
    // tolerance 0 demands exact copies.
    EXPECT_TRUE(arma::approx_equal(d.ycf(0, 0), f.ysf(0, 0).elem(arma::find(typf(0, 0) == 1)), "absdiff", 0));
    EXPECT_TRUE(arma::approx_equal(d.Xcf(1, 1), f.Bcf(1, 1).rows(arma::find(typf(1, 1) == 1)), "absdiff", 0));
    // With no never-takers in the cell, Xnf keeps the whole design instead of an empty one, so the
    // comparison would fail.
    if (nc00 < 6)
      EXPECT_TRUE(arma::approx_equal(d.Xnf(0, 0), f.Bnf(0, 0).rows(arma::find(typf(0, 0) == 0)), "absdiff", 0));
    EXPECT_TRUE(arma::approx_equal(d.ynf(1, 0), f.ysf(1, 0), "absdiff", 0));
    EXPECT_TRUE(arma::approx_equal(d.yaf(0, 1), f.ysf(0, 1), "absdiff", 0));
  }
}

TEST(TypeDraw, DegenerateProbabilitiesAndCellOneOneSwitch) {
  Fixture f;
  const arma::field<arma::vec> betaf =
      typeslots(arma::vec{1.0, 0.5, -0.2}, arma::vec{1.5, 0.1, 0.0}, arma::vec{0.2, 0.4});
  const arma::field<double> s2f = typeslotsd(0.3, 0.5, 0.4);
  arma::field<arma::ivec> typf(2, 2);
  // Starting from ones, the opposite of the first expected result, lets stale indicators show up
  // in the counts.
  typf(0, 0) = arma::ivec(6, arma::fill::ones);
  typf(1, 1) = arma::ivec(5, arma::fill::ones);

  // q_c = 0: nobody is a complier; the complier groups have no rows but keep the columns.
  qortyperddreg d = styperddgen1_(f.ysf, f.Bcf, f.Bnf, f.Baf, betaf, s2f, typf, f.Nf, arma::vec{0.0, 0.6, 0.4}, 1);
  EXPECT_EQ(d.ncf(0, 0), 0);
  EXPECT_EQ(d.ncf(1, 1), 0);
  EXPECT_EQ(d.ycf(0, 0).n_elem, 0u);
  EXPECT_EQ(d.Xcf(0, 0).n_rows, 0u);
  EXPECT_EQ(d.Xcf(0, 0).n_cols, 3u);
  EXPECT_EQ(d.ynf(0, 0).n_elem, 6u);

  // q_n = q_a = 0: everybody in the mixed cells is a complier; the other groups
  // keep their initial design copies and empty outcomes.
  d = styperddgen1_(f.ysf, f.Bcf, f.Bnf, f.Baf, betaf, s2f, typf, f.Nf, arma::vec{1.0, 0.0, 0.0}, 1);
  EXPECT_EQ(d.ncf(0, 0), 6);
  EXPECT_EQ(d.nof(1, 1), 0);
  EXPECT_EQ(d.ynf(0, 0).n_elem, 0u);
  // The design still has 6 rows although the group is empty, so group sizes must be read from nof,
  // not from the row count.
  EXPECT_EQ(d.Xnf(0, 0).n_rows, 6u);

  // flag11 other than 1: no uniforms for cell (1,1), whose indicators stay.
  typf(1, 1) = arma::ivec{7, 7, 7, 7, 7};
  reval("set.seed(3)");
  d = styperddgen1_(f.ysf, f.Bcf, f.Bnf, f.Baf, betaf, s2f, typf, f.Nf, arma::vec{0.5, 0.3, 0.2}, 0);
  const double next = rnum("runif(1)");
  // Cell (0,0) used six uniforms, so the next one is the seventh. The value 7 in the indicators is
  // neither 0 nor 1, which would expose any redraw.
  EXPECT_EQ(next, rnum("set.seed(3); runif(7)[7]"));
  EXPECT_TRUE(arma::all(typf(1, 1) == 7));
  // With the flag off even the pure always-taker cell (0,1) gets no outcomes, and Xaf(1,1) stays
  // the full five-row copy.
  EXPECT_EQ(d.yaf(0, 1).n_elem, 0u);
  EXPECT_EQ(d.Xaf(1, 1).n_rows, 5u);

  // Indicator vectors shorter than their cell are the library's index error.
  typf(0, 0) = arma::ivec(2, arma::fill::zeros);
  EXPECT_THROW_MSG(styperddgen1_(f.ysf, f.Bcf, f.Bnf, f.Baf, betaf, s2f, typf, f.Nf, arma::vec{0.5, 0.3, 0.2}, 1),
                   "index out of bounds");
}
