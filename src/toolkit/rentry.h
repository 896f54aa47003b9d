// The outermost frame of the module's R entries (.Call routines).
//
// A failure inside an entry must leave through C++ unwinding, so that every
// value the entry and its callees own is released, and only then be reported
// to R, whose errors and interrupts are jumps that pass over C++ frames.
#ifndef KOLVANTEX_TOOLKIT_RENTRY_H
#define KOLVANTEX_TOOLKIT_RENTRY_H

#include "kolvantex_config.h"

#include <functional>

namespace kvr {

// Runs body and returns its value. When body fails, its frames are gone
// before the failure reaches R:
//   Rcpp's interrupt exception     R's interrupt (Rf_onintr);
//   Rcpp::LongjumpException        the R error or jump it carries, resumed;
//   a standard exception           an R error with its message, raised by
//                                  evaluating stop(condition) in R's global
//                                  environment;
//   anything else                  the R error "c++ exception (unknown reason)".
// Nothing of body's run is returned after a failure (R NULL, should stop
// return at all).
SEXP runentry(const std::function<SEXP()>& body);

}  // namespace kvr

#endif
