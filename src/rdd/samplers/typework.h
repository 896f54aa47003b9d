// The working state of one run of the type samplers.
//
// The designs of the four cells are packed once, column after column and
// without the columns that are zero in every row of a cell (the complier
// design of a mixed cell is zero in the spline columns of the other side of
// the threshold). Buffers are sized once for the whole run and refilled in
// place. The loops over units are the vector kernels of rowkernels.h.
//
// The latent type draw visits the units of a mixed cell in chunks: the means
// of both types, then the odds of each unit with every part that depends only
// on the variances and type probabilities formed once per cell, then the
// types, one uniform per unit from a single call for the cell (under normal
// errors the exponential of the log-odds only near the boundary). Under normal
// errors the rows of the chunk then enter the cross-products of the groups
// while they are at hand, from the chunk's smaller group (its own sums, and
// the chunk's fixed total less them for the larger group); the pure cells'
// cross-products never change and are formed once. Under Student-t errors
// the weighted rows enter the cross-products in the block, as the weights
// are drawn; the mixed cells' weights use the means of the type draw. The
// residual sum of squares of the variance draw comes from the same
// cross-products, e'e = y'y - 2 b'X'y + b'X'X b, unless it is small against
// y'y, where it is summed over the rows instead.
//
// The type draw and the coefficient and variance blocks make the same random
// draws, in the same order and for the same purposes, as styperddgen1_ /
// sttyperddgen1_ and the blocks betas2typerddgen*_ / lamrootbetas2ttyperddgen*_;
// the sums are formed in another order and the type probabilities in the
// odds form, which can change the last bits of a result.
#ifndef KOLVANTEX_RDD_SAMPLERS_TYPEWORK_H
#define KOLVANTEX_RDD_SAMPLERS_TYPEWORK_H

#include "kolvantex_config.h"
#include "rdd/samplers/stepsupport.h"

#include <cstdint>
#include <vector>

namespace rddsteps {

// The first n rows of a design, restricted to the columns that are not zero in
// every one of those rows and stored column after column. Products with a row
// skip only exact zeros.
class PackedRows {
 public:
  PackedRows() = default;
  PackedRows(const arma::mat& X, arma::uword n);
  arma::uword n() const { return n_; }
  arma::uword p() const { return cols_.n_elem; }
  // Columns of the whole design, and the kept ones among them.
  arma::uword k() const { return k_; }
  const arma::uvec& cols() const { return cols_; }
  // Kept column j (n() entries), and the entry of row i in it.
  const double* col(arma::uword j) const { return x_.data() + j * n_; }
  double at(arma::uword i, arma::uword j) const { return x_[j * n_ + i]; }
  // The coefficients of the kept columns, into b (p() entries): kept column
  // j takes beta(first + cols()(j)); beta must reach first + k() - 1.
  void gather(const arma::vec& beta, arma::uword first, double* b) const;
  // out[r] = x_i'b for the rows i = idx[r] (i = first + r when idx is null),
  // r = 0 .. count-1, b from gather(); each product adds its terms in column
  // order, from the first kept column on.
  void dots(const double* b, const arma::uword* idx, arma::uword first, arma::uword count,
            double* out) const;

 private:
  arma::uword n_ = 0, k_ = 0;
  arma::uvec cols_;
  std::vector<double> x_;
};

// Sums over rows of x x' (upper triangle), x y and y y, on the kept columns of
// one PackedRows. Rows are added in batches: copied (multiplied by their
// weight when there are weights) into a column-major buffer, whose column
// products are then summed eight rows and two column pairs at a time.
class CrossSums {
 public:
  static constexpr arma::uword kBatch = 256;  // a multiple of 8
  void reset(arma::uword p);
  // Adds the rows i = idx[r] of X (i = first + r when idx is null), r = 0 ..
  // count-1, with their outcomes y[i], each multiplied by w[r] when w is
  // given. buf is the batch buffer, of at least kBatch (p + 2) entries.
  void addrows(const PackedRows& X, const double* y, const arma::uword* idx, arma::uword first,
               arma::uword count, const double* w, double* buf) {
    rows(X, y, idx, first, count, w, buf, 1.0);
  }
  // The same, subtracting the rows' products.
  void subtractrows(const PackedRows& X, const double* y, const arma::uword* idx,
                    arma::uword first, arma::uword count, double* buf) {
    rows(X, y, idx, first, count, nullptr, buf, -1.0);
  }
  // Adds the sums of other, on the same columns.
  void add(const CrossSums& other);
  // Adds the sums into the full k x k and k x 1 cross-products and y'y.
  void addto(arma::mat& XtX, arma::vec& Xty, double& yty, const arma::uvec& cols) const;

