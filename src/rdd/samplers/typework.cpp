#include "kolvantex_config.h"
#include "rdd/samplers/typework.h"
#include "rdd/samplers/typesteps.h"
#include "rdd/samplers/rowkernels.h"
#include "distributions/densities.h"
#include "distributions/random.h"
#include "regression/gaussreg.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace rddsteps {

// ---------------------------------------------------------------- packed rows

PackedRows::PackedRows(const arma::mat& X, arma::uword n) : n_(n), k_(X.n_cols) {
  const arma::mat top = X.head_rows(n);  // the matrix library's error past the last row
  std::vector<arma::uword> keep;
  for (arma::uword j = 0; j < top.n_cols; ++j)
    if (arma::any(top.col(j) != 0.0)) keep.push_back(j);
  cols_ = arma::uvec(keep);
  const arma::uword p = cols_.n_elem;
  x_.resize(n * p);
  for (arma::uword j = 0; j < p; ++j)
    std::memcpy(x_.data() + j * n, top.colptr(cols_[j]), n * sizeof(double));
}

void PackedRows::gather(const arma::vec& beta, arma::uword first, double* b) const {
  if (n_ > 0 && first + k_ > beta.n_elem) {
    std::ostringstream msg;
    msg << "a coefficient vector of " << beta.n_elem << " entries for a design of " << k_
        << " columns";
    if (first > 0) msg << " starting at coefficient " << first;
    throw std::invalid_argument(msg.str());
  }
  for (arma::uword j = 0; j < cols_.n_elem; ++j) b[j] = beta[first + cols_[j]];
}

void PackedRows::dots(const double* b, const arma::uword* idx, arma::uword first,
                      arma::uword count, double* out) const {
  const arma::uword p = cols_.n_elem;
  if (p == 0) {
    std::fill(out, out + count, 0.0);
    return;
  }
  const double* X = x_.data();
  if (!idx) return rowkernels::dots(X, n_, p, b, first, count, out);
  rowkernels::dotsindexed(X, n_, p, b, idx, count, out);
}

// ---------------------------------------------------------------- cross sums

void CrossSums::reset(arma::uword p) {
  p_ = p;
  s_.assign(p * (p + 3) / 2 + 1, 0.0);
}

void CrossSums::add(const CrossSums& other) {
  for (arma::uword k = 0; k < s_.size(); ++k) s_[k] += other.s_[k];
}

void CrossSums::rows(const PackedRows& X, const double* y, const arma::uword* idx,
                     arma::uword first, arma::uword count, const double* w, double* buf,
                     double sign) {
  const arma::uword p = p_;
  const arma::uword q = p + 1;
  for (arma::uword start = 0; start < count; start += kBatch) {
    const arma::uword nb = std::min(kBatch, count - start);
    // The batch column by column: the kept columns, then y.
    for (arma::uword j = 0; j <= p; ++j) {
      const double* x = j < p ? X.col(j) : y;
      double* to = buf + j * kBatch;
      if (idx) {
        if (w)
          rowkernels::weightedgather(x, idx + start, w + start, nb, to);
        else
          for (arma::uword r = 0; r < nb; ++r) to[r] = x[idx[start + r]];
      } else {
        const arma::uword i0 = first + start;
        if (w)
          for (arma::uword r = 0; r < nb; ++r) to[r] = x[i0 + r] * w[start + r];
        else
          std::memcpy(to, x + i0, nb * sizeof(double));
      }
    }
    // Rows to a multiple of 8 and columns to an even number, with zeros.
    const arma::uword nb8 = (nb + 7) / 8 * 8;
    for (arma::uword j = 0; j < q; ++j)
      std::fill(buf + j * kBatch + nb, buf + j * kBatch + nb8, 0.0);
    if (q % 2 == 1) std::fill(buf + q * kBatch, buf + q * kBatch + nb8, 0.0);
    rowkernels::uppercross(buf, kBatch, q, nb8, sign, s_.data());
  }
}

