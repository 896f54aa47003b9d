#include "kolvantex_config.h"
#include "regression/mvreg.h"

#include "toolkit/matrix_count.h"

// ---------------------------------------------------------------------------
// The result record

qorupdate::qorupdate() {}

qorupdate& qorupdate::operator=(const qorupdate& o) {
  B1inv = o.B1inv;
  b1 = o.b1;
  vec3 = o.vec3;
  return *this;
}

// Members are destroyed in reverse declaration order by the compiler.
qorupdate::~qorupdate() {}

// ---------------------------------------------------------------------------
// Helpers

namespace {

// kron(Sinv, I_k) XtY: the data part of the right-hand side.
arma::vec data_rhs(const arma::vec& XtY, arma::uword K, const arma::mat& Sinv) {
  const arma::mat F = arma::kron(Sinv, arma::eye<arma::mat>(K, K));
  return F * XtY;
}

// The record {B1inv, solve(B1inv, r), empty}. The solve is the matrix
// library's default: LU with a condition estimate, falling back (with its
// warning) to the minimum-norm least-squares solution for a singular system.
qorupdate solved(const arma::mat& B1inv, const arma::vec& r) {
  qorupdate out;
  out.b1 = arma::solve(B1inv, r);
  out.B1inv = B1inv;
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Updates

qorupdate Bregupdate_(arma::vec XtY, arma::mat XtX, int k, arma::mat Sinv,
                      arma::vec c, arma::mat B0inv) {
  const arma::uword K = kvmatrix::count_arg(k, "Bregupdate_()", "k");
  const arma::mat D = arma::kron(Sinv, XtX);
  const arma::mat B1inv = B0inv + D;
  const arma::vec r = c + data_rhs(XtY, K, Sinv);
  return solved(B1inv, r);
}

qorupdate Bregupdate1_(arma::vec XtY, arma::mat XtX, int k, arma::mat Sinv,
                       arma::vec b0, double lam, arma::vec d) {
  const arma::uword K = kvmatrix::count_arg(k, "Bregupdate1_()", "k");
  const arma::vec t = lam * d;
  const arma::mat D = arma::kron(Sinv, XtX);
  // t is added to the diagonal; a t of another length is a size error.
  const arma::mat B1inv = D + arma::diagmat(t);
  const arma::vec tb = t % b0;
  const arma::vec r = tb + data_rhs(XtY, K, Sinv);
  return solved(B1inv, r);
}

qorupdate Bregupdate2_(arma::vec v, double h, arma::mat A, arma::vec b0,
                       double lam, arma::vec d) {
  const arma::vec t = lam * d;
  const arma::mat B1inv = h * A + arma::diagmat(t);
  // h scales the data precision only: the data part of the right-hand side is A v.
  const arma::vec tb = t % b0;
  const arma::vec r = tb + A * v;
  return solved(B1inv, r);
}

qorupdate Bregupdate3_(arma::vec XtY, arma::mat XtX, int k, arma::mat Sinv,
                       arma::vec b0, arma::mat A0inv, arma::mat S0inv) {
  const arma::uword K = kvmatrix::count_arg(k, "Bregupdate3_()", "k");
  const arma::mat P = arma::kron(S0inv, A0inv);
  const arma::mat D = arma::kron(Sinv, XtX);
  const arma::mat B1inv = P + D;
  const arma::vec Pb0 = P * b0;
  const arma::vec r = Pb0 + data_rhs(XtY, K, Sinv);
  return solved(B1inv, r);
}
