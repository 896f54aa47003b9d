// Small pieces shared by the type-model sampler steps.
#ifndef KOLVANTEX_RDD_SAMPLERS_STEPSUPPORT_H
#define KOLVANTEX_RDD_SAMPLERS_STEPSUPPORT_H

#include "kolvantex_config.h"
#include "distributions/densities.h"
#include "distributions/random.h"
#include "regression/gaussreg.h"
#include "rdd/samplers/qortyperddreg.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace rddsteps {

// Type slots of the per-type fields.
struct Slot { arma::uword r, c; };
constexpr Slot kComplier{0, 0};
constexpr Slot kNever{1, 0};
constexpr Slot kAlways{0, 1};
constexpr Slot kTypeSlots[3] = {kComplier, kNever, kAlways};
inline constexpr const char* kTypeNames[3] = {"compliers", "never-takers", "always-takers"};

// Runs f(), the work of one sampler step for type t; a failure inside it (a
// decomposition that fails, a size error) is reported with the step and the
// type in front of the matrix library's own text.
template <class F>
auto instep(const char* step, int t, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string(step) + " of the " + kTypeNames[t] +
                             " failed: " + e.what());
  }
}

// 2 x 2 fields with every cell set: Armadillo leaves the cells of a field of
// scalars uninitialised, and the records copy them.
inline arma::field<double> field22(double value) {
  arma::field<double> f(2, 2);
  for (arma::uword i = 0; i < f.n_elem; ++i) f(i) = value;
  return f;
}
inline arma::field<int> field22i(int value) {
  arma::field<int> f(2, 2);
  for (arma::uword i = 0; i < f.n_elem; ++i) f(i) = value;
  return f;
}

// (n_c, n_n, n_a): the type totals of a split of the mixed cells into nc00
// and nc11 compliers and no00 and no11 units of the cells' other type, with
// the pure cells' n10 never-takers and n01 always-takers. The other forms
// (the split's indicators here, a type draw's counts in typework.h) read
// their counts and pass them on to this one.
inline arma::vec typetotals(double nc00, double no00, double nc11, double no11, double n10,
                            double n01) {
  return {nc00 + nc11, no00 + n10, n01 + no11};
}

// The same from the indicators of the split (1 complier, 0 the cell's other
// type) of the mixed cells (0,0) and (1,1).
inline arma::vec typetotals(const arma::ivec& typ00, const arma::ivec& typ11, double n10,
                            double n01) {
  const double c00 = arma::accu(typ00), c11 = arma::accu(typ11);
  return typetotals(c00, typ00.n_elem - c00, c11, typ11.n_elem - c11, n10, n01);
}

// The outcome and design of one type in a coefficient block: compliers stack
// both mixed cells; never-takers (always-takers) add their mixed-cell group
// to their pure cell only when the draw left units in it (nof > 0).
struct TypeCells {
  const arma::vec* y[2];
  const arma::mat* X[2];
  int parts;
};

// t = 0 compliers, 1 never-takers, 2 always-takers.
inline TypeCells typecells(int t, const arma::field<arma::vec>& ycf,
                           const arma::field<arma::vec>& ynf, const arma::field<arma::vec>& yaf,
                           const arma::field<arma::mat>& Xcf, const arma::field<arma::mat>& Xnf,
                           const arma::field<arma::mat>& Xaf, const arma::field<int>& nof) {
  switch (t) {
    case 0:
      return {{&ycf(0, 0), &ycf(1, 1)}, {&Xcf(0, 0), &Xcf(1, 1)}, 2};
    case 1:
      if (nof(0, 0) <= 0) return {{&ynf(1, 0), nullptr}, {&Xnf(1, 0), nullptr}, 1};
      return {{&ynf(0, 0), &ynf(1, 0)}, {&Xnf(0, 0), &Xnf(1, 0)}, 2};
    default:
      if (nof(1, 1) <= 0) return {{&yaf(0, 1), nullptr}, {&Xaf(0, 1), nullptr}, 1};
      return {{&yaf(0, 1), &yaf(1, 1)}, {&Xaf(0, 1), &Xaf(1, 1)}, 2};
  }
}