void CrossSums::addto(arma::mat& XtX, arma::vec& Xty, double& yty,
                      const arma::uvec& cols) const {
  const double* s = s_.data();
  for (arma::uword j = 0; j < p_; ++j) {
    const arma::uword cj = cols[j];
    for (arma::uword l = j; l < p_; ++l, ++s) {
      const arma::uword cl = cols[l];
      XtX.at(cj, cl) += *s;
      if (cl != cj) XtX.at(cl, cj) += *s;
    }
    Xty[cj] += *s++;
  }
  yty += *s;
}

// ---------------------------------------------------------------- set-up

namespace {

// Columns of two designs stacked, by the matrix library's rule for joined
// matrices (an empty design joins any other; otherwise the column counts
// must agree).
arma::uword stackedcols(const arma::mat& A, const arma::mat& B) {
  return arma::mat(arma::join_cols(A.head_rows(0), B.head_rows(0))).n_cols;
}

arma::uword cellcount(int N) {
  if (N < 0) throw std::invalid_argument("a cell count is negative");
  return static_cast<arma::uword>(N);
}

}  // namespace

TypeWork::TypeWork(const arma::field<arma::vec>& ysf, const arma::field<arma::mat>& Bcf,
                   const arma::field<arma::mat>& Bnf, const arma::field<arma::mat>& Baf,
                   const arma::field<int>& Nf, bool student, double nu)
    : student_(student), nu_(nu) {
  k_[0] = stackedcols(Bcf(0, 0), Bcf(1, 1));
  k_[1] = stackedcols(Bnf(0, 0), Bnf(1, 0));
  k_[2] = stackedcols(Baf(0, 1), Baf(1, 1));

  // Mixed cells: their first Nf units are drawn; pure cells are taken whole.
  auto mixed = [&](Cell& cell, const arma::vec& y, const arma::mat& Bc, const arma::mat& Bo,
                   int N) {
    cell.n = cellcount(N);
    requireentries(y, N);
    cell.y = y.memptr();
    cell.Xc = PackedRows(Bc, cell.n);
    cell.Xo = PackedRows(Bo, cell.n);
    cell.ic.resize(cell.n);
    cell.io.resize(cell.n);
    cell.mu.resize(cell.n);
  };
  auto pure = [&](Cell& cell, const arma::vec& y, const arma::mat& B) {
    if (B.n_rows != y.n_elem && !(B.n_rows == 0 && y.n_elem == 0)) {
      std::ostringstream msg;
      msg << "a pure cell with " << y.n_elem << " outcomes and " << B.n_rows << " design rows";
      throw std::invalid_argument(msg.str());
    }
    cell.n = y.n_elem;
    cell.y = y.memptr();
    cell.Xo = PackedRows(B, cell.n);
  };
  mixed(cell_[0], ysf(0, 0), Bcf(0, 0), Bnf(0, 0), Nf(0, 0));
  pure(cell_[1], ysf(1, 0), Bnf(1, 0));
  pure(cell_[2], ysf(0, 1), Baf(0, 1));
  mixed(cell_[3], ysf(1, 1), Bcf(1, 1), Baf(1, 1), Nf(1, 1));

  u_.resize(std::max(cell_[0].n, cell_[3].n));
  const arma::uword kmax = std::max({k_[0], k_[1], k_[2]});
  b1_.resize(kmax);
  b2_.resize(kmax);
  mu1_.resize(kChunk);
  mu2_.resize(kChunk);
  od_.resize(2 * kChunk);
  isc_.resize(kChunk);
  buf_.resize(CrossSums::kBatch * (kmax + 2));
  if (student_) {
    // Every unit of a cell may belong to either of its types.
    chi_.resize(std::max({cell_[0].n + cell_[3].n, cell_[0].n + cell_[1].n,
                          cell_[2].n + cell_[3].n}));
    for (Cell& cell : cell_) cell.w.resize(cell.n);
  } else {
    // The pure cells' cross-products never change, nor the chunk totals of
    // the mixed cells.
    for (Cell* cell : {&cell_[1], &cell_[2]}) {
      cell->So.reset(cell->Xo.p());
      cell->So.addrows(cell->Xo, cell->y, nullptr, 0, cell->n, nullptr, buf_.data());
    }
    for (Cell* cell : {&cell_[0], &cell_[3]}) {
      for (arma::uword start = 0; start < cell->n; start += kChunk) {
        const arma::uword m = std::min(kChunk, cell->n - start);
        cell->Tc.emplace_back();
        cell->Tc.back().reset(cell->Xc.p());
        cell->Tc.back().addrows(cell->Xc, cell->y, nullptr, start, m, nullptr, buf_.data());
        cell->To.emplace_back();
        cell->To.back().reset(cell->Xo.p());
        cell->To.back().addrows(cell->Xo, cell->y, nullptr, start, m, nullptr, buf_.data());
      }
    }
  }
}

