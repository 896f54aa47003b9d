// The package-wide configuration, checked once at compile time: what
// kolvantex_config.h asks of Armadillo is what every translation unit gets.
#include "kolvantex_config.h"

#include <climits>
#include <type_traits>

static_assert(__cplusplus >= 201703L, "kolvantex is written in C++17");
static_assert(sizeof(int) * CHAR_BIT == 32, "R's integers are 32-bit");
// Element counts and indices are 32-bit on both sides of the R exchange.
static_assert(std::is_same<arma::uword, unsigned int>::value,
              "Armadillo element counts and indices are 32-bit unsigned");
static_assert(std::is_same<arma::sword, int>::value,
              "Armadillo signed indices are R's 32-bit integers");
