// Random partitions of the parameter indices 0, ..., k-1 into blocks: a new
// block starts at each position 1, ..., k-1 of a random permutation with
// probability p. The result is a 1 x B field of non-empty index vectors.
#ifndef KOLVANTEX_REGRESSION_RANDOMBLOCKS_H
#define KOLVANTEX_REGRESSION_RANDOMBLOCKS_H

#include "kolvantex_config.h"

// Blocks in permutation order.
arma::field<arma::uvec> rndblock_(int k, double p);
// The same blocks from the same random state, each sorted ascending.
arma::field<arma::uvec> rndblocks_(int k, double p);

#endif