// The type's stacked outcome and design, the first cell on top.
inline void stack(const TypeCells& tc, arma::vec& y, arma::mat& X) {
  if (tc.parts == 1) {
    y = *tc.y[0];
    X = *tc.X[0];
  } else {
    y = arma::join_cols(*tc.y[0], *tc.y[1]);
    X = arma::join_cols(*tc.X[0], *tc.X[1]);
  }
}

// The three coefficient blocks: main run, first reduced run (smoothness
// fixed; ordinate of s2*), second reduced run (smoothness and variances fixed;
// ordinate of beta*). blockstep names the step in failure messages.
enum class Run { Main, ReducedS2, ReducedBeta };
inline const char* blockstep(Run run) {
  return run == Run::Main        ? "the coefficient and variance step (main run)"
         : run == Run::ReducedS2 ? "the coefficient and variance step (first reduced run)"
                                 : "the coefficient step (second reduced run)";
}

// Per-type results of a coefficient block, in type slots; the doubles of
// slots that a block does not write stay NaN.
struct BlockOutputs {
  arma::field<arma::vec> betaf = arma::field<arma::vec>(2, 2);
  arma::field<double> s2f = field22(std::numeric_limits<double>::quiet_NaN());
  arma::field<double> pdfs2f = field22(std::numeric_limits<double>::quiet_NaN());
  arma::field<double> pdfbf = field22(std::numeric_limits<double>::quiet_NaN());
  arma::field<arma::mat> priorcovf = arma::field<arma::mat>(2, 2);
  // Second reduced run, when other points are asked for: the log ordinate
  // of each, summed over the three types, under the same normals as pdfbf.
  std::vector<double> pdfotherf;
};

// What follows the coefficient draw beta of type t in a block: beta is
// recorded; the second reduced run records the log ordinate logpdf of beta*
// and the prior precision B0inv; the others draw the variance from
// IG((nu0 + n)/2, (delta0 + e'e)/2), e'e = ee() the residual sum of squares
// at beta, and the first reduced run records its log ordinate at s2star.
template <class ResidualSum>
void finishblock(Run run, int t, arma::vec beta, double logpdf, const arma::mat& B0inv, int n,
                 double nu0, double delta0, const arma::field<double>* s2star, ResidualSum ee,
                 BlockOutputs& o) {
  const arma::uword r = kTypeSlots[t].r, c = kTypeSlots[t].c;
  o.betaf(r, c) = std::move(beta);
  if (run == Run::ReducedBeta) {
    o.pdfbf(r, c) = logpdf;
    o.priorcovf(r, c) = B0inv;
    return;
  }
  const double a1 = nu0 + static_cast<double>(n);
  const double d1 = delta0 + ee();
  o.s2f(r, c) = kvregression::s2draw(a1, d1);
  if (run == Run::ReducedS2) o.pdfs2f(r, c) = pdfig1_((*s2star)(r, c), a1 / 2.0, d1 / 2.0);
}

// The groups of one latent type draw per cell: counts (0 where nothing is
// drawn; the pure cells hold all their units), outcomes and design rows.
struct TypeGroups {
  arma::field<int> ncf = field22i(0), nof = field22i(0);
  arma::field<arma::vec> ycf = arma::field<arma::vec>(2, 2), ynf = arma::field<arma::vec>(2, 2),
                         yaf = arma::field<arma::vec>(2, 2);
  arma::field<arma::mat> Xcf = arma::field<arma::mat>(2, 2), Xnf = arma::field<arma::mat>(2, 2),
                         Xaf = arma::field<arma::mat>(2, 2);

  explicit TypeGroups(const arma::field<int>& Nf) {
    nof(1, 0) = Nf(1, 0);
    nof(0, 1) = Nf(0, 1);
  }
  // A fresh record with the indicators and the groups (moved out).
  qortyperddreg record(arma::field<arma::ivec> typf) {
    qortyperddreg out;
    out.typf = std::move(typf);
    out.ncf = ncf;
    out.nof = nof;
    out.ycf = std::move(ycf);
    out.ynf = std::move(ynf);
    out.yaf = std::move(yaf);
    out.Xcf = std::move(Xcf);
    out.Xnf = std::move(Xnf);
    out.Xaf = std::move(Xaf);
    return out;
  }
};

