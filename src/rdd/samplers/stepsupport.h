// Small pieces shared by the type-model sampler steps.
#ifndef KOLVANTEX_RDD_SAMPLERS_STEPSUPPORT_H
#define KOLVANTEX_RDD_SAMPLERS_STEPSUPPORT_H

#include "kolvantex_config.h"

namespace rddsteps {

// Type slots of the per-type fields.
struct Slot { arma::uword r, c; };
constexpr Slot kComplier{0, 0};
constexpr Slot kNever{1, 0};
constexpr Slot kAlways{0, 1};
constexpr Slot kTypeSlots[3] = {kComplier, kNever, kAlways};
inline constexpr const char* kTypeNames[3] = {"compliers", "never-takers", "always-takers"};

// 2 x 2 fields with every cell set: Armadillo leaves the cells of a field of
// scalars uninitialised, and the records copy them.
inline arma::field<double> field22(double value) {
  arma::field<double> f(2, 2);
  for (arma::uword i = 0; i < f.n_elem; ++i) f(i) = value;
  return f;
}
inline arma::field<int> field22i(int value) {
  arma::field<int> f(2, 2);
  for (arma::uword i = 0; i < f.n_elem; ++i) f(i) = value;
  return f;
}

}  // namespace rddsteps

#endif
