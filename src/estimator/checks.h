// The estimator's checks of an estimation's arguments and data, made before
// the data builder runs and before anything is drawn. Every refusal is a
// std::invalid_argument whose message names the argument, or the data
// problem, in the user's terms.
#ifndef KOLVANTEX_ESTIMATOR_CHECKS_H
#define KOLVANTEX_ESTIMATOR_CHECKS_H

#include "kolvantex_config.h"
#include "splines/zdesign.h"

#include <string>
#include <vector>

namespace kvest {

// The converted arguments of one estimation, by reference. W1 (the linear
// covariates Wl) and W2 (the spline covariates Ws) are empty when not given;
// KW, the knot counts of the columns of Ws, is read only with W2.
struct Inputs {
  const arma::vec& y;
  const arma::ivec& x;
  const arma::vec& z;
  bool haswl, hasws;
  const arma::mat& W1;
  const arma::mat& W2;
  double tau;
  const arma::vec& p;
  const arma::ivec& mz;
  const arma::ivec& mzdel;
  const arma::imat& K;
  const arma::imat& KW;
  const arma::vec& b0c;
  const arma::vec& b0n;
  const arma::vec& b0a;
  // Per type: compliers, never-takers, always-takers.
  const arma::vec* lamstmean[3];
  const arma::vec* lamstsd[3];
  const arma::vec* lamscale[3];
  double s2mean[3], s2sd[3];
  const arma::vec& alpha;
  int n0, m;
  // The reading of the running variable as recorded, before records that
  // stand for tau took its side (kvsplines::ladder): the values are read
  // from it; from the cells where none is given.
  const std::vector<kvsplines::valuescale>* read = nullptr;
};

// The units alone (y, x, z, Wl, Ws, tau): their sizes and values, the first
// of checkinputs' checks, made before the values of z are read.
void checkunits(const Inputs& in);

// Sizes, values and the data's fitness for the model, in this order: the
// units (y, x, z, Wl, Ws, tau), the settings of the knots (p, mz, mzdel,
// mzna, mzw), the cells of the sample, the covariate columns, the lengths
// that the design gives the prior vectors, the prior settings and the chain
// lengths. Cheap: nothing is built.
void checkinputs(const Inputs& in);

// The designs as the data builders will make them, before they are made:
// places the knots of the spline pieces and splines in z and refuses, in the
// user's terms, a cell whose units cannot carry its spline (too few units, or
// too few distinct values of z to identify the knot values), and a covariate
// column that repeats, to rounding, the other columns of a type's design (its
// spline in z, intercept, the compliers' split at tau, the other
// covariates). Runs after checkinputs. Returns the sample's knot
// placements, decided once (kvsplines::describesample), for the data
// builders. Where records of z below tau stand for tau (zdesign::attau) and
// `movable`, it returns the placements before any check: the caller moves
// those records to tau and checks the sample again as it then stands, not
// movable.
kvsplines::zdesign checkdesigns(const Inputs& in, bool movable = true);

// The Student-t degrees of freedom: first element of nu, a number in
// [0.1, 1e10]; below, the Student-t likelihood degenerates, above, its
// density loses its precision to rounding (and is the normal's).
// `distribution` is the one asked for (anything but "gaussian"), which a
// refused nu that is not a number at all is explained by.
double studentnu(SEXP nu, const std::string& distribution);

}  // namespace kvest

#endif
