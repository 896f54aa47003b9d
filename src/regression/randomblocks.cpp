#include "kolvantex_config.h"
#include "regression/randomblocks.h"

#include <vector>

#include "distributions/random.h"
#include "distributions/sampling.h"
#include "toolkit/matrix.h"

// Both functions draw k - 1 uniforms for the block starts (positions 1 to
// k - 1 in order), then the permutation.

arma::field<arma::uvec> rndblock_(int k, double p) {
  kvrandom::require_count(k, "rndblock_()");
  const arma::uvec idx = seqai_(0, 1, k);
  std::vector<arma::uword> starts{0};
  for (int j = 1; j < k; ++j)
    if (p > rndu_()) starts.push_back(static_cast<arma::uword>(j));
  starts.push_back(static_cast<arma::uword>(k));
  const arma::uword B = static_cast<arma::uword>(starts.size()) - 1u;
  const arma::uvec perm = rndper_(idx);
  arma::field<arma::uvec> blocks(1, B);
  // With k = 0 the single block would be empty: rows(0, -1) is refused.
  for (arma::uword j = 0; j < B; ++j) blocks(0, j) = perm.rows(starts[j], starts[j + 1] - 1u);
  return blocks;
}

arma::field<arma::uvec> rndblocks_(int k, double p) {
  kvrandom::require_count(k, "rndblocks_()");
  const arma::uvec idx = seqai_(0, 1, k);
  arma::uvec ind(static_cast<arma::uword>(k), arma::fill::zeros);
  ind(0) = 1;  // with k = 0 there is no position 0: an index error
  for (arma::uword i = 1; i < ind.n_elem; ++i) ind(i) = p > rndu_() ? 1u : 0u;
  const arma::uvec starts = arma::find(ind);
  const arma::uword B = starts.n_elem;
  const arma::uvec perm = rndper_(idx);
  arma::field<arma::uvec> blocks(1, B);
  for (arma::uword j = 0; j < B; ++j) {
    const arma::uword last = j + 1 < B ? starts(j + 1) - 1u : perm.n_elem - 1u;
    blocks(0, j) = arma::sort(perm.rows(starts(j), last));
  }
  return blocks;
}
