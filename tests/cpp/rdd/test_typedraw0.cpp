#include "rtest.h"
#include "rdd/samplers/typesteps.h"
#include "rdd/samplers/typesteps2.h"

#include <functional>

using kvtest::reval;
using kvtest::rmat;
using kvtest::rnum;
using kvtest::rvec;

namespace {

// A prepared sample made in R: cells (0,0) 8 units, (1,0) 3, (0,1) 4, (1,1) 7;
// complier designs with 3 columns, never-taker and always-taker designs with
// 2; every cell of every design field filled, so that copies can be told.
struct Cells {
  using vecs = arma::field<arma::vec>;
  using mats = arma::field<arma::mat>;
  vecs ysf = vecs(2, 2), betaf = vecs(2, 2);
  mats Bcf = mats(2, 2), Bnf = mats(2, 2), Baf = mats(2, 2);
  arma::field<double> s2f = arma::field<double>(2, 2);
  arma::field<int> Nf = arma::field<int>(2, 2);
  arma::field<arma::ivec> typf = arma::field<arma::ivec>(2, 2);
  arma::vec q{0.5, 0.3, 0.2};

  Cells() {
    reval("set.seed(8); nn <- c(8, 3, 4, 7); cm <- function(n, k) cbind(1, matrix(runif(n * (k - 1), -1, 1), n))");
    const int n[4] = {8, 3, 4, 7};
    const arma::uword cell[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
      const arma::uword r = cell[i][0], c = cell[i][1];
      const std::string nr = std::to_string(n[i]);
      Nf(r, c) = n[i];
      ysf(r, c) = rvec("rnorm(" + nr + ", 0.5, 1.2)");
      Bcf(r, c) = rmat("cm(" + nr + ", 3)");
      Bnf(r, c) = rmat("cm(" + nr + ", 2)");
      Baf(r, c) = rmat("cm(" + nr + ", 2)");
      typf(r, c) = arma::ivec(n[i], arma::fill::value(7));  // never read
    }
    betaf(0, 0) = arma::vec{0.4, 1.0, -0.5};
    betaf(1, 0) = arma::vec{-0.3, 0.8};
    betaf(0, 1) = arma::vec{1.1, -0.6};
    s2f(0, 0) = 0.8; s2f(1, 0) = 1.5; s2f(0, 1) = 0.6; s2f(1, 1) = 0.0;
  }
};

using Draw = std::function<qortyperddreg(const Cells&, arma::field<arma::ivec>&, int)>;

// An older draw and its live twin.
struct Form {
  const char* name;
  Draw old;
  Draw live;
};

const Form kForms[2] = {
    {"normal",
     [](const Cells& s, arma::field<arma::ivec>& typf, int f11) {
       return styperddgen_(s.ysf, s.Bcf, s.Bnf, s.Baf, s.betaf, s.s2f, typf, s.Nf, s.q, f11);
     },
     [](const Cells& s, arma::field<arma::ivec>& typf, int f11) {
       return styperddgen1_(s.ysf, s.Bcf, s.Bnf, s.Baf, s.betaf, s.s2f, typf, s.Nf, s.q, f11);
     }},
    {"student",
     [](const Cells& s, arma::field<arma::ivec>& typf, int f11) {
       return sttyperddgen_(s.ysf, s.Bcf, s.Bnf, s.Baf, s.betaf, s.s2f, typf, s.Nf, s.q, 4.0, f11);
     },
     [](const Cells& s, arma::field<arma::ivec>& typf, int f11) {
       return sttyperddgen1_(s.ysf, s.Bcf, s.Bnf, s.Baf, s.betaf, s.s2f, typf, s.Nf, s.q, 4.0, f11);
     }},
};

bool same(const arma::mat& a, const arma::mat& b) {
  return a.n_rows == b.n_rows && a.n_cols == b.n_cols && arma::all(arma::vectorise(a == b));
}

// R's uniform that follows the first `used` ones after set.seed(seed).
double nextuniform(int seed, int used) {
  return rnum("set.seed(" + std::to_string(seed) + "); runif(" + std::to_string(used + 1) + ")[" +
              std::to_string(used + 1) + "]");
}

}  // namespace

