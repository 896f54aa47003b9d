#include "kolvantex_config.h"
#include "regression/numderiv.h"

#include <cmath>
#include <cstring>

#include "toolkit/matrix.h"
#include "toolkit/rconvert.h"
#include "toolkit/selection.h"

qorvmo::qorvmo() = default;
qorvmo::qorvmo(const qorvmo& other) = default;
qorvmo& qorvmo::operator=(const qorvmo& other) = default;
qorvmo::~qorvmo() = default;

namespace {

// Second-difference step factor, about eps^(1/4) scaled up.
const double kHessStep = 0.018227016243376828;

// m_i = max(|v_i|, 0.01): steps are relative for large coordinates and
// absolute near zero.
arma::vec step_base(const arma::vec& v) {
  arma::vec m(v.n_elem);
  for (arma::uword i = 0; i < v.n_elem; ++i) {
    const double a = std::fabs(v(i));
    m(i) = a > 0.01 ? a : 0.01;
  }
  return m;
}

// Forward steps 1e-8 m_i, refined to the difference that is actually
// representable at v; t receives the trial values v + h.
arma::vec refined_steps(const arma::vec& v, double factor, arma::vec& t) {
  const arma::vec h = factor * step_base(v);
  t = v + h;
  return t - v;
}

// Raw forward differences f(x with x(pos(i)) = t(i)) - f0, written to g(i)
// (bounds-checked, so a short g fails after the evaluation that overruns it).
template <typename G>
void forward_differences(G& g, qorvmo_objective f, const arma::vec& x, const qorvmo& opt,
                         const arma::uvec* pos, const arma::vec& t, double f0) {
  for (arma::uword i = 0; i < t.n_elem; ++i) {
    arma::vec xi = x;
    xi(pos ? (*pos)(i) : i) = t(i);
    const double fi = f(xi, opt);
    g(i) = fi - f0;
  }
}

// Second differences of a record objective along the steps h at the
// positions pos (or 0..q-1): H(i,j) = (f_ij - f_i - f_j + f0) / (h_i h_j).
void second_differences(arma::mat& H, qorvmo_objective f, const arma::vec& x, const qorvmo& opt,
                        const arma::uvec* pos, const arma::vec& h, double f0) {
  const arma::uword q = h.n_elem;
  const arma::mat hh = h * h.t();
  auto at = [pos](arma::uword i) { return pos ? (*pos)(i) : i; };
  arma::vec fp(q);
  for (arma::uword i = 0; i < q; ++i) {
    arma::vec xi = x;
    xi(at(i)) += h(i);
    fp(i) = f(xi, opt);
  }
  for (arma::uword i = 0; i < q; ++i) {
    for (arma::uword j = 0; j <= i; ++j) {
      // Both cells are checked before the evaluation whose result they take.
      double& hij = H(i, j);
      double& hji = H(j, i);
      arma::vec xij = x;
      xij(at(i)) += h(i);
      xij(at(j)) += h(j);
      const double fij = f(xij, opt);
      hij = (((fij - fp(i)) - fp(j)) + f0) / hh(i, j);
      hji = hij;
    }
  }
}

}  // namespace

void gradp_(arma::rowvec& g, qorvmo_objective f, arma::vec x, qorvmo opt, arma::uvec idx) {
  const double f0 = f(x, opt);
  const arma::vec v = vecxtrct_(x, idx);
  arma::vec t;
  const arma::vec h = refined_steps(v, 1e-8, t);
  forward_differences(g, f, x, opt, &idx, t, f0);
  g = g / h.t();
}

void gradp_(arma::rowvec& g, qorvmo_objective f, arma::vec x, qorvmo opt) {
  const double f0 = f(x, opt);
  arma::vec t;
  const arma::vec h = refined_steps(x, 1e-8, t);
  forward_differences(g, f, x, opt, nullptr, t, f0);
  g = g / h.t();
}

arma::vec gradp_(qorvmo_objective f, arma::vec x, qorvmo opt) {
  const double f0 = f(x, opt);
  arma::vec t;
  const arma::vec h = refined_steps(x, 1e-8, t);
  arma::vec g(x.n_elem, arma::fill::zeros);
  forward_differences(g, f, x, opt, nullptr, t, f0);
  return g / h;
}

void hessp_(arma::mat& H, qorvmo_objective f, arma::vec x, qorvmo opt, arma::uvec idx) {
  const arma::vec v = vecxtrct_(x, idx);
  const double f0 = f(x, opt);
  second_differences(H, f, x, opt, &idx, kHessStep * step_base(v), f0);
}

void hessp_(arma::mat& H, qorvmo_objective f, arma::vec x, qorvmo opt) {
  const double f0 = f(x, opt);
  second_differences(H, f, x, opt, nullptr, kHessStep * step_base(x), f0);
}

