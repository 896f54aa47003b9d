// Package-wide configuration. Every source of the package, and every test
// source that passes matrices across the shared-object boundary, includes this
// header first, so that both sides of the link see one Armadillo configuration.
#ifndef KOLVANTEX_CONFIG_H
#define KOLVANTEX_CONFIG_H

// Element counts and indices are 32-bit (RcppArmadillo's default, stated here
// so that no translation unit can drift to 64-bit words).
#ifdef ARMA_64BIT_WORD
#error "kolvantex is built with 32-bit Armadillo words"
#endif
#ifndef ARMA_32BIT_WORD
#define ARMA_32BIT_WORD 1
#endif

// Run-time checks stay on: size and bounds errors become exceptions.
#ifdef ARMA_NO_DEBUG
#error "kolvantex keeps Armadillo's run-time checks"
#endif

// The matrix library's "\nerror: ..." and "\nwarning: ..." lines go to R's
// console output, and every exception it throws is announced there first.
#define ARMA_PRINT_EXCEPTIONS
#define ARMA_COUT_STREAM Rcpp::Rcout
#define ARMA_CERR_STREAM Rcpp::Rcout

// Single-threaded: the module runs on R's main thread only.
#define ARMA_DONT_USE_OPENMP

#include <RcppArmadillo.h>

#endif
