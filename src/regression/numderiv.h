// Forward-difference gradients, Hessians and Jacobians of objective functions
// supplied as function pointers, and the options record that the first
// calling convention hands to every evaluation.
//
// Calling conventions:
//   record objective        double f(arma::vec x, qorvmo opt)          gradp_, hessp_
//   sub-vector objective    double f(arma::vec p, arma::vec x,
//                                    arma::uvec idx, arma::mat data)    gradpp_, hesspp_
//   contribution objective  arma::vec f(arma::vec& y, arma::mat& X,
//                                       arma::vec& theta)               jacobp_
// Every evaluation of a record or sub-vector objective receives fresh copies
// of its arguments, so nothing an objective does to them reaches the next one.
#ifndef KOLVANTEX_REGRESSION_NUMDERIV_H
#define KOLVANTEX_REGRESSION_NUMDERIV_H

#include "kolvantex_config.h"

// Options and data slots for objective functions. The derivative routines
// only copy it into each evaluation; its contents are for the objective.
class qorvmo {
 public:
  arma::vec vec1, vec2, vec3, vec4, vec5;
  arma::mat mat6, mat7, mat8, mat9, mat10;
  double sf = 0.0;
  double trf = 0.0;
  double it = 0.0;
  double cs = 0.0;
  double cs2 = 0.0;
  double epsln = 0.0;
  double sl = 0.0;
  double dbl18 = 0.0;
  double dbl19 = 0.0;
  double dbl20 = 0.0;
  int ns = 0;
  int mr = 0;
  int co = 0;
  int printi = 0;
  arma::vec vec25;
  arma::rowvec row26;
  arma::mat mat27, mat28;
  arma::vec vec29, vec30, vec31;
  double dbl32 = 0.0;
  arma::mat mat33;
  double dbl34 = 0.0;

  // Member-wise, in declaration order; defined out of line so that they are
  // exported with the library.
  qorvmo();
  qorvmo(const qorvmo& other);
  qorvmo& operator=(const qorvmo& other);
  ~qorvmo();
};

typedef double (*qorvmo_objective)(arma::vec, qorvmo);
typedef double (*subvector_objective)(arma::vec, arma::vec, arma::uvec, arma::mat);
typedef arma::vec (*contribution_objective)(arma::vec&, arma::mat&, arma::vec&);

// Gradients of a record objective. The row forms write a caller-sized 1 x q
// row g; the subset form differentiates with respect to x(idx(0)), x(idx(1)), ...
void gradp_(arma::rowvec& g, qorvmo_objective f, arma::vec x, qorvmo opt, arma::uvec idx);
void gradp_(arma::rowvec& g, qorvmo_objective f, arma::vec x, qorvmo opt);
arma::vec gradp_(qorvmo_objective f, arma::vec x, qorvmo opt);

// Hessians of a record objective, written into the leading q x q block of H.
void hessp_(arma::mat& H, qorvmo_objective f, arma::vec x, qorvmo opt, arma::uvec idx);
void hessp_(arma::mat& H, qorvmo_objective f, arma::vec x, qorvmo opt);

// Gradient and Hessian of a sub-vector objective with respect to p, the
// entries idx of x.
arma::rowvec gradpp_(subvector_objective f, arma::vec p, arma::vec x, arma::uvec idx,
                     arma::mat data);
arma::mat hesspp_(subvector_objective f, arma::vec p, arma::vec x, arma::uvec idx,
                  arma::mat data);

// n x k Jacobian of the n per-observation contributions with respect to theta.
arma::mat jacobp_(contribution_objective f, arma::vec& y, arma::mat& X, arma::vec& theta);

// Reads "sf", "trf", "it", "cs" (into cs and cs2), "epsln", "sl", "ns", "mr",
// "co" and "printi" from a named R list.
qorvmo makeqorvmooptfromlist_(Rcpp::List opt);

#endif
