#include "kolvantex_config.h"

#include "rdd/samplers/gridsummaries.h"

#include <sstream>
#include <stdexcept>

namespace {

// The draws and sizes of the summarised blocks: every block after the first
// `skip` ones of kf, and the rows of betam that belong to them.
struct Summarised {
  arma::ivec sizes;
  arma::mat draws;
  arma::uword S;  // columns (coefficients) of the skipped blocks
  arma::uword K;  // all coefficients
};

Summarised summarised(const arma::ivec& kf, const arma::mat& betam, arma::uword skip) {
  Summarised out;
  int S = 0;
  for (arma::uword j = 0; j < skip; ++j) S += kf(j);
  out.sizes = kf.rows(skip, kf.n_elem - 1);
  const int K = arma::accu(kf);
  // Negative sums wrap around and fail the range check.
  out.draws = betam.rows(static_cast<arma::uword>(S), static_cast<arma::uword>(K - 1));
  out.S = static_cast<arma::uword>(S);
  out.K = static_cast<arma::uword>(K);
  return out;
}

void requirecount(int count, const char* fn, const char* what) {
  if (count < 0) {
    std::ostringstream msg;
    msg << fn << ": " << what << " must not be negative (got " << count << ")";
    throw std::invalid_argument(msg.str());
  }
}

// Accumulates, block by block, the first two moments over the draws of the
// block function B_j b_j at nrows evaluation points. blockmatrix(i, o, k)
// gives the evaluation matrix of summarised block i, whose coefficients are
// rows o..o+k-1 of the summarised draws.
template <class BlockMatrix>
arma::mat summarise(const Summarised& s, arma::uword nrows, arma::mat& gsd,
                    const BlockMatrix& blockmatrix) {
  const arma::uword nb = s.sizes.n_elem;
  const arma::uword G = s.draws.n_cols;
  arma::mat ghat(nrows, nb, arma::fill::zeros);
  gsd.zeros(nrows, nb);
  arma::uword o = 0;
  for (arma::uword i = 0; i < nb; ++i) {
    const arma::uword k = static_cast<arma::uword>(s.sizes(i));
    const arma::mat B = blockmatrix(i, o, k);
    arma::vec s1(nrows, arma::fill::zeros), s2(nrows, arma::fill::zeros);
    for (arma::uword d = 0; d < G; ++d) {
      const arma::vec b = s.draws(arma::span(o, o + k - 1), d);
      const arma::vec g = B * b;
      s1 += g;
      s2 += g % g;
    }
    // Divided by the number of draws; no clamp, so a function that is
    // constant over the draws may come out NaN through rounding.
    const arma::vec m = s1 / static_cast<double>(G);
    const arma::vec v = s2 / static_cast<double>(G);
    ghat.col(i) = m;
    gsd.col(i) = arma::sqrt(v - m % m);
    o += k;
  }
  return ghat;
}

// Covariate forms: the design rows of cells a over b, the columns of the
// blocks after the first `skip`.
arma::mat covariateform(const arma::field<arma::mat>& Bf, const arma::ivec& kf,
                        const arma::mat& betam, arma::uword skip, arma::uword ra, arma::uword ca,
                        arma::uword rb, arma::uword cb, arma::mat& gsd) {
  const Summarised s = summarised(kf, betam, skip);
  const arma::mat X = arma::join_cols(Bf(ra, ca), Bf(rb, cb));
  const arma::mat Xs = X.cols(s.S, s.K - 1);
  return summarise(s, X.n_rows, gsd, [&Xs](arma::uword, arma::uword o, arma::uword k) {
    return arma::mat(Xs.cols(o, o + k - 1));
  });
}

}  // namespace

arma::mat calculateghatgsd_(arma::field<arma::mat> Bgf, arma::ivec kf, arma::mat betam, int ng,
                            arma::mat& gsd) {
  const Summarised s = summarised(kf, betam, 1);
  requirecount(ng, "calculateghatgsd_", "the number of grid points ng");
  return summarise(s, static_cast<arma::uword>(ng), gsd,
                   [&Bgf](arma::uword i, arma::uword, arma::uword) { return Bgf(i + 1, 0); });
}

arma::mat calculateghatgsdycia_(arma::field<arma::mat> Bgf, arma::ivec kf, arma::mat betam,
                                arma::field<int> Nf, int part, arma::mat& gsd) {
  const Summarised s = summarised(kf, betam, 1);
  const int N0 = Nf(0);
  const int N1 = (part == 1) ? 0 : Nf(1);
  requirecount(N0, "calculateghatgsdycia_", "the first range size Nf(0)");
  requirecount(N1, "calculateghatgsdycia_", "the second range size Nf(1)");
  const arma::uword first = (part == 1) ? 0 : static_cast<arma::uword>(N0);
  const arma::uword nrows = static_cast<arma::uword>(part == 1 ? N0 : N1);
  return summarise(s, nrows, gsd, [&](arma::uword i, arma::uword, arma::uword) {
    const arma::mat& B = Bgf(i + 1, 0);
    // An empty range is an empty evaluation matrix.
    if (nrows == 0) return arma::mat(0, B.n_cols);
    return arma::mat(B.rows(first, first + nrows - 1));
  });
}

arma::mat calculateWcghatgsd_(arma::field<arma::mat> Bf, arma::ivec kf, arma::mat betam,
                              arma::mat& gsd) {
  return covariateform(Bf, kf, betam, 3, 0, 0, 1, 1, gsd);
}

arma::mat calculateWnghatgsd_(arma::field<arma::mat> Bf, arma::ivec kf, arma::mat betam,
                              arma::mat& gsd) {
  return covariateform(Bf, kf, betam, 2, 0, 0, 1, 0, gsd);
}

arma::mat calculateWnnozghatgsd_(arma::field<arma::mat> Bf, arma::ivec kf, arma::mat betam,
                                 arma::mat& gsd) {
  return covariateform(Bf, kf, betam, 1, 0, 0, 1, 0, gsd);
}

arma::mat calculateWaghatgsd_(arma::field<arma::mat> Bf, arma::ivec kf, arma::mat betam,
                              arma::mat& gsd) {
  return covariateform(Bf, kf, betam, 2, 0, 1, 1, 1, gsd);
}

arma::mat calculateWanozghatgsd_(arma::field<arma::mat> Bf, arma::ivec kf, arma::mat betam,
                                 arma::mat& gsd) {
  return covariateform(Bf, kf, betam, 1, 0, 1, 1, 1, gsd);
}
