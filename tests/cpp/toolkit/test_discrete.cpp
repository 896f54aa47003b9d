/*
 * Checks the discrete samplers by replaying R's random stream: a draw must equal what R computes
 * from the same seed by inverting running sums of the probabilities. The first test compares drawn
 * values with R expressions, the second provokes searches that run out of range, and the third
 * passes negative counts. The last two also check where the stream stands afterwards, so consuming
 * one uniform too many or too few fails even when the error message is right. The tests share R's
 * global generator, so each case sets its own seed.
 */
#include "rtest.h"
#include "toolkit/discrete.h"
#include "distributions/random.h"
#include "../distributions/stream_check.h"

#include <functional>
#include <string>
#include <vector>

using kvtest::reval;
using kvtest::rvec;

namespace {

// Inversion written with R's own vector functions: the first position whose
// running sum exceeds u, 0 when there is none.
const char* kInvR =
    "inv <- function(u, cp, vals) vapply(u, function(x) {"
    "  j <- which(x < cp)[1]; if (is.na(j)) 0 else vals[j] }, 0)";

}  // namespace

TEST(DiscreteDraws, FollowRSeedAndInvertRunningSums) {
  // Defines inv in the R session first, because the expected-value expressions in the table call
  // it.
  reval(kInvR);
  // Braces list rows, but a distribution is a column: (0.1, 0.6, 0.3), (0, 0, 1) and (0.5, 0.2,
  // 0.3). The zeros in the second column check the strict comparison u < running sum, which must
  // pass over positions without mass and land on 3.
  const arma::mat P = {{0.1, 0.0, 0.5}, {0.6, 0.0, 0.2}, {0.3, 1.0, 0.3}};
  const arma::mat V = {{1.5, -2.0, 7.0}, {2.5, -3.0, 8.0}, {3.5, -4.0, 9.0}};
  const std::vector<kvstream::StreamCase> cases = {
      // 10 below 0.2, 20 in [0.2, 0.7), 30 from 0.7 on
      {"discret1_ three values", [] {
         return arma::mat(discret1_(arma::vec{10, 20, 30}, arma::vec{0.2, 0.5, 0.3}, 12));
       }, "c(10, 20, 30)[findInterval(runif(12), c(0.2, 0.7)) + 1]"},
      {"discret1_ extra probabilities ignored", [] {
         // Only as many probabilities as values count: a uniform of 0.7 lies beyond 0.6 and gives
         // 0, not a third category.
         return arma::mat(discret1_(arma::vec{4, 5}, arma::vec{0.3, 0.3, 0.4}, 10));
       }, "inv(runif(10), c(0.3, 0.6), c(4, 5))"},
      {"discret1_ probabilities summing to 0.5", [] {
         // A uniform of 0.5 or more finds no position and yields 0, so the probabilities are not
         // rescaled to sum to 1.
         return arma::mat(discret1_(arma::vec{1, 2}, arma::vec{0.25, 0.25}, 10));
       }, "inv(runif(10), c(0.25, 0.5), c(1, 2))"},
      {"discret1_ n = 0 draws nothing", [] {
         return arma::mat(discret1_(arma::vec{1, 2}, arma::vec{0.5, 0.5}, 0));
       }, "numeric(0)"},
      {"discret1_ empty support", [] { return arma::mat(discret1_(arma::vec(), arma::vec(), 3)); },
       "{runif(3); c(0, 0, 0)}"},
      {"discret3_ searches the probabilities", [] {
         // Here the probabilities set the search length, so 9 and 10 can never be drawn.
         return arma::mat(discret3_(arma::vec{7, 8, 9, 10}, arma::vec{0.5, 0.5}, 8));
       }, "inv(runif(8), c(0.5, 1), c(7, 8))"},
      {"discret1_ equal probabilities", [] {
         return arma::mat(discret1_(arma::vec{-1, 0.5, 3, 8}, 9));
       }, "c(-1, 0.5, 3, 8)[findInterval(runif(9), c(0.25, 0.5, 0.75)) + 1]"},
      {"discrete1_ categories", [] { return arma::mat(arma::conv_to<arma::mat>::from(discrete1_(10, 15))); },
       "inv(runif(15), cumsum(rep(0.1, 10)), 1:10)"},
      {"discrete1_ k = 0", [] { return arma::mat(arma::conv_to<arma::mat>::from(discrete1_(0, 2))); },
       "{runif(2); c(0, 0)}"},
      {"discret1_ one integer draw", [] {
         return arma::mat(1, 1, arma::fill::value(discret1_(arma::ivec{3, 6, 9}, arma::vec{0.1, 0.1, 0.8})));
       }, "inv(runif(1), c(0.1, 0.2, 1), c(3, 6, 9))"},
      {"discret1_ one draw, empty values", [] {
         // The result is 0 without a search, yet one uniform is still consumed.
         return arma::mat(1, 1, arma::fill::value(discret1_(arma::ivec(), arma::vec{1.0})));
       }, "{runif(1); 0}"},
      {"discret3_(P) one row per column", [P] { return arma::mat(discret3_(P)); },
       "{u <- runif(3); c(inv(u[1], cumsum(c(0.1, 0.6, 0.3)), 1:3),"
       " inv(u[2], c(0, 0, 1), 1:3), inv(u[3], cumsum(c(0.5, 0.2, 0.3)), 1:3))}"},
      {"discret3_(P) without rows", [] { return arma::mat(discret3_(arma::mat(0, 3))); },
       "{runif(3); c(0, 0, 0)}"},
      {"discret3_(V, P)", [P, V] { return arma::mat(discret3_(V, P)); },
       "{u <- runif(3); c(inv(u[1], cumsum(c(0.1, 0.6, 0.3)), c(1.5, 2.5, 3.5)),"
       " inv(u[2], c(0, 0, 1), c(-2, -3, -4)), inv(u[3], cumsum(c(0.5, 0.2, 0.3)), c(7, 8, 9)))}"},
      {"discret3_(V, p, n) rows", [V] { return discret3_(V, arma::vec{0.2, 0.3, 0.5}, 6); },
       "{j <- inv(runif(6), cumsum(c(0.2, 0.3, 0.5)), 1:3); matrix(c(1.5, 2.5, 3.5, -2, -3, -4, 7, 8, 9), 3)[j, ]}"},
      {"discret3_(V, p, n) unresolved rows are zero", [V] { return discret3_(V, arma::vec{0.1, 0.1}, 6); },
       "{j <- inv(runif(6), c(0.1, 0.2), 1:2); m <- rbind(0, matrix(c(1.5, 2.5, -2, -3, 7, 8), 2));"
       " m[j + 1, ]}"},
      {"discret3_(V, p, 0)", [V] { return discret3_(V, arma::vec{1.0}, 0); }, "matrix(0, 0, 3)"},
  };
  int seed = 500;
  for (const auto& c : cases) kvstream::check_stream(c, seed++, 0.0);
}

