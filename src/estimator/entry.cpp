// The module's entry from R, found by its plain symbol name:
//   .Call("kolvantex_kolvantextqvlam0", y, x, z, Wl, Ws, tau, ..., n0, m)
// It holds R's random-number scope for the whole call, converts the arguments
// from the last to the first, runs the estimator and turns every failure into an
// R error (an interrupt into R's interrupt) after the scope has been closed.
#include "kolvantex_config.h"
#include "estimator/estimator.h"
#include "toolkit/rargs.h"
#include "toolkit/rconvert.h"
#include "toolkit/rentry.h"
#include "distributions/random.h"


namespace {

// Each argument is checked as it is converted, so that the first malformed
// argument in the order of conversion is the one reported. A scalar must be
// one number (length first, as the converter tests it); a vector must hold
// numbers, since R's coercion would turn a factor into its codes and a complex
// number into its real part without a word.
int chainlength(SEXP s, const char* name) {
  kvargs::requirescalar(s, name);
  return kvargs::chainlength(s, name);
}
double scalardouble(SEXP s, const char* name) {
  kvargs::requirescalar(s, name);
  return rtodouble_(s);
}
std::string string(SEXP s, const char* name) {
  kvargs::requirestring(s, name);
  return rtostring_(s);
}
arma::vec numbers(SEXP s, const char* name) {
  kvargs::requirenumbers(s, name, "a numeric vector");
  return rtoa_(s);
}
// Knot counts arrive as int vectors: a fraction or NA would be truncated or
// turned into a huge negative count by the integer coercion.
arma::ivec counts(SEXP s, const char* name) {
  kvargs::requirenumbers(s, name, "a numeric vector of knot counts");
  kvargs::requirecounts(s, name, "knots");
  return rtoai_(s);
}
// The treatment received is 0 or 1; the integer coercion would truncate 0.5
// to 0 and R's NA would count as untreated.
arma::ivec treatment(SEXP s, const char* name) {
  kvargs::requirenumbers(s, name, "a numeric vector");
  kvargs::requirebinary(s, name, "0 (not treated) or 1 (treated)");
  return rtoai_(s);
}

}  // namespace

extern "C" SEXP kolvantex_kolvantextqvlam0(
    SEXP y, SEXP x, SEXP z, SEXP Wl, SEXP Ws, SEXP tau, SEXP p, SEXP mz, SEXP mzdel, SEXP mzna,
    SEXP mzw, SEXP b0c, SEXP b0n, SEXP b0a, SEXP lamstmeanc, SEXP lamstsdc, SEXP lamstmeann,
    SEXP lamstsdn, SEXP lamstmeana, SEXP lamstsda, SEXP lamscalec, SEXP lamscalen,
    SEXP lamscalea, SEXP s2meanc, SEXP s2sdc, SEXP s2meann, SEXP s2sdn, SEXP s2meana,
    SEXP s2sda, SEXP alpha, SEXP distribution, SEXP nu, SEXP n0, SEXP m) {
  return kvr::runentry([&]() -> SEXP {
    // The scope is opened first and closed last: the converted values,
    // declared after it, are released before it closes, on every path.
    kvrandom::EntryScope scope;
    Rcpp::RObject result;
    {
      const int m_ = chainlength(m, "m");
      const int n0_ = chainlength(n0, "n0");
      const std::string distribution_ = string(distribution, "distribution");
      const arma::vec alpha_ = numbers(alpha, "alpha");
      const double s2sda_ = scalardouble(s2sda, "s2sda"), s2meana_ = scalardouble(s2meana, "s2meana");
      const double s2sdn_ = scalardouble(s2sdn, "s2sdn"), s2meann_ = scalardouble(s2meann, "s2meann");
      const double s2sdc_ = scalardouble(s2sdc, "s2sdc"), s2meanc_ = scalardouble(s2meanc, "s2meanc");
      const arma::vec lamscalea_ = numbers(lamscalea, "lamscalea");
      const arma::vec lamscalen_ = numbers(lamscalen, "lamscalen");
      const arma::vec lamscalec_ = numbers(lamscalec, "lamscalec");
      const arma::vec lamstsda_ = numbers(lamstsda, "lamstsda");
      const arma::vec lamstmeana_ = numbers(lamstmeana, "lamstmeana");
      const arma::vec lamstsdn_ = numbers(lamstsdn, "lamstsdn");
      const arma::vec lamstmeann_ = numbers(lamstmeann, "lamstmeann");
      const arma::vec lamstsdc_ = numbers(lamstsdc, "lamstsdc");
      const arma::vec lamstmeanc_ = numbers(lamstmeanc, "lamstmeanc");
      const arma::vec b0a_ = numbers(b0a, "b0a"), b0n_ = numbers(b0n, "b0n");
      const arma::vec b0c_ = numbers(b0c, "b0c");
      const arma::ivec mzdel_ = counts(mzdel, "mzdel"), mz_ = counts(mz, "mz");
      const arma::vec p_ = numbers(p, "p");
      const double tau_ = scalardouble(tau, "tau");
      const arma::vec z_ = numbers(z, "z");
      const arma::ivec x_ = treatment(x, "x");
      const arma::vec y_ = numbers(y, "y");
      result = kolvantextqvlam0(y_, x_, z_, Wl, Ws, tau_, p_, mz_, mzdel_, mzna, mzw, b0c_, b0n_,
                                b0a_, lamstmeanc_, lamstsdc_, lamstmeann_, lamstsdn_, lamstmeana_,
                                lamstsda_, lamscalec_, lamscalen_, lamscalea_, s2meanc_, s2sdc_,
                                s2meann_, s2sdn_, s2meana_, s2sda_, alpha_, distribution_, nu,
                                n0_, m_);
    }
    scope.close();
    return result;
  });
}