// Same seed, same draws as the live form; groups gathered by the index lists.
TEST(OlderTypeDraw, SameDrawsAsTheLiveFormWithIndexLists) {
  const Cells s;
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    arma::field<arma::ivec> mine = s.typf, live = s.typf;
    reval("set.seed(31)");
    const qortyperddreg o = form.old(s, mine, 1);
    const double after = rnum("runif(1)");
    EXPECT_EQ(after, nextuniform(31, 8 + 7));  // one uniform per mixed-cell unit
    reval("set.seed(31)");
    const qortyperddreg l = form.live(s, live, 1);
    EXPECT_TRUE(arma::all(mine(0, 0) == 7) && arma::all(mine(1, 1) == 7));  // caller's typf kept

    const arma::uword mixed[2][2] = {{0, 0}, {1, 1}};
    for (const auto& m : mixed) {
      const arma::uword r = m[0], c = m[1];
      const arma::ivec& typ = o.typf(r, c);
      ASSERT_TRUE(same(arma::conv_to<arma::mat>::from(typ), arma::conv_to<arma::mat>::from(l.typf(r, c))));
      const arma::uvec ic = arma::find(typ == 1), io = arma::find(typ == 0);
      EXPECT_TRUE(same(arma::conv_to<arma::mat>::from(o.indcf(r, c)), arma::conv_to<arma::mat>::from(ic)));
      EXPECT_TRUE(same(arma::conv_to<arma::mat>::from(o.indof(r, c)), arma::conv_to<arma::mat>::from(io)));
      EXPECT_EQ(o.ncf(r, c), static_cast<int>(ic.n_elem));
      EXPECT_EQ(o.nof(r, c), static_cast<int>(io.n_elem));
      EXPECT_EQ(o.ncf(r, c), l.ncf(r, c));
      EXPECT_EQ(o.nof(r, c), l.nof(r, c));
      EXPECT_TRUE(same(o.ycf(r, c), s.ysf(r, c).elem(ic)));
      EXPECT_TRUE(same(o.Xcf(r, c), l.Xcf(r, c)));
    }
    // Both cells hold both types here, so every group has units.
    ASSERT_GT(o.nof(0, 0) * o.ncf(0, 0) * o.nof(1, 1) * o.ncf(1, 1), 0);
    EXPECT_TRUE(same(o.ynf(0, 0), l.ynf(0, 0)) && same(o.Xnf(0, 0), l.Xnf(0, 0)));
    EXPECT_TRUE(same(o.yaf(1, 1), l.yaf(1, 1)) && same(o.Xaf(1, 1), l.Xaf(1, 1)));
    // Pure cells and the copied design cells.
    EXPECT_TRUE(same(o.ynf(1, 0), s.ysf(1, 0)) && same(o.yaf(0, 1), s.ysf(0, 1)));
    EXPECT_EQ(o.nof(1, 0), 3);
    EXPECT_EQ(o.nof(0, 1), 4);
    EXPECT_TRUE(same(o.Xcf(1, 0), s.Bcf(1, 0)) && same(o.Xnf(1, 1), s.Bnf(1, 1)) &&
                same(o.Xaf(0, 0), s.Baf(0, 0)));
    EXPECT_EQ(o.ycf(1, 0).n_elem + o.ynf(0, 1).n_elem + o.yaf(1, 0).n_elem, 0u);
    EXPECT_EQ(o.indcf(1, 0).n_elem + o.indof(0, 1).n_elem, 0u);
  }
}

// With q_n = 0 every unit of cell (0,0) is a complier: the never-taker group
// is written empty, with no design rows (not the copy of the input).
// Without flag11 == 1 cell (1,1) is left undrawn.
TEST(OlderTypeDraw, AllCompliersAndCellOneOneLeftOut) {
  Cells s;
  s.q = arma::vec{0.6, 0.0, 0.4};
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    arma::field<arma::ivec> typf = s.typf;
    reval("set.seed(4)");
    const qortyperddreg o = form.old(s, typf, 0);
    const double after = rnum("runif(1)");
    EXPECT_EQ(after, nextuniform(4, 8));  // cell (1,1) draws nothing
    EXPECT_TRUE(arma::all(o.typf(0, 0) == 1));
    EXPECT_EQ(o.ncf(0, 0), 8);
    EXPECT_EQ(o.nof(0, 0), 0);
    EXPECT_EQ(o.indof(0, 0).n_elem, 0u);
    EXPECT_EQ(o.ynf(0, 0).n_elem, 0u);
    EXPECT_EQ(o.Xnf(0, 0).n_rows, 0u);
    EXPECT_EQ(o.Xnf(0, 0).n_cols, 2u);
    EXPECT_TRUE(same(o.Xcf(0, 0), s.Bcf(0, 0)));

    EXPECT_TRUE(arma::all(o.typf(1, 1) == 7));
    EXPECT_EQ(o.ycf(1, 1).n_elem + o.yaf(0, 1).n_elem + o.yaf(1, 1).n_elem, 0u);
    EXPECT_TRUE(same(o.Xcf(1, 1), s.Bcf(1, 1)) && same(o.Xaf(1, 1), s.Baf(1, 1)));
    EXPECT_EQ(o.ncf(1, 1), 0);
    EXPECT_EQ(o.nof(1, 1), 0);
    EXPECT_EQ(o.indcf(1, 1).n_elem, 0u);
  }
}

// The lists scan the whole indicator vector, so a longer one is refused.
TEST(OlderTypeDraw, IndicatorVectorsMustMatchTheirCells) {
  Cells s;
  s.typf(0, 0) = arma::ivec(10, arma::fill::ones);
  for (const Form& form : kForms) {
    arma::field<arma::ivec> typf = s.typf;
    EXPECT_THROW_MSG(form.old(s, typf, 1), "Mat::elem(): index out of bounds");
  }
  s.typf(0, 0) = arma::ivec(5);
  arma::field<arma::ivec> typf = s.typf;
  EXPECT_THROW_MSG(kForms[0].old(s, typf, 1), "Mat::operator(): index out of bounds");
  s = Cells();
  s.q = arma::vec{0.5, 0.5};
  typf = s.typf;
  EXPECT_THROW_MSG(kForms[1].old(s, typf, 1), "Mat::operator(): index out of bounds");
  EXPECT_NO_THROW(kForms[1].old(s, typf, 0));
}
