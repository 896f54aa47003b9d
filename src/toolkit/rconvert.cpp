#include "kolvantex_config.h"

#include "toolkit/rconvert.h"
#include "toolkit/matrix.h"
#include "toolkit/rstats.h"

#include <cmath>
#include <stdexcept>

namespace kvr {

Rcpp::RObject rcoerce(SEXP x, int sexptype) {
  if (TYPEOF(x) == sexptype) return Rcpp::RObject(x);
  switch (TYPEOF(x)) {
    case LGLSXP:
    case INTSXP:
    case REALSXP:
    case CPLXSXP:
    case RAWSXP:
      // R's coercion keeps the attributes (`dim` among them) and may warn; a
      // warning turned into an error unwinds through Rcpp, not over our frames.
      return Rcpp::RObject(
          Rcpp::unwindProtect([x, sexptype]() { return Rf_coerceVector(x, sexptype); }));
    default:
      throw Rcpp::not_compatible("not compatible with requested type");
  }
}

Rcpp::List rtolist(SEXP x) {
  if (TYPEOF(x) == VECSXP) return Rcpp::List(x);
  // A symbol or a call is quoted so that as.list sees it, not its value.
  Rcpp::Shield<SEXP> arg(TYPEOF(x) == SYMSXP || TYPEOF(x) == LANGSXP
                             ? Rf_lang2(Rf_install("quote"), x)
                             : x);
  Rcpp::Shield<SEXP> call(Rf_lang2(Rf_install("as.list"), arg));
  Rcpp::RObject res;
  try {
    res = rprotectedeval(call, R_GlobalEnv);
  } catch (const Rcpp::eval_error&) {
    throw Rcpp::not_compatible("could not convert using R function : as.list");
  }
  if (TYPEOF(res) != VECSXP)
    throw Rcpp::not_compatible("could not convert using R function : as.list");
  return Rcpp::List(res);
}

Rcpp::CharacterVector rtocharacter(SEXP x) {
  switch (TYPEOF(x)) {
    case STRSXP:
      return Rcpp::CharacterVector(x);
    case CHARSXP:
      return Rcpp::CharacterVector(Rcpp::Shield<SEXP>(Rf_ScalarString(x)));
    case SYMSXP:
      return Rcpp::CharacterVector(Rcpp::Shield<SEXP>(Rf_ScalarString(PRINTNAME(x))));
    case LGLSXP:
    case INTSXP:
    case REALSXP:
    case CPLXSXP:
    case RAWSXP: {
      Rcpp::Shield<SEXP> call(Rf_lang2(Rf_install("as.character"), x));
      return Rcpp::CharacterVector(rprotectedeval(call, R_GlobalEnv));
    }
    default:
      throw Rcpp::not_compatible("not compatible with STRSXP");
  }
}

}  // namespace kvr

// ---- helpers --------------------------------------------------------------------

// R's deep copy of x, for the clone variants.
static Rcpp::RObject duplicated(SEXP x) { return Rcpp::RObject(Rf_duplicate(x)); }

static Rcpp::RObject asdouble(SEXP x) { return kvr::rcoerce(x, REALSXP); }
static Rcpp::RObject asinteger(SEXP x) { return kvr::rcoerce(x, INTSXP); }

static const double* realdata(SEXP x) { return Rcpp::internal::r_vector_start<REALSXP>(x); }
static const int* intdata(SEXP x) { return Rcpp::internal::r_vector_start<INTSXP>(x); }

// ---- scalars ----------------------------------------------------------------------

std::string rtostring_(SEXP x) {
  if (TYPEOF(x) == CHARSXP) return CHAR(x);
  if (TYPEOF(x) != STRSXP) throw Rcpp::not_compatible("expecting a string");
  if (XLENGTH(x) != 1) throw Rcpp::not_compatible("expecting a single value");
  return CHAR(STRING_ELT(x, 0));  // R's NA string reads "NA"
}

double rtodouble_(SEXP x) {
  Rcpp::RObject v = asdouble(x);
  // A value of length 0 has no first element to read.
  if (XLENGTH(v) == 0) throw Rcpp::not_compatible("expecting a single value");
  return realdata(v)[0];
}

// Truncation toward zero; NaN and values whose truncation leaves the int range
// have no int and become R's integer NA.
static int truncatetoint(double d) {
  if (std::isnan(d) || d >= 2147483648.0 || d <= -2147483649.0) return NA_INTEGER;
  return static_cast<int>(d);
}

int rtoint_(SEXP x) { return truncatetoint(rtodouble_(x)); }

int rtointclone_(SEXP x) { return rtoint_(duplicated(x)); }

// ---- vectors ------------------------------------------------------------------------

// Elements in storage order, after coercion to the element type's R type.
template <typename V>
static V realvector(SEXP x) {
  Rcpp::RObject v = asdouble(x);
  return V(realdata(v), XLENGTH(v));
}

