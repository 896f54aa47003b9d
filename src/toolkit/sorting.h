// Sorting rows by a key column and tabulating the distinct values of a vector.
// Key columns, value codes and sorting permutations are 1-based.
#ifndef KOLVANTEX_TOOLKIT_SORTING_H
#define KOLVANTEX_TOOLKIT_SORTING_H

#include "kolvantex_config.h"

// X with its rows reordered so that column c (1-based) ascends. Rows with equal
// keys come out in no particular order.
arma::mat sortc_(arma::mat X, int c);

// Sorted distinct values u of x; counts(j) is the frequency of u(j) and
// codes(i) the 1-based position of x(i) in u (0 when x(i) equals no entry,
// as for NaN). counts and codes are resized. For doubles two sorted
// neighbours are one value when their difference is zero.
arma::vec matuniq_(arma::vec x, arma::ivec& counts, arma::ivec& codes);
arma::vec matuniq_(arma::vec x, arma::vec& counts, arma::ivec& codes);
arma::ivec matuniq_(arma::ivec x, arma::ivec& counts, arma::ivec& codes);
arma::ivec matuniq_(arma::ivec& x, arma::vec& counts, arma::ivec& codes);  // x is only read

// Sorted distinct values of x. xs receives x sorted and perm the 1-based
// sorting permutation (x(perm(i) - 1) = xs(i)); counts must come in with at
// least as many elements as there are distinct values and is cut to that many.
arma::vec uniquec_(arma::vec x, arma::vec& counts, arma::vec& xs, arma::uvec& perm);

#endif
