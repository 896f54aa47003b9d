// Selection by value ranges, index search, gather and scatter, classification
// by cut points and positions of unique extremes.
//
// Positions taken or returned are 0-based. The interval numbers of catind_ are
// 1-based (0 meaning no interval); those of catinds_ are 0-based.
#ifndef KOLVANTEX_TOOLKIT_SELECTION_H
#define KOLVANTEX_TOOLKIT_SELECTION_H

#include "kolvantex_config.h"

// Range selection: position i is kept when the lower test on z(i) and the upper
// test on z(i) give the same answer. idx receives the kept positions.
arma::vec selifgele_(arma::vec y, arma::vec z, double lo, double hi, arma::uvec& idx);  // z >= lo, z <= hi
arma::vec selifgtlt_(arma::vec y, arma::vec z, double lo, double hi, arma::uvec& idx);  // z > lo, z < hi
arma::vec selif_(arma::vec y, arma::vec z, double lo, double hi, arma::uvec& idx);      // z > lo, z < hi
arma::vec selifge_(arma::vec y, arma::vec z, double lo, double hi, arma::uvec& idx);    // z >= lo, z < hi
arma::mat selif_(arma::mat X, arma::vec z, double lo, double hi, arma::uvec& idx);      // rows of X
arma::mat selifge_(arma::mat X, arma::vec z, double lo, double hi, arma::uvec& idx);    // rows of X
arma::uvec findind_(arma::vec z, double lo, double hi);    // z > lo, z < hi
arma::uvec findindge_(arma::vec z, double lo, double hi);  // z >= lo, z < hi

// Positions of nonzero (NaN included) and of zero entries.
arma::uvec findnz_(arma::vec x);
arma::uvec findz_(arma::vec x);

// Gather r(i) = x(idx(i)) and scatter x(idx(i)) = v(i).
arma::vec vecxtrct_(arma::vec x, arma::uvec idx);
void vecinsrt_(arma::vec& x, arma::vec v, arma::uvec idx);

// Interval of x among the cut points c.
int catind_(double x, arma::vec c);
int catinds_(double x, arma::vec c);
arma::vec catind_(arma::vec x, arma::vec c);

// Position of the unique largest / smallest entry; a tie is an error.
int maxindcc_(arma::vec x);
int minindcc_(arma::vec x);
arma::ivec maxindc_(arma::mat X);
arma::ivec minindc_(arma::mat X);

#endif
