// Argument checks of the stand-alone models, made before the first random
// draw: a call that cannot run to a result is refused with a message that
// names the offending argument, instead of failing deep inside the chain (or
// after it) with a message of the matrix library.
#ifndef KOLVANTEX_MODELS_ARGCHECK_H
#define KOLVANTEX_MODELS_ARGCHECK_H

#include "kolvantex_config.h"

#include <string>

namespace kvmodels {

// Refuses a condition that does not hold: std::invalid_argument with the
// message "<name> must <rule>".
void require(bool ok, const char* name, const std::string& rule);

// The smoothness priors and scales of nb blocks: lamstmean, lamstsd and
// escale with one element each per block ("lamstmean must <rule>").
void checkblockpriors(const arma::vec& lamstmean, const arma::vec& lamstsd,
                      const arma::vec& escale, arma::uword nb, const std::string& rule);

// The k-block arguments of the smoothness-block models: y not empty; X with
// one row per element of y and at least one column; b0 with one element and
// A0inv with one row and column per column of X; at least one block, of
// positive sizes kf that fit in the columns of X; b0p and Fp with one cell per
// block, cell j of kf(j) elements and kf(j) columns; lamstmean, lamstsd and
// escale with one element per block.
void checkblockargs(const arma::vec& y, const arma::mat& X, const arma::vec& b0,
                    const arma::field<arma::vec>& b0p, const arma::mat& A0inv,
                    const arma::field<arma::mat>& Fp, const arma::ivec& kf,
                    const arma::vec& lamstmean, const arma::vec& lamstsd, const arma::vec& escale);

}  // namespace kvmodels

#endif
