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

SEXP fail(Failure failure, SEXP condition) {
  // R's error and interrupt jump past this frame: the condition is on R's
  // protection stack only, which R unwinds itself.
  SEXP cond = PROTECT(condition);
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
