/*
 * Two checks stop a sampler run that cannot finish, both by throwing std::invalid_argument with a
 * message that spells out the arithmetic. One adds up the iterations of the main and reduced runs.
 * The other first tests the largest draw matrix against the element limit, then turns all stored
 * numbers into bytes and compares them with physical memory, which comes from the caller or from
 * the system. The checks share no state, so neither depends on the other having run.
 */
#include "kolvantex_config.h"
#include "toolkit/chainsize.h"

#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

#include <cstdio>
#include <limits>
#include <stdexcept>

namespace kvtoolkit {

namespace {

std::string num(std::uint64_t v) { return std::to_string(v); }

}  // namespace

void requireiterations(int n0, int m, int reduced) {
  // Widening to long long comes before the multiplication, since the product can exceed an int.
  // With n0 = 1000, m = 1000000000 and reduced = 2 the total is 3000001000, which is refused.
  const long long total = static_cast<long long>(n0) + (1LL + reduced) * static_cast<long long>(m);
  const long long most = std::numeric_limits<int>::max();
  if (total <= most) return;
  const std::string sum = reduced > 0 ? "n0 + " + std::to_string(1 + reduced) + " m" : "n0 + m";
  std::string parts = "n0 = " + std::to_string(n0) + " burn-in iterations, then m = " +
                      std::to_string(m) + " retained draws";
  if (reduced == 1) parts += " and m in the reduced run of the marginal likelihood";
  if (reduced == 2) parts += " and m in each of the two reduced runs of the marginal likelihood";
  if (reduced > 2)
    parts += " and m in each of the " + std::to_string(reduced) +
             " reduced runs of the marginal likelihood";
  throw std::invalid_argument(sum + ", the number of iterations, is " + std::to_string(total) + " (" +
                              parts + "), more than the " + std::to_string(most) +
                              " a chain can count: give a smaller n0 or m");
}

std::uint64_t physicalmemory() {
#if defined(_SC_PHYS_PAGES) && defined(_SC_PAGE_SIZE)
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long size = sysconf(_SC_PAGE_SIZE);
  // sysconf reports failure as -1, so the signed values are tested before the casts, which would
  // turn it into a huge size.
  if (pages <= 0 || size <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size);
#else
  return 0;
#endif
}

std::string gigabytes(double bytes) {
  char out[64];
  std::snprintf(out, sizeof out, "%.1f GB", bytes / 1e9);
  return out;
}

void requirestorage(int m, std::uint64_t values, std::uint64_t widest, int copies,
                    std::uint64_t physical, std::uint64_t once) {
  // This must precede the cast below, where a negative m would become an enormous draw count.
  if (m <= 0) return;
  const std::uint64_t draws = static_cast<std::uint64_t>(m);
  // Armadillo's element counts are 32-bit words here: a matrix of more
  // elements cannot be allocated at all.
  const std::uint64_t most = std::numeric_limits<arma::uword>::max();
  // Dividing the limit avoids a product that could wrap. With widest = 5000 the quotient is
  // 858993, so m = 1000000 is refused. A zero widest skips the division.
  if (widest > 0 && draws > most / widest)
    throw std::invalid_argument(
        "m = " + std::to_string(m) + " retained draws cannot be stored: a draw matrix of " +
        num(widest) + (widest == 1 ? " row" : " rows") + " by m columns would hold " +
        num(widest * draws) + " numbers, more than the " + num(most) +
        " a matrix can hold: give a smaller m");
  // Doubles keep this product from wrapping. 1000 values, 100000 draws and 3 copies make 2.4e9
  // bytes; `once` is added outside the multiplication by copies.
  const double bytes = (static_cast<double>(values) * static_cast<double>(draws) * copies +
                        static_cast<double>(once)) *
                       static_cast<double>(sizeof(double));
  if (physical == 0) physical = physicalmemory();
  // A size still zero after the query means the memory is unknown, and the run is then let
  // through.
  if (physical == 0 || bytes <= static_cast<double>(physical)) return;
  const std::string more =
      once > 0 ? ", and " + num(once) + " numbers more held once by the sampler" : "";
  throw std::invalid_argument(
      "m = " + std::to_string(m) + " retained draws need " + gigabytes(bytes) + " of memory (" +
      num(values) + " stored numbers per draw, held " + std::to_string(copies) +
      " times over while the result is built" + more + "), more than the " +
      gigabytes(static_cast<double>(physical)) + " of this machine: give a smaller m");
}

}  // namespace kvtoolkit