// ---------------------------------------------------------------- latent types

namespace {

// The odds q_o f_o(y - mu_o) / (q_c f_c(y - mu_c)) of the cell's other type
// against a complier for a run of units, from their outcomes and the two
// means, with every part that depends only on the variances and the type
// probabilities formed once per cell (the normalising constants of the
// densities cancel but for the scales). The complier probability is
// 1 / (1 + odds); under normal errors the odds are exp(a) for the log-odds a.
class NormalOdds {
 public:
  NormalOdds(double s2c, double s2o, double logqc, double logqo)
      : k_((logqo - std::log(std::sqrt(s2o))) - (logqc - std::log(std::sqrt(s2c)))),
        ac_(0.5 / s2c),
        ao_(0.5 / s2o) {}
  // c[r] = 1 for a complier (u[r] <= 1 / (1 + odds)), else 0; a is scratch
  // of 2 m entries.
  void draw(const double* y, const double* muc, const double* muo, const double* u,
            arma::uword m, double* a, std::int64_t* c) const {
    rowkernels::normalexponent(y, muc, muo, m, k_, ac_, ao_, a);
    rowkernels::complierdraws(u, a, m, a + m, c);
  }

 private:
  double k_, ac_, ao_;
};

// Student-t with nu degrees of freedom, h = (nu + 1)/2: the odds are
// exp(k) R^h with R = (1 + dc^2/(nu s2c)) / (1 + do^2/(nu s2o)). For an
// integer nu below 128 (h a whole or half number) R^h is formed by products
// and a square root, without a logarithm and an exponential per unit.
class StudentOdds {
 public:
  StudentOdds(double nu, double s2c, double s2o, double logqc, double logqo)
      : k_((logqo - std::log(std::sqrt(s2o))) - (logqc - std::log(std::sqrt(s2c)))),
        h_((nu + 1.0) * 0.5),
        icc_(1.0 / (nu * s2c)),
        ico_(1.0 / (nu * s2o)),
        ek_(std::exp(k_)) {
    const double twoh = nu + 1.0;
    powers_ = twoh == std::floor(twoh) && twoh <= 128.0 && ek_ > 0.0 && std::isfinite(ek_);
    if (powers_) {
      whole_ = static_cast<unsigned>(twoh) / 2;
      half_ = static_cast<unsigned>(twoh) % 2 == 1;
    }
  }
  // c[r] = 1 for a complier (u[r] <= 1 / (1 + odds)), else 0; odds is scratch.
  void draw(const double* y, const double* muc, const double* muo, const double* u,
            arma::uword m, double* odds, std::int64_t* c) const {
    ratioodds(y, muc, muo, m, odds);
    rowkernels::compliers(u, odds, m, c);
  }

 private:
  void ratioodds(const double* y, const double* muc, const double* muo, arma::uword m,
                 double* odds) const {
    rowkernels::studentratio(y, muc, muo, m, icc_, ico_, odds);
    if (powers_) {
      for (arma::uword r = 0; r < m; ++r) {
        const double R = odds[r];
        double p = half_ ? std::sqrt(R) : 1.0;
        double b = R;
        for (unsigned e = whole_; e != 0; e >>= 1) {
          if (e & 1u) p *= b;
          b *= b;
        }
        odds[r] = ek_ * p;
      }
    } else {
      for (arma::uword r = 0; r < m; ++r) odds[r] = std::log(odds[r]);
      for (arma::uword r = 0; r < m; ++r) odds[r] = std::exp(k_ + h_ * odds[r]);
    }
  }