 private:
  arma::uword p_ = 0;
  // Row j: the products of column j with columns j .. p-1 and with y; then y'y.
  std::vector<double> s_;
  void rows(const PackedRows& X, const double* y, const arma::uword* idx, arma::uword first,
            arma::uword count, const double* w, double* buf, double sign);
};

// The counts of one latent type draw: compliers and units of the other type
// in the mixed cells (0,0) and (1,1).
struct TypeCounts {
  int nc00 = 0, no00 = 0, nc11 = 0, no11 = 0;
};

// (n_c, n_n, n_a): the type totals of one latent type draw, the pure cells
// (counts Nf) taken whole.
inline arma::vec typetotals(const TypeCounts& t, const arma::field<int>& Nf) {
  return typetotals(t.nc00, t.no00, t.nc11, t.no11, Nf(1, 0), Nf(0, 1));
}

// The cross-products X'X and X'y of each type's data (c, n, a) in one
// coefficient block, weighted by the block's Student-t weights, as the
// block's draw of the coefficients used them, and the residual sum of
// squares e'e at the coefficients drawn that the variance draw used.
struct TypeMoments {
  arma::mat XtX[3];
  arma::vec Xty[3];
  double ee[3] = {0.0, 0.0, 0.0};
};

// The fixed pieces of the coefficient blocks, per type c, n, a.
struct BlockModel {
  const arma::ivec* sizes[3];
  const arma::vec* b0[3];
  const arma::mat* A0inv[3];
  const arma::field<double>* nu0f;
  const arma::field<double>* delta0f;
};

class TypeWork {
 public:
  // student: Student-t errors with nu degrees of freedom, else normal errors.
  TypeWork(const arma::field<arma::vec>& ysf, const arma::field<arma::mat>& Bcf,
           const arma::field<arma::mat>& Bnf, const arma::field<arma::mat>& Baf,
           const arma::field<int>& Nf, bool student, double nu);

  // The latent types of the units of the mixed cells given the coefficients,
  // variances and type probabilities (styperddgen1_ / sttyperddgen1_ with
  // flag11 = 1), written into typf(0,0) and typf(1,1).
  TypeCounts types(const arma::field<arma::vec>& beta, const arma::field<double>& s2,
                   const arma::vec& q, arma::field<arma::ivec>& typf);

  // The coefficient block of the run on the type split of the last call of
  // types(): main (new betaf, s2f), first reduced run (also pdfs2f at s2star),
  // second reduced run (betaf, pdfbf at betastar, priorcovf). beta are the
  // current coefficients (they give the Student-t weights), s2 the variances
  // that condition the draw, lam the smoothness values. When moments is given
  // it receives the cross-products of the three types. In the second reduced
  // run, others (when given) are further points of the coefficients, whose
  // log ordinates under the same normals go to pdfotherf; nothing drawn
  // depends on them.
  BlockOutputs block(Run run, const BlockModel& model, const arma::field<arma::vec>& beta,
                     const arma::field<double>& s2, const arma::field<arma::vec>& lam,
                     const arma::field<double>* s2star, const arma::field<arma::vec>* betastar,
                     TypeMoments* moments = nullptr,
                     const std::vector<arma::field<arma::vec>>* others = nullptr);

  // The observed-data log-likelihood of the model at a point, as
  // liktyperdd_ / likttyperdd_ give it, on the packed designs and without
  // copying the data (its sums run in another order).
  double loglik(const arma::field<arma::vec>& beta, const arma::field<double>& s2,
                const arma::vec& q);

 private:
  // A mixed cell with its complier design Xc and the design Xo of its other
  // type, or a pure cell with the design Xo of its one type.
  struct Cell {
    const double* y = nullptr;
    arma::uword n = 0;
    PackedRows Xc, Xo;
    // Mixed cells: the positions of the units drawn as compliers (ic) and as
    // the other type (io) in the last draw, nc and no of them.
    std::vector<arma::uword> ic, io;
    arma::uword nc = 0, no = 0;
    // Mixed cells: the mean x_i'beta of each unit under the type it was drawn
    // into, at the coefficients of the last draw.
    std::vector<double> mu;
    // Normal errors: the sums over all units of each chunk of a mixed cell,
    // for the complier and the other design. A group is summed directly in
    // a chunk where it is the smaller one, and as the chunk's total less the
    // other group where it is the larger one.
    std::vector<CrossSums> Tc, To;
    CrossSums Sc, So;       // sums over the complier and the other group (normal errors:
                            // of the last draw; pure cells: fixed)
    std::vector<double> w;  // Student-t: the root weight of each unit in the last block
  };
  // A group of units of one type in one cell: its design, its sums and the
  // positions of its units (null: the whole cell).
  struct Group {
    Cell* cell;
    const PackedRows* X;
    CrossSums* S;
    const arma::uword* idx;
    arma::uword n;
  };
  // Units are visited in chunks: the products x_i'b of a chunk first.
  static constexpr arma::uword kChunk = 1024;
  // Cells (0,0), (1,0), (0,1), (1,1), in this order.
  Cell cell_[4];
  bool student_;
  double nu_;
  arma::uword k_[3];  // columns of the compliers', never-takers' and always-takers' designs
  arma::vec drawbeta_[3];  // the coefficients of the last draw, per type
  std::vector<double> u_, chi_, b1_, b2_, mu1_, mu2_, od_, buf_;
  std::vector<std::int64_t> isc_;  // 1 for a unit of the chunk drawn as a complier, else 0

  template <class Odds>
  void drawcell(Cell& cell, const arma::vec& betac, const arma::vec& betao, const Odds& odds,
                arma::ivec& typ);
  // The two groups of type t in the order of its stacked data: compliers
  // (0,0) then (1,1); never-takers (0,0) then (1,0); always-takers (0,1) then
  // (1,1).
  void groups(int t, Group (&g)[2]);
  arma::uword typerows(int t);
  void crossproducts(int t, const arma::vec& beta, double s2, arma::uword n, arma::mat& XtX,
                     arma::vec& Xty, double& yty);
  double residualsum(int t, const arma::vec& beta);
};

}  // namespace rddsteps

#endif
