// The module's entry from R, found by its plain symbol name:
//   .Call("kolvantex_kolvantextqvlam0", y, x, z, Wl, Ws, tau, ..., n0, m)
// It holds R's random-number scope for the whole call, converts the arguments
// from the last to the first, runs the estimator and turns every failure into an
// R error (an interrupt into R's interrupt) after the scope has been closed.
#include "kolvantex_config.h"
#include "estimator/estimator.h"
#include "toolkit/rconvert.h"
#include "distributions/random.h"


namespace {

// Scalars must have exactly one element; the value is then coerced as R does.
void requireone(SEXP s) {
  if (Rf_xlength(s) != 1) throw Rcpp::not_compatible("expecting a single value");
}
int scalarint(SEXP s) {
  requireone(s);
  return rtoint_(s);
}
double scalardouble(SEXP s) {
  requireone(s);
  return rtodouble_(s);
}

// Raises `condition` with R's stop in the global environment; does not return.
SEXP raise(SEXP condition) {
  SEXP call = PROTECT(Rf_lang2(Rf_install("stop"), condition));
  Rf_eval(call, R_GlobalEnv);
  UNPROTECT(1);
  return R_NilValue;
}

}  // namespace

extern "C" SEXP kolvantex_kolvantextqvlam0(
    SEXP y, SEXP x, SEXP z, SEXP Wl, SEXP Ws, SEXP tau, SEXP p, SEXP mz, SEXP mzdel, SEXP mzna,
    SEXP mzw, SEXP b0c, SEXP b0n, SEXP b0a, SEXP lamstmeanc, SEXP lamstsdc, SEXP lamstmeann,
    SEXP lamstsdn, SEXP lamstmeana, SEXP lamstsda, SEXP lamscalec, SEXP lamscalen,
    SEXP lamscalea, SEXP s2meanc, SEXP s2sdc, SEXP s2meann, SEXP s2sdn, SEXP s2meana,
    SEXP s2sda, SEXP alpha, SEXP distribution, SEXP nu, SEXP n0, SEXP m) {
  Rcpp::RObject result;
  // What to raise once the scope is closed; the converted values are released
  // when the try block is left.
  enum class Failure { None, Interrupt, RJump, Standard, Unknown } failure = Failure::None;
  Rcpp::RObject condition;
  {
    kvrandom::EntryScope scope;
    try {
      const int m_ = scalarint(m);
      const int n0_ = scalarint(n0);
      const std::string distribution_ = rtostring_(distribution);
      const arma::vec alpha_ = rtoa_(alpha);
      const double s2sda_ = scalardouble(s2sda), s2meana_ = scalardouble(s2meana);
      const double s2sdn_ = scalardouble(s2sdn), s2meann_ = scalardouble(s2meann);
      const double s2sdc_ = scalardouble(s2sdc), s2meanc_ = scalardouble(s2meanc);
      const arma::vec lamscalea_ = rtoa_(lamscalea), lamscalen_ = rtoa_(lamscalen);
      const arma::vec lamscalec_ = rtoa_(lamscalec);
      const arma::vec lamstsda_ = rtoa_(lamstsda), lamstmeana_ = rtoa_(lamstmeana);
      const arma::vec lamstsdn_ = rtoa_(lamstsdn), lamstmeann_ = rtoa_(lamstmeann);
      const arma::vec lamstsdc_ = rtoa_(lamstsdc), lamstmeanc_ = rtoa_(lamstmeanc);
      const arma::vec b0a_ = rtoa_(b0a), b0n_ = rtoa_(b0n), b0c_ = rtoa_(b0c);
      const arma::ivec mzdel_ = rtoai_(mzdel), mz_ = rtoai_(mz);
      const arma::vec p_ = rtoa_(p);
      const double tau_ = scalardouble(tau);
      const arma::vec z_ = rtoa_(z);
      const arma::ivec x_ = rtoai_(x);
      const arma::vec y_ = rtoa_(y);
      result = kolvantextqvlam0(y_, x_, z_, Wl, Ws, tau_, p_, mz_, mzdel_, mzna, mzw, b0c_, b0n_,
                                b0a_, lamstmeanc_, lamstsdc_, lamstmeann_, lamstsdn_, lamstmeana_,
                                lamstsda_, lamscalec_, lamscalen_, lamscalea_, s2meanc_, s2sdc_,
                                s2meann_, s2sdn_, s2meana_, s2sda_, alpha_, distribution_, nu,
                                n0_, m_);
    } catch (Rcpp::internal::InterruptedException&) {
      failure = Failure::Interrupt;
    } catch (Rcpp::LongjumpException& e) {
      // An R error met while R code ran under Rcpp's unwind protection: R's own
      // condition is resumed once the scope is closed.
      failure = Failure::RJump;
      condition = e.token;
    } catch (std::exception& e) {
      failure = Failure::Standard;
      condition = ::exception_to_r_condition(e);
    } catch (...) {
      failure = Failure::Unknown;
      condition = ::string_to_try_error("c++ exception (unknown reason)");
    }
    scope.close();
  }
  if (failure == Failure::None) return result;
  // R's error and interrupt jump past this frame: nothing owned by C++ may be
  // left behind, so the condition is moved to R's protection stack first.
  SEXP cond = PROTECT(condition);
  condition = R_NilValue;
  if (failure == Failure::Interrupt) {
    UNPROTECT(1);
    Rf_onintr();
    return R_NilValue;
  }
  if (failure == Failure::RJump) {
    UNPROTECT(1);
    Rcpp::internal::resumeJump(cond);
    return R_NilValue;
  }
  SEXP out = raise(cond);
  UNPROTECT(1);
  return out;
}
