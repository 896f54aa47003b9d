// The outermost frame of the module's R entries (.Call routines).
//
// A failure inside an entry must leave through C++ unwinding, so that every
// value the entry and its callees own is released, and only then be reported
// to R, whose errors and interrupts are jumps that pass over C++ frames.
#ifndef KOLVANTEX_TOOLKIT_RENTRY_H
#define KOLVANTEX_TOOLKIT_RENTRY_H

#include "kolvantex_config.h"

#include <exception>
#include <type_traits>

namespace kvr {

// How a body ended.
enum class Failure { None, Interrupt, RJump, Standard, Unknown };

// Reports a failed body to R; does not return to the caller through C++ (R's
// error or interrupt jumps over it). `condition` is the R condition or jump
// token of a RJump, Standard or Unknown failure (R NULL for an interrupt).
SEXP fail(Failure failure, SEXP condition);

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
//
// The body is taken by reference and called in place: no copy of it (nor
// anything else of this frame) lives on the heap, since R's jump passes over
// this frame without running its destructors.
template <class Body>
SEXP runentry(Body& body) {
  static_assert(std::is_same<decltype(body()), SEXP>::value, "an entry's body returns a SEXP");
  Failure failure = Failure::None;
  // R objects are plain SEXPs here, not C++ owners whose release R's jump
  // would skip; nothing allocates between their making and their hand-over
  // to R (the result) or to fail(), which protects the condition at once.
  SEXP result = R_NilValue, condition = R_NilValue;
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
  return fail(failure, condition);
}

// A temporary body (a lambda written at the call).
template <class Body, class = std::enable_if_t<!std::is_lvalue_reference<Body>::value>>
SEXP runentry(Body&& body) {
  return runentry(body);
}

}  // namespace kvr

#endif
