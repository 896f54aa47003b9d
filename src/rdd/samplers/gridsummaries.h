// Pointwise posterior mean and standard deviation of the functions carried by
// coefficient blocks: for each block the function at an evaluation point is
// the block's basis row times its coefficients; over the G stored draws (one
// column of betam each) the mean is the average and the standard deviation
// sqrt(mean of squares - squared mean), both divided by G. Column i of the
// result (and of gsd) belongs to the i-th summarised block.
#ifndef KOLVANTEX_RDD_SAMPLERS_GRIDSUMMARIES_H
#define KOLVANTEX_RDD_SAMPLERS_GRIDSUMMARIES_H

#include "kolvantex_config.h"

// Blocks 1.. of kf on the ng grid points; Bgf(j, 0) is the basis of block j.
arma::mat calculateghatgsd_(arma::field<arma::mat> Bgf, arma::ivec kf, arma::mat betam, int ng,
                            arma::mat& gsd);

// Blocks 1.. of kf on rows 0..N0-1 (part == 1) or N0..N0+N1-1 of the bases,
// N0 = Nf(0), N1 = Nf(1).
arma::mat calculateghatgsdycia_(arma::field<arma::mat> Bgf, arma::ivec kf, arma::mat betam,
                                arma::field<int> Nf, int part, arma::mat& gsd);

// Trailing blocks of one type at the design rows of its two cells stacked
// (Bf is a 2 x 2 cell field; all columns of the type's coefficients):
// compliers skip blocks 0, 1, 2 (cells (0,0) over (1,1)), never-takers and
// always-takers blocks 0 and 1 (cells (0,0) over (1,0), (0,1) over (1,1)); the
// "noz" forms skip block 0 only.
arma::mat calculateWcghatgsd_(arma::field<arma::mat> Bf, arma::ivec kf, arma::mat betam,
                              arma::mat& gsd);
arma::mat calculateWnghatgsd_(arma::field<arma::mat> Bf, arma::ivec kf, arma::mat betam,
                              arma::mat& gsd);
arma::mat calculateWnnozghatgsd_(arma::field<arma::mat> Bf, arma::ivec kf, arma::mat betam,
                                 arma::mat& gsd);
arma::mat calculateWaghatgsd_(arma::field<arma::mat> Bf, arma::ivec kf, arma::mat betam,
                              arma::mat& gsd);
arma::mat calculateWanozghatgsd_(arma::field<arma::mat> Bf, arma::ivec kf, arma::mat betam,
                                 arma::mat& gsd);

#endif