// Draws are taken one at a time, so the failing draw's index is the number of uniforms used: if
// the third is the first at or above 0.5, three are gone.
TEST(DiscreteDraws, SearchPastTheEndFailsAfterItsUniformsAreConsumed) {
  struct ErrCase {
    std::string name;
    std::function<void()> call;
    std::string message;
    std::string consumed;  // R: how many uniforms the call takes before failing
  };
  // With p = (0.5) the first uniform at or above 0.5 searches past the end.
  const std::vector<ErrCase> cases = {
      {"discret1_ p shorter than values", [] { discret1_(arma::vec{1, 2}, arma::vec{0.5}, 40); },
       "Mat::operator(): index out of bounds", "which(runif(40) >= 0.5)[1]"},
      {"discret1_ one draw", [] { discret1_(arma::ivec{1, 2, 3}, arma::vec{0.0}); },
       "Mat::operator(): index out of bounds", "1"},
      {"discret3_ position outside values", [] { discret3_(arma::vec{1}, arma::vec{0.5, 0.5}, 40); },
       "Mat::operator(): index out of bounds", "which(runif(40) >= 0.5)[1]"},
      {"discret3_(V, P) position outside V", [] { discret3_(arma::mat(1, 2, arma::fill::ones),
                                                           arma::mat{{0.0, 0.0}, {1.0, 1.0}}); },
       "Mat::operator(): index out of bounds", "1"},
      {"discret3_(V, p, n) row outside V", [] { discret3_(arma::mat(1, 2, arma::fill::ones),
                                                         arma::vec{0.5, 0.5}, 40); },
       "Mat::row(): index out of bounds", "which(runif(40) >= 0.5)[1]"},
  };
  int seed = 600;
  for (const auto& c : cases) {
    // The same seed string is replayed three times: to find k, to run the call, and to build the
    // expected values.
    const std::string s = "set.seed(" + std::to_string(seed++) + ")";
    // uniforms the call consumes, after the one drawn before it
    const double k = kvtest::rnum(s + "; runif(1); {" + c.consumed + "}");
    reval(s);
    arma::vec before;
    try {
      // Leaving the try block by exception destroys this scope, which hands the generator state
      // back to R before runif(2) reads it below.
      Rcpp::RNGScope outer;  // as inside the module's entry
      before = rndu_(1);
      c.call();
      ADD_FAILURE() << c.name << ": expected an exception";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
    }
    // R continues after the uniform drawn first and the k the call consumed.
    const arma::vec after = rvec("runif(2)");
    // One uniform before, k in the call and two after make k + 3. With k = 1, four are drawn and
    // elements 1, 3 and 4 are compared.
    const arma::vec want = rvec(s + "; u <- runif(" + std::to_string(static_cast<int>(k) + 3) + ");"
                                "u[c(1, length(u) - 1, length(u))]");
    kvstream::expect_values(arma::join_cols(before, after), want, c.name, 0.0);
  }
}

TEST(DiscreteDraws, NegativeCountsAreRejectedBeforeAnyDraw) {
  const std::vector<std::function<void()>> calls = {
      [] { discret1_(arma::vec{1}, arma::vec{1}, -1); },
      [] { discret3_(arma::vec{1}, arma::vec{1}, -2); },
      [] { discret1_(arma::vec{1, 2}, -1); },
      [] { discrete1_(-1, 3); },
      [] { discrete1_(3, -1); },
      [] { discret3_(arma::mat(2, 2, arma::fill::ones), arma::vec{1}, -1); },
  };
  for (const auto& call : calls) {
    reval("set.seed(8)");
    EXPECT_THROW_MSG(call(), "size must not be negative");
    // Must still be the first uniform of seed 8, which shows the rejected call drew nothing.
    const double u = rndu_();
    EXPECT_EQ(u, kvtest::rnum("set.seed(8); runif(1)"));
  }
}
