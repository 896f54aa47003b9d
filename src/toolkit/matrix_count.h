// Internal to the matrix toolkit: conversion of int count arguments to sizes.
#ifndef KOLVANTEX_TOOLKIT_MATRIX_COUNT_H
#define KOLVANTEX_TOOLKIT_MATRIX_COUNT_H

#include "kolvantex_config.h"
#include <stdexcept>
#include <string>

namespace kvmatrix {

// A negative count would wrap to a huge unsigned size; refuse it before any
// allocation is attempted.
inline arma::uword count_arg(int n, const char* fn, const char* arg) {
  if (n < 0) {
    throw std::logic_error(std::string(fn) + ": " + arg +
                           " must not be negative (got " + std::to_string(n) +
                           ")");
  }
  return static_cast<arma::uword>(n);
}

}  // namespace kvmatrix

#endif
