// Test harness: every test executable runs inside one embedded R session with
// Rcpp, coda and kolvantex attached, so R's generator and packages are real.
#ifndef KV_RTEST_H
#define KV_RTEST_H

#include "kolvantex_config.h"
#include <gtest/gtest.h>
#include <string>

namespace kvtest {

// Parse and evaluate R code in the global environment; the value of the last
// expression is returned. An R error becomes std::runtime_error with R's message.
Rcpp::RObject reval(const std::string& code);

double rnum(const std::string& code);
int rint(const std::string& code);
std::string rstr(const std::string& code);
arma::mat rmat(const std::string& code);
arma::vec rvec(const std::string& code);

// Start R (called once by the harness main).
void start_r();

}  // namespace kvtest

// Expects `statement` to throw a std::exception whose what() contains `substr`.
#define EXPECT_THROW_MSG(statement, substr)                                        \
  do {                                                                             \
    bool kv_thrown_ = false;                                                       \
    try {                                                                          \
      statement;                                                                   \
    } catch (const std::exception& kv_e_) {                                        \
      kv_thrown_ = true;                                                           \
      EXPECT_NE(std::string(kv_e_.what()).find(substr), std::string::npos)         \
          << "message was: " << kv_e_.what();                                      \
    }                                                                              \
    EXPECT_TRUE(kv_thrown_) << "expected an exception containing: " << (substr);   \
  } while (0)

#endif