arma::vec rtoa_(SEXP x) { return realvector<arma::vec>(x); }

arma::vec rtoaclone_(SEXP x) { return rtoa_(duplicated(x)); }

arma::rowvec rtorowa_(SEXP x) { return realvector<arma::rowvec>(x); }

arma::rowvec rtorowaclone_(SEXP x) { return rtorowa_(duplicated(x)); }

arma::ivec rtoai_(SEXP x) {
  Rcpp::RObject v = asinteger(x);
  return arma::ivec(intdata(v), XLENGTH(v));
}

arma::ivec rtoaiclone_(SEXP x) { return rtoai_(duplicated(x)); }

arma::uvec rtoauclone_(SEXP x) {
  arma::ivec a = rtoaiclone_(x);
  arma::uvec out(a.n_elem);
  for (arma::uword i = 0; i < a.n_elem; ++i) out(i) = a(i) < 0 ? 0u : static_cast<arma::uword>(a(i));
  return out;
}

// ---- matrices -------------------------------------------------------------------------

// Rows and columns from `dim`, filled column by column from R's storage.
template <typename M, typename E>
static M rmatrix(SEXP x, Rcpp::RObject (*coerce)(SEXP), const E* (*data)(SEXP)) {
  Rcpp::RObject v = coerce(x);
  if (!Rf_isMatrix(v)) throw kvr::not_a_matrix_error();
  const int* dim = INTEGER(Rf_getAttrib(v, R_DimSymbol));
  return M(data(v), dim[0], dim[1]);
}

arma::mat rtoA_(SEXP x) { return rmatrix<arma::mat>(x, asdouble, realdata); }

arma::mat rtoAclone_(SEXP x) { return rtoA_(duplicated(x)); }

arma::imat rtoAi_(SEXP x) { return rmatrix<arma::imat>(x, asinteger, intdata); }

arma::imat rtoAiclone_(SEXP x) { return rtoAi_(duplicated(x)); }

// ---- R lists ----------------------------------------------------------------------------

// n x 1 field, cell i from list element i.
template <typename T>
static arma::field<T> columnfield(SEXP x, T (*convert)(SEXP)) {
  Rcpp::List l = kvr::rtolist(x);
  const arma::uword n = l.size();
  arma::field<T> out(n, 1);
  for (arma::uword i = 0; i < n; ++i) out(i, 0) = convert(l[i]);
  return out;
}

arma::field<arma::mat> makematfieldfromlist_(SEXP x) { return columnfield(x, rtoAclone_); }

arma::field<arma::mat> fieldfrommatlist_(SEXP x) { return columnfield(x, rtoAclone_); }

arma::field<arma::vec> fieldfromvectorlist_(SEXP x) { return columnfield(x, rtoaclone_); }

// k x k field with k = n/2, cell (r, c) from element r + k c. The k^2 cells fit
// in the n elements only for n <= 5; a longer list would be read past its end.
template <typename T>
static arma::field<T> squarefield(SEXP x, T (*convert)(SEXP), const char* fname) {
  Rcpp::List l = kvr::rtolist(x);
  const arma::uword n = l.size();
  const arma::uword k = n / 2;
  if (k * k > n)
    throw std::invalid_argument(std::string(fname) + "(): a list of " + std::to_string(n) +
                                " elements cannot fill a " + std::to_string(k) + " x " +
                                std::to_string(k) + " field (" + std::to_string(k * k) +
                                " cells); at most 5 elements are supported");
  arma::field<T> out(k, k);
  for (arma::uword c = 0; c < k; ++c)
    for (arma::uword r = 0; r < k; ++r) out(r, c) = convert(l[r + k * c]);
  return out;
}

arma::field<arma::mat> field2by2frommatlist_(SEXP x) {
  return squarefield(x, rtoAclone_, "field2by2frommatlist_");
}

arma::field<arma::vec> field2by2fromvectorlist_(SEXP x) {
  return squarefield(x, rtoaclone_, "field2by2fromvectorlist_");
}

arma::field<double> field2by2fromdoublelist_(SEXP x) {
  return squarefield(x, rtodouble_, "field2by2fromdoublelist_");
}

arma::mat blockdiagfromlist_(SEXP x) {
  Rcpp::List l = kvr::rtolist(x);
  arma::mat M;
  for (R_xlen_t i = 0; i < l.size(); ++i) {
    arma::mat A = rtoAclone_(l[i]);
    M = i == 0 ? A : blockdiag_(M, A);
  }
  return M;
}

arma::vec rbindfromvectorlist_(SEXP x) {
  Rcpp::List l = kvr::rtolist(x);
  arma::vec v;
  for (R_xlen_t i = 0; i < l.size(); ++i) {
    arma::vec a = rtoaclone_(l[i]);
    v = i == 0 ? a : arma::vec(arma::join_cols(v, a));
  }
  return v;
}