  double k_, h_, icc_, ico_, ek_;
  bool powers_ = false, half_ = false;
  unsigned whole_ = 0;
};

}  // namespace

// One mixed cell, chunk by chunk: the means of both types from the packed
// rows, the odds of each unit, one uniform per unit from a single call for
// the cell; a unit is a complier when u <= 1 / (1 + odds). The positions of
// the two groups are listed as the units are drawn, and under normal errors
// the rows of the chunk enter the cross-products of their group at once.
template <class Odds>
void TypeWork::drawcell(Cell& cell, const arma::vec& betac, const arma::vec& betao,
                        const Odds& odds, arma::ivec& typ) {
  constexpr bool kStudent = std::is_same<Odds, StudentOdds>::value;
  const arma::uword n = cell.n;
  requireentries(typ, static_cast<int>(n));
  double* bc = b1_.data();
  double* bo = b2_.data();
  cell.Xc.gather(betac, 0, bc);
  cell.Xo.gather(betao, 0, bo);
  kvrandom::fillunif(u_.data(), static_cast<int>(n));
  if constexpr (!kStudent) {
    cell.Sc.reset(cell.Xc.p());
    cell.So.reset(cell.Xo.p());
  }
  arma::sword* out = typ.memptr();
  arma::uword* ic = cell.ic.data();
  arma::uword* io = cell.io.data();
  double* muc = mu1_.data();
  double* muo = mu2_.data();
  double* od = od_.data();
  std::int64_t* isc = isc_.data();
  arma::uword nc = 0, no = 0;
  for (arma::uword start = 0; start < n; start += kChunk) {
    const arma::uword m = std::min(kChunk, n - start);
    cell.Xc.dots(bc, nullptr, start, m, muc);
    cell.Xo.dots(bo, nullptr, start, m, muo);
    odds.draw(cell.y + start, muc, muo, u_.data() + start, m, od, isc);
    const arma::uword nc0 = nc, no0 = no;
    for (arma::uword r = 0; r < m; ++r) {
      const arma::uword i = start + r;
      const double mc = muc[r], mo = muo[r];
      const int c = static_cast<int>(isc[r]);
      if constexpr (kStudent) {
        const double drawn[2] = {mo, mc};  // no branch on the type just drawn
        cell.mu[i] = drawn[c];
      }
      out[i] = c;
      ic[nc] = i;
      io[no] = i;
      nc += c;
      no += 1 - c;
    }
    if constexpr (!kStudent) {
      // Both designs' sums from the rows of the chunk's smaller group.
      double* buf = buf_.data();
      const arma::uword k = start / kChunk;
      if (nc - nc0 <= no - no0) {
        cell.Sc.addrows(cell.Xc, cell.y, ic + nc0, 0, nc - nc0, nullptr, buf);
        cell.So.add(cell.To[k]);
        cell.So.subtractrows(cell.Xo, cell.y, ic + nc0, 0, nc - nc0, buf);
      } else {
        cell.So.addrows(cell.Xo, cell.y, io + no0, 0, no - no0, nullptr, buf);
        cell.Sc.add(cell.Tc[k]);
        cell.Sc.subtractrows(cell.Xc, cell.y, io + no0, 0, no - no0, buf);
      }
    }
  }
  cell.nc = nc;
  cell.no = no;
}

