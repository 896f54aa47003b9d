// Result record of every step of the type-model samplers and of the samplers
// themselves. Each step fills only its own members; fields are 2 x 2, indexed
// (side, treatment) for per-cell quantities and compliers (0,0), never-takers
// (1,0), always-takers (0,1) for per-type quantities.
#ifndef KOLVANTEX_RDD_SAMPLERS_QORTYPERDDREG_H
#define KOLVANTEX_RDD_SAMPLERS_QORTYPERDDREG_H

#include "kolvantex_config.h"

class qortyperddreg {
public:
  arma::field<arma::ivec> typf;     // latent type indicators, cells (0,0) and (1,1)
  arma::field<int> ncf;             // compliers drawn per mixed cell
  arma::field<int> nof;             // units of the other type per cell
  arma::field<arma::uvec> indcf;
  arma::field<arma::uvec> indof;
  arma::field<arma::vec> ycf;       // outcomes of the compliers
  arma::field<arma::vec> ynf;       // outcomes of the never-takers
  arma::field<arma::vec> sparefv1;
  arma::field<arma::vec> yaf;       // outcomes of the always-takers
  arma::field<arma::mat> Xcf;       // complier design rows of the compliers
  arma::field<arma::mat> sparefm1;
  arma::field<arma::mat> sparefm2;
  arma::field<arma::mat> Xnf;       // never-taker design rows of the never-takers
  arma::field<arma::mat> Xaf;       // always-taker design rows of the always-takers
  arma::field<arma::vec> betastf;   // start coefficients per type
  arma::field<double> s2stf;        // start variances per type
  arma::vec sparev1;
  arma::vec sparev2;
  double spared1;
  arma::field<arma::vec> betaf;     // coefficient draw per type
  arma::field<double> s2f;          // variance draw per type
  arma::field<double> pdfs2f;       // log ordinate of s2* per type
  arma::field<double> pdfbf;        // log ordinate of beta* per type
  arma::field<arma::mat> priorcovf; // block-scaled prior precision per type
  arma::field<arma::vec> lamf;      // lambda per block
  arma::field<arma::vec> lamstf;    // lamst per block (final result: lambda*)
  arma::field<arma::vec> shlamf;    // a1 of each smoothness full conditional
  arma::field<arma::vec> rtlamf;    // d1 of each smoothness full conditional
  arma::field<arma::mat> betam;     // stored draws
  arma::field<arma::mat> s2m;
  arma::field<arma::mat> lamm;
  arma::field<arma::mat> lamstm;
  double loglik;
  double priorbeta;
  double priors2;
  double priorlamst;
  double priorq;
  double spared2;
  double spared3;
  arma::field<double> nu0f;
  arma::field<double> delta0f;
  arma::field<arma::vec> ulamf;
  arma::field<arma::vec> vlamf;
  double pdfbs2q;
  double pdflamst;
  double logmarg;
  double nse;
  arma::vec sparev3;
  arma::vec sparev4;
  arma::vec sparev5;
  arma::vec sparev6;
  arma::vec sparev7;
  arma::vec sparev8;
  arma::vec gsum;
  arma::vec g2sum;
  arma::vec gnsum;
  arma::vec gn2sum;
  arma::vec gasum;
  arma::vec ga2sum;
  arma::mat atem;
  arma::mat qm;
  arma::mat sparem1;
  arma::mat sparem2;
  arma::mat sparem3;
  arma::mat sparem4;

  qortyperddreg();
  qortyperddreg(const qortyperddreg& other);
  qortyperddreg(qortyperddreg&& other) noexcept;
  qortyperddreg& operator=(const qortyperddreg& other);
  qortyperddreg& operator=(qortyperddreg&& other) noexcept;
  ~qortyperddreg();
};

#endif