// Error densities of the latent type draws (log scale, constants included):
// at(s2) gives the log density of a difference y - mu under one type's
// variance, with the part that depends on the variance alone formed once.
struct NormalDensity {
  kvdensity::NormalLogDensity at(double s2) const { return kvdensity::NormalLogDensity(s2); }
};
struct StudentDensity {
  double nu;
  kvdensity::StudentLogDensity at(double s2) const {
    return kvdensity::StudentLogDensity(s2, nu);
  }
};

// The type of one unit of a mixed cell with outcome y and the two means: a
// complier (1) when u <= q_c f_c / (q_c f_c + q_o f_o), else the cell's other
// type (0). fc and fo are the two types' log densities, logqc and logqo the
// logarithms of the type probabilities.
template <class LogDensity>
inline int complier(double y, double muc, double muo, const LogDensity& fc,
                    const LogDensity& fo, double logqc, double logqo, double u) {
  const double Lc = fc(y - muc) + logqc;
  const double Lo = fo(y - muo) + logqo;
  const double pc = 1.0 / (1.0 + std::exp(Lo - Lc));
  return u <= pc ? 1 : 0;
}

// Fails with the matrix library's index error unless v has at least n entries.
template <class V>
void requireentries(const V& v, int n) {
  if (n > 0) static_cast<void>(v(n - 1));
}

// Draws the types of the first n units of one mixed cell, in unit order with
// one uniform each (the cell's n uniforms come from one call): a unit is a
// complier (typ = 1) when u <= q_c f_c / (q_c f_c + q_o f_o), else of the
// cell's other type (typ = 0). Bc, Bo are the complier and other-type design
// rows of the cell. Returns the number of compliers.
template <class Density>
int drawtypes(const arma::vec& y, const arma::mat& Bc, const arma::mat& Bo,
              const arma::vec& betac, const arma::vec& betao, double s2c, double s2o,
              double logqc, double logqo, int n, arma::ivec& typ, const Density& density) {
  const arma::vec muc = Bc * betac;
  const arma::vec muo = Bo * betao;
  requireentries(y, n);
  requireentries(muc, n);
  requireentries(muo, n);
  requireentries(typ, n);
  const arma::vec u = rndu_(n);
  const auto fc = density.at(s2c);
  const auto fo = density.at(s2o);
  int nc = 0;
  for (int k = 0; k < n; ++k) {
    const int c = complier(y[k], muc[k], muo[k], fc, fo, logqc, logqo, u[k]);
    typ[k] = c;
    nc += c;
  }
  return nc;
}

// Per type (c, n, a), one flag per coefficient block: true when no row of the
// current type split informs the block. A type without units leaves all its
// blocks uninformed; complier block 0 (the piece left of the threshold) has
// rows only from the compliers of cell (0,0), block 1 only from those of
// cell (1,1).
struct EmptyBlocks {
  std::vector<bool> block[3];
  bool any = false;
};
EmptyBlocks emptyblocks(const qortyperddreg& types, const arma::field<int>& Nf,
                        const arma::ivec& kcf, const arma::ivec& knf, const arma::ivec& kaf);
// The same from the counts of the draw: compliers and other-type units in the
// mixed cells (0,0) and (1,1).
EmptyBlocks emptyblocks(int nc00, int no00, int nc11, int no11, const arma::field<int>& Nf,
                        const arma::ivec& kcf, const arma::ivec& knf, const arma::ivec& kaf);

// The smoothness step of the samplers: lamtyperddgen_ when empty is null or
// flags nothing. A flagged block draws lamst_j from its prior and moves the
// block's coefficients in betaf from their prior under the smoothness values
// lamold (those of the coefficient step just run) to their prior under the
// new ones (smoothness.cpp).
qortyperddreg lamtypedraw(arma::field<arma::vec>& betaf, const arma::field<arma::vec>& lamold,
                          const arma::ivec& kcf, const arma::ivec& knf, const arma::ivec& kaf,
                          const arma::field<arma::vec>& b0cp, const arma::field<arma::vec>& b0np,
                          const arma::field<arma::vec>& b0ap, const arma::field<arma::mat>& Fcp,
                          const arma::field<arma::mat>& Fnp, const arma::field<arma::mat>& Fap,
                          const arma::field<arma::vec>& ulamf,
                          const arma::field<arma::vec>& vlamf, const arma::vec& lamscalec,
                          const arma::vec& lamscalen, const arma::vec& lamscalea,
                          const EmptyBlocks* empty);

}  // namespace rddsteps

#endif