TypeCounts TypeWork::types(const arma::field<arma::vec>& beta, const arma::field<double>& s2,
                           const arma::vec& q, arma::field<arma::ivec>& typf) {
  for (int t = 0; t < 3; ++t) drawbeta_[t] = beta(kTypeSlots[t].r, kTypeSlots[t].c);
  const double logqc = std::log(q(0));
  // One mixed cell with its other type o (slot r, c) of probability q_o.
  auto cell = [&](Cell& x, arma::uword r, arma::uword c, double logqo, arma::ivec& typ) {
    if (student_)
      drawcell(x, beta(0, 0), beta(r, c), StudentOdds(nu_, s2(0, 0), s2(r, c), logqc, logqo), typ);
    else
      drawcell(x, beta(0, 0), beta(r, c), NormalOdds(s2(0, 0), s2(r, c), logqc, logqo), typ);
  };
  cell(cell_[0], 1, 0, std::log(q(1)), typf(0, 0));
  cell(cell_[3], 0, 1, std::log(q(2)), typf(1, 1));
  TypeCounts n;
  n.nc00 = static_cast<int>(cell_[0].nc);
  n.no00 = static_cast<int>(cell_[0].no);
  n.nc11 = static_cast<int>(cell_[3].nc);
  n.no11 = static_cast<int>(cell_[3].no);
  return n;
}

// ---------------------------------------------------------------- blocks

void TypeWork::groups(int t, Group (&g)[2]) {
  Cell& c00 = cell_[0];
  Cell& c11 = cell_[3];
  switch (t) {
    case 0:
      g[0] = {&c00, &c00.Xc, &c00.Sc, c00.ic.data(), c00.nc};
      g[1] = {&c11, &c11.Xc, &c11.Sc, c11.ic.data(), c11.nc};
      return;
    case 1:
      g[0] = {&c00, &c00.Xo, &c00.So, c00.io.data(), c00.no};
      g[1] = {&cell_[1], &cell_[1].Xo, &cell_[1].So, nullptr, cell_[1].n};
      return;
    default:
      g[0] = {&cell_[2], &cell_[2].Xo, &cell_[2].So, nullptr, cell_[2].n};
      g[1] = {&c11, &c11.Xo, &c11.So, c11.io.data(), c11.no};
  }
}

// Rows of type t in the last split.
arma::uword TypeWork::typerows(int t) {
  Group g[2];
  groups(t, g);
  return g[0].n + g[1].n;
}

// The cross-products of type t's stacked data. Under normal errors they are
// the sums of its groups. Under Student-t errors the weights are drawn first,
// from the current coefficients and variance (one chi-square per row, in the
// order of the stacked data, from one call), and the weighted rows w_i x_i,
// w_i y_i are summed chunk by chunk as their weights are formed.
void TypeWork::crossproducts(int t, const arma::vec& beta, double s2, arma::uword n,
                             arma::mat& XtX, arma::vec& Xty, double& yty) {
  Group g[2];
  groups(t, g);
  if (student_) kvrandom::fillchisq(chi_.data(), static_cast<int>(n), 1.0 + nu_);
  const double* chi = chi_.data();
  double* b = b1_.data();
  double* mu = mu1_.data();
  double* yg = mu2_.data();
  double* w = od_.data();
  // The mixed cells' means at the coefficients of the draw serve again when
  // the weights are drawn from the same coefficients.
  const bool drawn = arma::approx_equal(beta, drawbeta_[t], "absdiff", 0.0);
  for (const Group& gr : g) {
    if (student_) {
      Cell& cell = *gr.cell;
      const bool known = drawn && gr.idx != nullptr;
      gr.X->gather(beta, 0, b);
      gr.S->reset(gr.X->p());
      // w_i^2 = chi_i / (nu + e_i^2 / s2), formed as chi_i s2 / (nu s2 + e_i^2).
      const double nus2 = nu_ * s2;
      for (arma::uword start = 0; start < gr.n; start += kChunk) {
        const arma::uword m = std::min(kChunk, gr.n - start);
        const arma::uword* idx = gr.idx ? gr.idx + start : nullptr;
        if (known)
          for (arma::uword r = 0; r < m; ++r) mu[r] = cell.mu[idx[r]];
        else
          gr.X->dots(b, idx, start, m, mu);
        const double* y = cell.y + start;
        if (idx) {
          for (arma::uword r = 0; r < m; ++r) yg[r] = cell.y[idx[r]];
          y = yg;
        }
        rowkernels::rootweights(chi, y, mu, m, s2, nus2, w);
        chi += m;
        if (idx)
          for (arma::uword r = 0; r < m; ++r) cell.w[idx[r]] = w[r];
        else
          std::copy(w, w + m, cell.w.begin() + start);
        gr.S->addrows(*gr.X, cell.y, idx, start, m, w, buf_.data());
      }
    }
    gr.S->addto(XtX, Xty, yty, gr.X->cols());
  }
}

