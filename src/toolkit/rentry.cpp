#include "kolvantex_config.h"

#include "toolkit/rentry.h"

namespace kvr {

namespace {

// Raises `condition` with R's stop in the global environment; does not return.
SEXP raise(SEXP condition) {
  SEXP call = PROTECT(Rf_lang2(Rf_install("stop"), condition));
  Rf_eval(call, R_GlobalEnv);
  UNPROTECT(1);
  return R_NilValue;
}

}  // namespace

SEXP runentry(const std::function<SEXP()>& body) {
  Rcpp::RObject result;
  enum class Failure { None, Interrupt, RJump, Standard, Unknown } failure = Failure::None;
  Rcpp::RObject condition;
  try {
    result = body();
  } catch (Rcpp::internal::InterruptedException&) {
    failure = Failure::Interrupt;
  } catch (Rcpp::LongjumpException& e) {
    // An R error (or interrupt) met while R code ran under Rcpp's unwind
    // protection: R's own jump is resumed once the C++ frames are gone.
    failure = Failure::RJump;
    condition = e.token;
  } catch (std::exception& e) {
    failure = Failure::Standard;
    condition = ::exception_to_r_condition(e);
  } catch (...) {
    failure = Failure::Unknown;
    condition = ::string_to_try_error("c++ exception (unknown reason)");
  }
  if (failure == Failure::None) return result;
  // R's error and interrupt jump past this frame: nothing owned by C++ may
  // hold an R object then, so the condition moves to R's protection stack.
  SEXP cond = PROTECT(condition);
  condition = R_NilValue;
  result = R_NilValue;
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

}  // namespace kvr
