// Entries from R for the Gaussian and the skew-normal regression on R objects:
//   .Call(<symbol of gaussreg>, y, X, b0, B0, s2mean, s2sd, n0, m)
// They have C++ linkage: R finds them only by their type-decorated symbol
// names. Each returns a list of class "quillregsn" with the elements
// thetasummaryls, thetamls, priormsdls and logmargls; every failure becomes an
// R error.
#ifndef KOLVANTEX_MODELS_ENTRIES_H
#define KOLVANTEX_MODELS_ENTRIES_H

#include "kolvantex_config.h"

// Runs gaussreg_ (variance element from the s2 draws).
SEXP gaussreg(SEXP y, SEXP X, SEXP b0, SEXP B0, SEXP s2mean, SEXP s2sd, SEXP n0, SEXP m);

// Runs gaussregsn00_ (b0 and B0 with the skewness coefficient last; variance
// element from the s2t draws).
SEXP gaussregsn(SEXP y, SEXP X, SEXP b0, SEXP B0, SEXP s2mean, SEXP s2sd, SEXP n0, SEXP m);

#endif
