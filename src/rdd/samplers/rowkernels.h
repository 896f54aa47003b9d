// The inner loops of the type samplers over the units of a cell: row products
// and cross-products of column-major designs, and the element-wise pieces of
// the latent type draw and of the Student-t weights.
//
// Each loop works on several units at once in vector registers, with every
// result formed exactly as a scalar loop forms it (no product fused with a
// sum, sums over rows kept in eight fixed lanes), so the results are the same
// bits whichever registers the processor offers. Every loop is built for the
// two-double registers of any x86-64 processor and, where the processor has
// them, for AVX2 and AVX-512, and chosen at run time.
#ifndef KOLVANTEX_RDD_SAMPLERS_ROWKERNELS_H
#define KOLVANTEX_RDD_SAMPLERS_ROWKERNELS_H

#include "kolvantex_config.h"

#include <cstdint>

namespace rddsteps {
namespace rowkernels {

// out[r] = x_i'b, i = first + r, r < count, for the rows of a column-major
// design with p > 0 columns (column j at X + j ld); the terms are added in
// column order from the first.
void dots(const double* X, arma::uword ld, arma::uword p, const double* b, arma::uword first,
          arma::uword count, double* out);
// The same for the rows i = idx[r].
void dotsindexed(const double* X, arma::uword ld, arma::uword p, const double* b,
                 const arma::uword* idx, arma::uword count, double* out);

// to[r] = x[at[r]] w[r], r < nb.
void weightedgather(const double* x, const arma::uword* at, const double* w, arma::uword nb,
                    double* to);

// The upper triangle (j <= l) of C'C for the columns j, l < q of C (column j
// at C + j ld, n rows, n a multiple of 8, column q zero when q is odd), times
// sign, added into s row by row: (0,0), (0,1), .., (0,q-1), (1,1), .. . Each
// product keeps eight partial sums, the k-th over the rows k, k + 8, ..,
// added up in one fixed order.
void uppercross(const double* C, arma::uword ld, arma::uword q, arma::uword n, double sign,
                double* s);

// The log-odds of the other type against a complier under normal errors,
// out = k - (ao (y - muo)^2 - ac (y - muc)^2).
void normalexponent(const double* y, const double* muc, const double* muo, arma::uword m,
                    double k, double ac, double ao, double* out);

// The ratio (1 + (y - muc)^2 icc) / (1 + (y - muo)^2 ico) of the Student-t
// density kernels.
void studentratio(const double* y, const double* muc, const double* muo, arma::uword m,
                  double icc, double ico, double* out);

// c = 1 (a complier) where u <= 1 / (1 + odds), else 0.
void compliers(const double* u, const double* odds, arma::uword m, std::int64_t* c);

// The same from the log-odds a under normal errors: c[r] = 1 where
// u[r] <= 1 / (1 + exp(a[r])), else 0. The exponential is taken only for
// units near the boundary; the result is that of the rule as written. gap is
// scratch of m entries.
void complierdraws(const double* u, const double* a, arma::uword m, double* gap,
                   std::int64_t* c);

// The root weights of Student-t rows, w = sqrt(chi s2 / (nus2 + (y - mu)^2))
// with nus2 = nu s2: w^2 = chi / (nu + e^2 / s2) is the chi-square draw chi
// scaled to the weight's gamma law.
void rootweights(const double* chi, const double* y, const double* mu, arma::uword m, double s2,
                 double nus2, double* w);

// The widest registers the loops may use, in doubles (8 by default; 2 or
// less: those of every x86-64 processor). The results are the same bits for
// every width. Returns the previous setting.
int vectorwidth(int doubles);

}  // namespace rowkernels
}  // namespace rddsteps

#endif
