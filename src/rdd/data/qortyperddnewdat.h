// The prepared data record of the type model. Cells are indexed
// (side, treatment): side 0 when z < tau, 1 when z >= tau (a unit at the
// threshold is above, a unit whose z is not a number below); treatment 0 when
// x <= 0, 1 when x > 0. Cells are listed in the order (0,0), (1,0), (0,1),
// (1,1), the field's own element order; units keep their input order within
// a cell. Compliers occupy cells (0,0) and (1,1), never-takers (0,0) and
// (1,0), always-takers (0,1) and (1,1).
#ifndef KOLVANTEX_RDD_DATA_QORTYPERDDNEWDAT_H
#define KOLVANTEX_RDD_DATA_QORTYPERDDNEWDAT_H

#include "kolvantex_config.h"

struct qortyperddnewdat {
  // Complier blocks: (0) left spline piece, (1) right piece, then covariates.
  arma::ivec kcf;                    // coefficients per complier block
  arma::ivec kwf;                    // coefficients per block of the complier covariate design
  arma::field<arma::vec> Kcf;        // knots per complier block
  arma::field<arma::mat> Bzp;        // design per complier block
  arma::field<arma::mat> A0cp;       // prior covariance per complier block
  arma::field<arma::mat> A0invcp;    // prior precision per complier block
  arma::field<arma::vec> b0cp;       // prior mean per complier block
  arma::field<arma::mat> Fcp;        // factor per complier block for the smoothness draw
  arma::vec del;                     // distances of the quantile points from tau (left, right)

  // The sample regrouped cell by cell.
  arma::vec ysrt;
  arma::ivec xsrt;
  arma::vec zsrt;
  arma::mat Wlsrt;                   // linear covariate rows
  arma::mat Wssrt;                   // spline covariate rows

  // Complier design and prior (rows: cell (0,0), then cell (1,1)).
  arma::mat Bz;                      // spline pieces, block-diagonal
  arma::mat Bw;                      // covariate design
  arma::mat Bzw;                     // [Bz, Bw]
  arma::vec beta0rc;
  arma::mat A0c;
  arma::mat A0invc;

  // Per-cell data (2 x 2 fields unless stated).
  arma::field<arma::uvec> indd;      // 2 x 1: positions of untreated, treated units
  arma::field<arma::uvec> indzx;     // positions of each cell's units in the input
  arma::field<arma::vec> ysf;
  arma::field<arma::ivec> xsf;
  arma::field<arma::vec> zsf;
  arma::field<arma::vec> zgf;        // evaluation grids of the complier pieces
  arma::field<arma::mat> Wlf;
  arma::field<arma::mat> Wsf;
  arma::field<int> Nf;               // cell counts
  arma::field<arma::mat> Bzf;        // rows of Bz per complier cell
  arma::field<arma::mat> Bwf;
  arma::field<arma::mat> Bzwf;
  arma::field<arma::mat> Bnf;        // never-taker design rows per cell
  arma::field<arma::mat> Baf;        // always-taker design rows per cell

  // Never-taker design (rows: cell (0,0), then (1,0)) and prior.
  arma::mat Bn;
  arma::vec beta0rn;
  arma::mat A0n;
  arma::mat A0invn;
  arma::field<arma::mat> Bnp;
  arma::field<arma::vec> b0np;
  arma::field<arma::mat> A0np;
  arma::field<arma::mat> A0invnp;
  arma::ivec knf;
  arma::field<arma::vec> Knf;
  arma::field<arma::mat> Fnp;

  // Always-taker design (rows: cell (0,1), then (1,1)) and prior.
  arma::mat Ba;
  arma::vec beta0ra;
  arma::mat A0a;
  arma::mat A0inva;
  arma::field<arma::mat> Bap;
  arma::field<arma::vec> b0ap;
  arma::field<arma::mat> A0ap;
  arma::field<arma::mat> A0invap;
  arma::ivec kaf;
  arma::field<arma::vec> Kaf;
  arma::field<arma::mat> Fap;

  // Member-wise, in declaration order; defined out of line so that they are
  // exported with the library.
  qortyperddnewdat();
  qortyperddnewdat(const qortyperddnewdat& other);
  qortyperddnewdat& operator=(const qortyperddnewdat& other);
  // Moves hand a built record over without copying its fields.
  qortyperddnewdat(qortyperddnewdat&& other);
  qortyperddnewdat& operator=(qortyperddnewdat&& other);
  ~qortyperddnewdat();
};

#endif