// The sum of squared residuals of type t at beta over its rows (weighted by
// the Student-t weights of this block), in the order of its stacked data.
double TypeWork::residualsum(int t, const arma::vec& beta) {
  Group g[2];
  groups(t, g);
  double* b = b1_.data();
  double* mu = mu1_.data();
  double sum = 0.0;
  for (const Group& gr : g) {
    const Cell& cell = *gr.cell;
    gr.X->gather(beta, 0, b);
    for (arma::uword start = 0; start < gr.n; start += kChunk) {
      const arma::uword m = std::min(kChunk, gr.n - start);
      const arma::uword* idx = gr.idx ? gr.idx + start : nullptr;
      gr.X->dots(b, idx, start, m, mu);
      for (arma::uword r = 0; r < m; ++r) {
        const arma::uword i = idx ? idx[r] : start + r;
        double e = cell.y[i] - mu[r];
        if (student_) e *= cell.w[i];
        sum += e * e;
      }
    }
  }
  return sum;
}

BlockOutputs TypeWork::block(Run run, const BlockModel& model, const arma::field<arma::vec>& beta,
                             const arma::field<double>& s2, const arma::field<arma::vec>& lam,
                             const arma::field<double>* s2star,
                             const arma::field<arma::vec>* betastar, TypeMoments* moments,
                             const std::vector<arma::field<arma::vec>>* others) {
  BlockOutputs o;
  if (others && run == Run::ReducedBeta) o.pdfotherf.assign(others->size(), 0.0);
  for (int t = 0; t < 3; ++t) instep(blockstep(run), t, [&] {
    const arma::uword r = kTypeSlots[t].r, c = kTypeSlots[t].c;
    const arma::uword k = k_[t], n = typerows(t);
    const double s2t = s2(r, c);
    arma::mat XtX(k, k, arma::fill::zeros);
    arma::vec Xty(k, arma::fill::zeros);
    double yty = 0.0;
    crossproducts(t, beta(r, c), s2t, n, XtX, Xty, yty);
    if (moments) {
      moments->XtX[t] = XtX;
      moments->Xty[t] = Xty;
    }

    const arma::ivec& sizes = *model.sizes[t];
    const arma::mat B0inv = makeB0inv_(*model.A0inv[t], lam(r, c), sizes, static_cast<int>(k),
                                       static_cast<int>(sizes.n_elem));
    const arma::vec cvec = B0inv * (*model.b0[t]);
    const int flag = (run == Run::ReducedBeta) ? 1 : 0;
    const arma::vec& bstar = flag == 1 ? (*betastar)(r, c) : beta(r, c);
    arma::vec b1;
    arma::mat B1, B1inv;
    double logpdf = 0.0;
    const arma::vec bt = betareggen1_(Xty, static_cast<int>(n), XtX, static_cast<int>(k), s2t,
                                      cvec, B0inv, bstar, flag, b1, B1, B1inv, logpdf);
    // The log ordinate of another point x under N(b1, B1inv^-1) differs from
    // that of bstar only in the quadratic form: log N(x) = log N(bstar) -
    // ((x - b1)'B1inv(x - b1) - (bstar - b1)'B1inv(bstar - b1)) / 2, so the
    // factorisation behind logpdf serves every point.
    if (flag == 1 && !o.pdfotherf.empty()) {
      const arma::vec ds = bstar - b1;
      const double qs = arma::dot(ds, B1inv * ds);
      for (std::size_t j = 0; j < others->size(); ++j) {
        const arma::vec dx = (*others)[j](r, c) - b1;
        o.pdfotherf[j] += logpdf - 0.5 * (arma::dot(dx, B1inv * dx) - qs);
      }
    }
    // e'e from the cross-products loses the digits that y'y has beyond it, so
    // a small e'e is summed over the rows instead.
    finishblock(run, t, bt, logpdf, B0inv, static_cast<int>(n), (*model.nu0f)(r, c),
                (*model.delta0f)(r, c), s2star, [&] {
                  double ee = (yty - 2.0 * arma::dot(bt, Xty)) + arma::dot(bt, XtX * bt);
                  if (!(ee > 1e-3 * yty)) ee = residualsum(t, bt);
                  if (moments) moments->ee[t] = ee;
                  return ee;
                }, o);
  });
  return o;
}

