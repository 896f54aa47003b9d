#include "rtest.h"
#include "toolkit/chainsize.h"
#include "toolkit/rentry.h"

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

// Every operator new of this executable (the package's shared object
// included) is counted while `counting` is set.
namespace {
bool counting = false;
long news = 0;
}  // namespace

void* operator new(std::size_t n) {
  if (counting) ++news;
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

TEST(ChainSize, IterationsThatTheCountersCannotHoldAreRefused) {
  struct Case {
    int n0, m, reduced;
    const char* message;  // nullptr: accepted
  };
  const std::vector<Case> cases = {
      {2147483627, 20, 0, nullptr},
      {2147483628, 20, 0, "n0 + m, the number of iterations, is 2147483648 (n0 = 2147483628 burn-in "
                          "iterations, then m = 20 retained draws), more than the 2147483647 a "
                          "chain can count: give a smaller n0 or m"},
      {2147483587, 20, 2, nullptr},
      {2147483588, 20, 2, "n0 + 3 m, the number of iterations, is 2147483648 (n0 = 2147483588 "
                          "burn-in iterations, then m = 20 retained draws and m in each of the two "
                          "reduced runs of the marginal likelihood)"},
      {0, 1073741824, 1, "n0 + 2 m, the number of iterations, is 2147483648 (n0 = 0 burn-in "
                         "iterations, then m = 1073741824 retained draws and m in the reduced run"},
      {2147483647, 2147483647, 2, "is 8589934588"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.n0) + " " + std::to_string(c.m) + " " + std::to_string(c.reduced));
    if (c.message == nullptr) {
      EXPECT_NO_THROW(kvtoolkit::requireiterations(c.n0, c.m, c.reduced));
    } else {
      EXPECT_THROW_MSG(kvtoolkit::requireiterations(c.n0, c.m, c.reduced), c.message);
    }
  }
}

TEST(ChainSize, StorageBeyondAMatrixOrTheMemoryIsRefused) {
  struct Case {
    int m;
    std::uint64_t values, widest;
    int copies;
    std::uint64_t physical;
    const char* message;  // nullptr: accepted
    std::uint64_t once = 0;
  };
  const std::vector<Case> cases = {
      // 8 bytes x 10 values x 1000 draws x 3 copies = 240000 bytes.
      {1000, 10, 4, 3, 240000, nullptr},
      {1000, 10, 4, 3, 239999, "m = 1000 retained draws need 0.0 GB of memory (10 stored numbers "
                               "per draw, held 3 times over while the result is built), more"},
      // and 8 bytes x 125 numbers held once: 241000 bytes.
      {1000, 10, 4, 3, 241000, nullptr, 125},
      {1000, 10, 4, 3, 240999, "m = 1000 retained draws need 0.0 GB of memory (10 stored numbers "
                               "per draw, held 3 times over while the result is built, and 125 "
                               "numbers more held once by the sampler), more than the 0.0 GB",
       125},
      // Draws of 1049 numbers at m = 500 (12.6 MB over three copies) beside
      // the kept type splits of types of 298, 200 and 200 coefficients: per
      // split 298 x 301 / 2 + 2 x 200 x 203 / 2 = 85449 cross-products and
      // the 6 residual sums of squares and type totals, 85455 numbers
      // (rddsteps::splitnumbers), 500 x 85455 = 42727500 of them (341.8
      // MB): 8 x (3 x 1049 x 500 + 42727500) = 354408000 bytes.
      {500, 1049, 298, 3, 354408000, nullptr, 42727500},
      {500, 1049, 298, 3, 354407999, "need 0.4 GB of memory (1049 stored numbers per draw, held 3 "
                                     "times over while the result is built, and 42727500 numbers "
                                     "more held once by the sampler), more than the 0.4 GB",
       42727500},
      {100000000, 65, 20, 3, 24000000000ULL,
       "m = 100000000 retained draws need 156.0 GB of memory (65 stored numbers per draw, held 3 "
       "times over while the result is built), more than the 24.0 GB of this machine: give a "
       "smaller m"},
      // 4294967295 elements fit an Armadillo matrix, one more does not.
      {858993459, 5, 5, 1, 1ULL << 62, nullptr},
      {2147483647, 3, 3, 1, 1ULL << 62,
       "m = 2147483647 retained draws cannot be stored: a draw matrix of 3 rows by m columns would "
       "hold 6442450941 numbers, more than the 4294967295 a matrix can hold: give a smaller m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.m) + " " + std::to_string(c.physical));
    if (c.message == nullptr) {
      EXPECT_NO_THROW(
          kvtoolkit::requirestorage(c.m, c.values, c.widest, c.copies, c.physical, c.once));
    } else {
      EXPECT_THROW_MSG(
          kvtoolkit::requirestorage(c.m, c.values, c.widest, c.copies, c.physical, c.once),
          c.message);
    }
  }
  EXPECT_GT(kvtoolkit::physicalmemory(), 0u);
}

// R's error jumps over the entry wrapper's frame without running its
// destructors: the wrapper must keep nothing on the heap, however much its
// body captures (the estimator's body captures its 34 arguments).
TEST(RunEntry, KeepsNothingOnTheHeap) {
  // 34 arguments by value: a body far larger than any small-object buffer.
  struct Body {
    SEXP a[34];
    int* calls;
    SEXP operator()() {
      ++*calls;
      return a[33];
    }
  };
  int calls = 0;
  Body body{{}, &calls};
  for (SEXP& s : body.a) s = R_NilValue;
  news = 0;
  counting = true;
  const SEXP out = kvr::runentry(body);
  // A temporary body, as the entries write it.
  const SEXP out2 = kvr::runentry([&]() -> SEXP { return body(); });
  counting = false;
  EXPECT_EQ(out, R_NilValue);
  EXPECT_EQ(out2, R_NilValue);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(news, 0);
}
