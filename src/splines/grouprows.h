// Row ranges of groups of rows stacked one group after the other.
#ifndef KOLVANTEX_SPLINES_GROUPROWS_H
#define KOLVANTEX_SPLINES_GROUPROWS_H

#include "kolvantex_config.h"

// Row g of the result: the 0-based first and last row that group g (cell
// (g, 0), only its length counts) occupies when the groups are stacked in
// order. An empty group has last = first - 1.
arma::imat grouplowupprowind(arma::field<arma::uvec> groups);

#endif
