// Start values of the type samplers that lead the chain to the main mode.
//
// The whole-cell start (startvaltype_) fits each type to every unit of both
// cells in which it can occur. Where the types lie apart, the never-taker fit
// left of the threshold then sits on the compliers of cell (0,0) and the
// always-taker fit right of it on those of cell (1,1); the chain started there
// settles in a mode of low likelihood that moves of one unit at a time never
// leave. The start below first classifies the units of the mixed cells, then
// fits each type to its own units. It draws no random numbers.
#ifndef KOLVANTEX_RDD_SAMPLERS_STARTVAL_H
#define KOLVANTEX_RDD_SAMPLERS_STARTVAL_H

#include "kolvantex_config.h"
#include "rdd/samplers/qortyperddreg.h"

namespace rddsteps {

// What the start did: the split of the mixed cells that the sampler's start of
// q follows, and for tests and diagnostics.
struct StartReport {
  bool anchored = false;                    // the mixed cells were split by the anchors
  bool fitted[3] = {false, false, false};   // c, n, a: start fitted to the type's own units
  int passes = 0;                           // reassignment passes of the refinement
  arma::ivec typ00, typ11;                  // 1 complier, 0 the cell's other type
};

// Start coefficients and variances (`betastf`, `s2stf` in type slots) from the
// outcome and design rows per cell and the never-taker and always-taker block
// sizes (block 0 the linear block with the intercept first, block 1 the spline
// in z in knot-value form, its first knot dropped).
//  1. The whole-cell start of startvaltype_ (its failures are this function's).
//  2. Anchors: never-takers on their pure cell (1,0), always-takers on (0,1),
//     each fitted with block 0 and the knot values of block 1 held on a
//     straight line in the knot index, a fit that continues across the
//     threshold into the type's mixed cell; each gives a residual sd.
//  3. A unit of cell (0,0) starts as a never-taker when its residual from the
//     never-taker anchor is within 2.5 anchor sds and smaller than its
//     residual from the whole-cell complier fit, else as a complier; cell
//     (1,1) likewise against the always-taker anchor.
//  4. Each type is fitted by least squares on its units, s2 = e'e / (n - k).
//  5. Refinement: every mixed-cell unit goes to the type with the larger
//     log q_t + log N(y; x_t'b_t, s2_t), q_t the shares of the current
//     counts, and the types are refitted, until no unit moves or 20 passes.
// A fit with fewer than 3 rows per coefficient or a nearly singular
// cross-product is not made: the type takes its whole-cell start. Block sizes that do not describe such a layout,
// or a pure cell too small for its anchor, leave the whole-cell start.
qortyperddreg startvalues(const arma::field<arma::vec>& ysf, const arma::field<arma::mat>& Bcf,
                          const arma::field<arma::mat>& Bnf, const arma::field<arma::mat>& Baf,
                          const arma::ivec& knf, const arma::ivec& kaf,
                          StartReport* report = nullptr);

// The type totals (n_c, n_n, n_a) of the start's split of the mixed cells,
// the pure cells (counts Nf) taken whole; zeros when the start did not split
// them (not anchored).
arma::vec startcounts(const StartReport& report, const arma::field<int>& Nf);

}  // namespace rddsteps

#endif
