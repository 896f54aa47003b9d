// Uniform random integers, samples of a vector's elements and random
// permutations. A random integer in 1..n is ceil(u n) for a uniform u of
// rndu_, so every value in 1..n is possible and 0 is not; drawn integers are
// 1-based and are reduced by 1 wherever they serve as positions.
#ifndef KOLVANTEX_DISTRIBUTIONS_SAMPLING_H
#define KOLVANTEX_DISTRIBUTIONS_SAMPLING_H

#include "kolvantex_config.h"

// One integer in 1..n (0 for n = 0); one uniform.
int rndint_(int n);
// m integers in 1..n as doubles; m uniforms.
arma::vec rndint_(int n, int m);

// m elements of x drawn with replacement; m uniforms.
arma::vec rndint1_(arma::vec x, int m);

// m elements of x drawn without replacement from a shrinking pool that keeps
// its order; one uniform per element.
arma::uvec rndintwr_(arma::uvec x, int m);
arma::ivec rndintwr_(arma::ivec x, int m);

// x in random order (Fisher-Yates from the end); n - 1 uniforms for n >= 2.
arma::uvec rndper_(arma::uvec x);
// The rows of [1..n, X] in random order: column 0 of the result tells each
// row's 1-based row number in X; n uniforms.
arma::mat rndper_(arma::mat X);

#endif
