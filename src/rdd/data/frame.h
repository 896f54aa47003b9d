// Internal steps shared by the data builders of the type model: the fresh
// record, the two complier pieces, the complier covariate design, and the
// never-taker and always-taker designs. Not part of the exported library.
#ifndef KOLVANTEX_RDD_DATA_FRAME_H
#define KOLVANTEX_RDD_DATA_FRAME_H

#include <functional>

#include "kolvantex_config.h"
#include "rdd/data/qortyperddnewdat.h"
#include "regression/qorreg.h"
#include "splines/zdesign.h"

namespace kvrdd {

// A fresh record holding the sorter's members (all but indd) and the
// containers of a builder with Q complier blocks, nknots of them with knots.
qortyperddnewdat startrecord(const qortyperddnewdat& S, arma::uword Q, arma::uword nknots);

// The sample's knot placements: those given (the estimator's, which its
// checks made from the same units) or, where none are, those of the sorted
// sample S (kvsplines::describesample), made into own: the complier pieces
// with grid counts mz and mztau and near-segment probabilities p and, with
// flag, the never- and always-takers' splines in z with the counts K under
// the g-prior form (gprior) or the Ornstein-Uhlenbeck form.
const kvsplines::zdesign& placements(const kvsplines::zdesign* given, kvsplines::zdesign& own,
                                     const qortyperddnewdat& S, double tau, const arma::ivec& mz,
                                     const arma::ivec& mztau, const arma::imat& K,
                                     const arma::vec& p, int flag, bool gprior);

// Complier blocks 0 and 1: the one-sided pieces on cells (0,0) and (1,1)
// (prior means mu(0..1) and mu(2..3), knots those of the description d), their
// block-diagonal design split by cell, and the spline part of the complier
// prior. gprior = false keeps the pieces' Ornstein-Uhlenbeck covariance,
// precision and factor; gprior = true replaces them by the unit-information
// pair (Z'Z / n_cell, its inverse) and the upper Cholesky factor of
// Z'Z / n_cell, keeping the pieces' means. Either way F'F is the block's
// prior precision, which the smoothness draw relies on.
void complierpieces(qortyperddnewdat& R, const qortyperddnewdat& S, const kvsplines::zdesign& d,
                    const arma::vec& mu, bool gprior);

// Rows of a complier matrix split into cells (0,0) and (1,1).
arma::field<arma::mat> compliercells(const arma::mat& M, int n00, int n11);

// Puts a block into complier slot j.
void setblock(qortyperddnewdat& R, arma::uword j, const arma::mat& B, const arma::vec& b,
              const arma::mat& C, const arma::mat& P, const arma::mat& F);

// Joins the complier covariate design G to the spline design: its blocks
// become complier blocks 2, 3, ..., its knot cells Kcf cells 2, 3, ...
void compliercovariates(qortyperddnewdat& R, const qorreg& G);

// A type function of linear columns only: precision X0'X0 (undivided) and
// the whole of mean as its prior mean.
qorreg linearonly(const arma::mat& X0, const arma::vec& mean);

// The two cells of a type: never-takers (0,0) and (1,0), always-takers
// (0,1) and (1,1), as linear field positions.
struct typecells {
  bool never;
  arma::uword a, b;
  // The type's spline in z among a sample's placements (zdesign.h).
  std::size_t spline() const { return never ? kvsplines::kNeverTakers : kvsplines::kAlwaysTakers; }
  // The type's rows of a per-cell field, its first cell on top.
  arma::mat stacked(const arma::field<arma::mat>& f) const;
  arma::vec stacked(const arma::field<arma::vec>& f) const;
};

// Builds the never-taker design, then the always-taker design, with make,
// and stores each with its rows split by cell.
void typedesigns(qortyperddnewdat& R, const std::function<qorreg(const typecells&)>& make);

}  // namespace kvrdd

#endif