// ---------------------------------------------------------------- likelihood

namespace {

// sum over a run of units of log(q1 f1 + q2 f2) (two types) or log(q1 f1)
// (mu2 null), from the log densities of the differences to the means; the
// two-type terms as m + log(q1 e^(l1 - m) + q2 e^(l2 - m)), m = max(l1, l2).
template <class LogDensity>
double runloglik(const double* y, const double* mu1, const double* mu2, arma::uword m,
                 const LogDensity& f1, const LogDensity& f2, double q1, double q2) {
  double sum = 0.0;
  if (!mu2) {
    const double lq = std::log(q1);
    for (arma::uword r = 0; r < m; ++r) sum += lq + f1(y[r] - mu1[r]);
    return sum;
  }
  for (arma::uword r = 0; r < m; ++r) {
    const double l1 = f1(y[r] - mu1[r]), l2 = f2(y[r] - mu2[r]);
    const double top = std::max(l1, l2);
    sum += top == -std::numeric_limits<double>::infinity()
               ? top
               : top + std::log(q1 * std::exp(l1 - top) + q2 * std::exp(l2 - top));
  }
  return sum;
}

}  // namespace

double TypeWork::loglik(const arma::field<arma::vec>& beta, const arma::field<double>& s2,
                        const arma::vec& q) {
  // Per cell (0,0), (1,0), (0,1), (1,1): its type (the compliers in the mixed
  // cells) and the mixed cells' other type, 0, 1, 2 for c, n, a.
  const int first[4] = {0, 1, 2, 0};
  const int other[4] = {1, 1, 2, 2};
  double total = 0.0;
  for (int k = 0; k < 4; ++k) {
    Cell& cell = cell_[k];
    const bool mixed = k == 0 || k == 3;
    const Slot t1 = kTypeSlots[first[k]], t2 = kTypeSlots[other[k]];
    const double q1 = q(first[k]), q2 = q(other[k]);
    double* b1 = b1_.data();
    double* b2 = b2_.data();
    if (mixed) {
      cell.Xc.gather(beta(t1.r, t1.c), 0, b1);
      cell.Xo.gather(beta(t2.r, t2.c), 0, b2);
    } else {
      cell.Xo.gather(beta(t1.r, t1.c), 0, b1);
    }
    double sum = 0.0;
    for (arma::uword start = 0; start < cell.n; start += kChunk) {
      const arma::uword m = std::min(kChunk, cell.n - start);
      double* mu1 = mu1_.data();
      double* mu2 = mixed ? mu2_.data() : nullptr;
      (mixed ? cell.Xc : cell.Xo).dots(b1, nullptr, start, m, mu1);
      if (mixed) cell.Xo.dots(b2, nullptr, start, m, mu2);
      const double* y = cell.y + start;
      if (student_)
        sum += runloglik(y, mu1, mu2, m, kvdensity::StudentLogDensity(s2(t1.r, t1.c), nu_),
                         kvdensity::StudentLogDensity(s2(t2.r, t2.c), nu_), q1, q2);
      else
        sum += runloglik(y, mu1, mu2, m, kvdensity::NormalLogDensity(s2(t1.r, t1.c)),
                         kvdensity::NormalLogDensity(s2(t2.r, t2.c)), q1, q2);
    }
    total += sum;
  }
  return total;
}

}  // namespace rddsteps
