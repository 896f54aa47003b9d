#include "kolvantex_config.h"
#include "regression/qorreg.h"

// Armadillo members start empty (0 x 0 matrices and fields, 0 x 1 vectors).
// The scalar slots are set to 0 so that a copy of a freshly built record never
// carries indeterminate values.
qorreg::qorreg()
    : loglik(0.0), priorbeta(0.0), priors2(0.0), dbl22(0.0), pdfbeta(0.0),
      pdfs2(0.0), priortau2(0.0), pdftau2(0.0), dbl27(0.0), dbl28(0.0),
      logmarg(0.0), nse(0.0), dbl31(0.0), dbl32(0.0), priorlamst1(0.0),
      priorlamst2(0.0), dbl35(0.0), pdflamst(0.0), priorlamst(0.0), dbl38(0.0),
      pdfpsi(0.0), nu1(0.0), delta1(0.0), s2mean(0.0), s2sd(0.0), nu0(0.0),
      delta0(0.0), s2(0.0), ordbeta(0.0), ords2(0.0), lammean1(0.0),
      lammean2(0.0), priorpsi(0.0), dbl52(0.0), priors2t(0.0), pdfs2t(0.0) {}

// Member-wise copy in declaration order; every member is replaced, including
// those the source never filled.
qorreg& qorreg::operator=(const qorreg& o) {
  betam = o.betam;
  s2m = o.s2m;
  s2tm = o.s2tm;
  psim = o.psim;
  tau2m = o.tau2m;
  nuvalm = o.nuvalm;
  nupm = o.nupm;
  mat8 = o.mat8;
  lamm = o.lamm;
  mat10 = o.mat10;
  B1inv = o.B1inv;
  B1 = o.B1;
  betavar = o.betavar;
  B0inv = o.B0inv;
  mat15 = o.mat15;
  A0 = o.A0;
  A0inv = o.A0inv;
  Bx = o.Bx;

  loglik = o.loglik;
  priorbeta = o.priorbeta;
  priors2 = o.priors2;
  dbl22 = o.dbl22;
  pdfbeta = o.pdfbeta;
  pdfs2 = o.pdfs2;
  priortau2 = o.priortau2;
  pdftau2 = o.pdftau2;
  dbl27 = o.dbl27;
  dbl28 = o.dbl28;
  logmarg = o.logmarg;
  nse = o.nse;
  dbl31 = o.dbl31;
  dbl32 = o.dbl32;
  priorlamst1 = o.priorlamst1;
  priorlamst2 = o.priorlamst2;
  dbl35 = o.dbl35;
  pdflamst = o.pdflamst;
  priorlamst = o.priorlamst;
  dbl38 = o.dbl38;
  pdfpsi = o.pdfpsi;
  nu1 = o.nu1;
  delta1 = o.delta1;
  s2mean = o.s2mean;
  s2sd = o.s2sd;
  nu0 = o.nu0;
  delta0 = o.delta0;
  s2 = o.s2;
  ordbeta = o.ordbeta;
  ords2 = o.ords2;
  lammean1 = o.lammean1;
  lammean2 = o.lammean2;
  priorpsi = o.priorpsi;
  dbl52 = o.dbl52;
  priors2t = o.priors2t;
  pdfs2t = o.pdfs2t;

  b1 = o.b1;
  beta = o.beta;
  beta0 = o.beta0;
  nu0lam = o.nu0lam;
  delta0lam = o.delta0lam;
  lammean = o.lammean;

  Bp = o.Bp;
  A0p = o.A0p;
  A0invp = o.A0invp;
  Fp = o.Fp;
  Bx1f = o.Bx1f;
  Bx2f = o.Bx2f;
  b0p = o.b0p;
  Kf = o.Kf;
  kf = o.kf;

  Bx1 = o.Bx1;
  Bx2 = o.Bx2;
  Bs = o.Bs;
  return *this;
}

// Members are destroyed in reverse declaration order by the compiler.
qorreg::~qorreg() {}
