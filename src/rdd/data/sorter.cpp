#include "kolvantex_config.h"

#include "rdd/data/sorter.h"

#include "toolkit/matrix.h"

namespace {

// Regroups the rows of a covariate matrix: the rows of each cell, all
// columns, the cells stacked in linear order.
void splitcovariates(const arma::mat& M, const arma::field<arma::uvec>& I, arma::mat& srt,
                     arma::field<arma::mat>& f) {
  f.set_size(2, 2);
  for (arma::uword c = 0; c < 4; ++c) f(c) = M.rows(I(c));
  srt = arma::join_cols(arma::join_cols(f(0), f(1)), arma::join_cols(f(2), f(3)));
}

// The sorter without covariates; the overloads add their matrices.
qortyperddnewdat sortcells(const arma::vec& y, const arma::ivec& x, const arma::vec& z,
                           double tau) {
  // Linear position of each unit's cell: 2 d + s with d = [x > 0] and
  // s = [z >= tau], written as (2 d + 1) - [below] so that a z whose length
  // differs from that of x fails the size check of the subtraction. A z that
  // is not a number is below (the comparison is false).
  const arma::ivec d = arma::conv_to<arma::ivec>::from(x > 0);
  const arma::ivec below = 1 - arma::conv_to<arma::ivec>::from(z >= tau);
  const arma::ivec k = (2 * d + 1) - below;

  arma::field<arma::uvec> indd(2, 1);
  indd(0) = arma::find(x <= 0);
  indd(1) = arma::find(x > 0);

  arma::field<arma::uvec> indzx(2, 2);
  arma::field<int> Nf(2, 2);
  for (arma::uword c = 0; c < 4; ++c) {
    indzx(c) = arma::find(k == static_cast<int>(c));
    Nf(c) = static_cast<int>(indzx(c).n_elem);
  }

  qortyperddnewdat out;
  out.indd = indd;
  out.indzx = indzx;
  out.Nf = Nf;

  arma::field<arma::vec> ysf(2, 2), zsf(2, 2), zgf(2, 2);
  arma::field<arma::ivec> xsf(2, 2);
  for (arma::uword c = 0; c < 4; ++c) {
    ysf(c) = y.elem(indzx(c));
    xsf(c) = x.elem(indzx(c));
    zsf(c) = z.elem(indzx(c));
  }

  // Evaluation grids of the complier pieces: the left piece's cell with tau
  // appended, tau followed by the right piece's cell. The right cell must
  // hold a unit; its minimum is the library's check of that.
  zgf(0, 0) = rbind_(zsf(0, 0), tau);
  [[maybe_unused]] const double zmin11 = arma::min(zsf(1, 1));
  zgf(1, 1) = rbind_(tau, zsf(1, 1));
  zgf(1, 0) = zsf(1, 0);
  zgf(0, 1) = zsf(0, 1);

  out.ysrt = arma::join_cols(arma::join_cols(ysf(0), ysf(1)), arma::join_cols(ysf(2), ysf(3)));
  out.xsrt = arma::join_cols(arma::join_cols(xsf(0), xsf(1)), arma::join_cols(xsf(2), xsf(3)));
  out.zsrt = arma::join_cols(arma::join_cols(zsf(0), zsf(1)), arma::join_cols(zsf(2), zsf(3)));
  out.ysf = ysf;
  out.xsf = xsf;
  out.zsf = zsf;
  out.zgf = zgf;
  return out;
}

}  // namespace

qortyperddnewdat sorttyperdall_(arma::vec y, arma::ivec x, arma::vec z, double tau) {
  return sortcells(y, x, z, tau);
}

qortyperddnewdat sorttyperdall_(arma::vec y, arma::ivec x, arma::vec z, double tau, arma::mat W) {
  qortyperddnewdat out = sortcells(y, x, z, tau);
  splitcovariates(W, out.indzx, out.Wssrt, out.Wsf);
  return out;
}

qortyperddnewdat sorttyperdall0_(arma::vec y, arma::ivec x, arma::vec z, double tau, arma::mat W) {
  qortyperddnewdat out = sortcells(y, x, z, tau);
  splitcovariates(W, out.indzx, out.Wlsrt, out.Wlf);
  return out;
}

qortyperddnewdat sorttyperdall_(arma::vec y, arma::ivec x, arma::vec z, double tau, arma::mat Wl,
                                arma::mat Ws) {
  qortyperddnewdat out = sortcells(y, x, z, tau);
  splitcovariates(Wl, out.indzx, out.Wlsrt, out.Wlf);
  splitcovariates(Ws, out.indzx, out.Wssrt, out.Wsf);
  return out;
}