arma::rowvec gradpp_(subvector_objective f, arma::vec p, arma::vec x, arma::uvec idx,
                     arma::mat data) {
  x.elem(idx) = p;
  const double f0 = f(p, x, idx, data);
  arma::rowvec g(p.n_elem, arma::fill::zeros);
  for (arma::uword i = 0; i < p.n_elem; ++i) {
    double d = 1e-8 * std::fabs(p(i));
    if (d == 0.0) d = 1e-8;
    const double t = p(i) + d;
    arma::vec pi = p;
    pi(i) = t;
    const double fi = f(pi, x, idx, data);
    g(i) = (fi - f0) / (t - p(i));
  }
  return g;
}

arma::mat hesspp_(subvector_objective f, arma::vec p, arma::vec x, arma::uvec idx,
                  arma::mat data) {
  x.elem(idx) = p;
  const double f0 = f(p, x, idx, data);
  const arma::uword q = p.n_elem;
  arma::mat H(q, q, arma::fill::zeros);
  arma::vec t;
  const arma::vec h = refined_steps(p, kHessStep, t);
  const arma::mat hh = h * h.t();
  arma::vec fp(q);
  for (arma::uword i = 0; i < q; ++i) {
    arma::vec pi = p;
    pi(i) = t(i);
    fp(i) = f(pi, x, idx, data);
  }
  for (arma::uword i = 0; i < q; ++i) {
    for (arma::uword j = 0; j <= i; ++j) {
      arma::vec pij = p;
      if (j == i) {
        pij(i) = t(i) + h(i);  // two steps along coordinate i
      } else {
        pij(i) = t(i);
        pij(j) = t(j);
      }
      const double fij = f(pij, x, idx, data);
      H(i, j) = (((fij - fp(i)) - fp(j)) + f0) / hh(i, j);
      H(j, i) = H(i, j);
    }
  }
  return H;
}

arma::mat jacobp_(contribution_objective f, arma::vec& y, arma::mat& X, arma::vec& theta) {
  const arma::vec f0 = f(y, X, theta);
  const arma::uword n = f0.n_elem;
  const arma::uword k = theta.n_elem;
  arma::mat J(n, k, arma::fill::zeros);
  arma::vec d(k);
  for (arma::uword i = 0; i < k; ++i) {
    const double a = std::fabs(theta(i));
    const double s = theta(i) >= 0.0 ? 1.0 : -1.0;
    d(i) = a >= 0.01 ? s * 1e-8 * a : s * 1e-10;
  }
  const arma::vec t = theta + d;
  d = t - theta;
  const arma::mat T = diagrv_(theta * arma::rowvec(k, arma::fill::ones), t);
  for (arma::uword i = 0; i < k; ++i) {
    arma::vec ti = T.col(i);
    const arma::vec fi = f(y, X, ti);
    for (arma::uword r = 0; r < n; ++r) J(r, i) = (fi(r) - f0(r)) / d(i);
  }
  return J;
}

namespace {

// The first element of the list whose name is exactly `key`; a list without
// names, or without that name, is an index error.
SEXP list_element(const Rcpp::List& opt, const char* key) {
  SEXP names = Rf_getAttrib(opt, R_NamesSymbol);
  if (names != R_NilValue) {
    const R_xlen_t n = Rf_xlength(names);
    for (R_xlen_t i = 0; i < n; ++i)
      if (std::strcmp(CHAR(STRING_ELT(names, i)), key) == 0) return VECTOR_ELT(opt, i);
  }
  throw Rcpp::index_out_of_bounds("index out of bounds");
}

// R's coercion of a length-one numeric (logical, integer, double, ...) value.
Rcpp::RObject single_value(const Rcpp::List& opt, const char* key, int sexptype) {
  SEXP x = list_element(opt, key);
  if (Rf_xlength(x) != 1) throw Rcpp::not_compatible("expecting a single value");
  return kvr::rcoerce(x, sexptype);
}

double list_double(const Rcpp::List& opt, const char* key) {
  return REAL(single_value(opt, key, REALSXP))[0];
}

int list_int(const Rcpp::List& opt, const char* key) {
  return INTEGER(single_value(opt, key, INTSXP))[0];
}

}  // namespace

qorvmo makeqorvmooptfromlist_(Rcpp::List opt) {
  qorvmo r;
  r.sf = list_double(opt, "sf");
  r.trf = list_double(opt, "trf");
  r.it = list_double(opt, "it");
  r.cs = list_double(opt, "cs");
  r.cs2 = list_double(opt, "cs");  // no key of its own
  r.epsln = list_double(opt, "epsln");
  r.sl = list_double(opt, "sl");
  r.ns = list_int(opt, "ns");
  r.mr = list_int(opt, "mr");
  r.co = list_int(opt, "co");
  r.printi = list_int(opt, "printi");
  return r;
}
