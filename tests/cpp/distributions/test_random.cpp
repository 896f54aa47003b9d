/*
 * Checks that the random generators consume R's random stream exactly as stated R expressions do,
 * and that they return the same numbers. A StreamCase pairs a C++ call with R code, and
 * check_stream compares the two under a given seed. The R generator state is shared by the whole
 * program, so the order and number of draws matter as much as the values, including for empty
 * sizes and screened parameters. Other tests cover the small-shape gamma generator, errors that
 * must leave the stream untouched, scopes left by an exception, and long uniform runs under
 * several R generators.
 */
#include "rtest.h"
#include "distributions/random.h"
#include "stream_check.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using kvtest::reval;
using kvtest::rnum;
using kvtest::rvec;

using kvstream::StreamCase;
using kvstream::as_mat;
using kvstream::assign_r;
using kvstream::check_stream;
using kvstream::expect_values;

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

TEST(RandomStream, UniformAndNormalFollowRSeed) {
  // R's runif gives NaN when the upper limit is below the lower, so that case spells out 3 - 2u.
  // For equal limits R returns the limit without drawing, hence the separate runif(3) that
  // accounts for the three uniforms rndu1_ consumes.
  const std::vector<StreamCase> cases = {
      {"rndu_()", [] { return as_mat(rndu_()); }, "runif(1)"},
      {"rndu_(5)", [] { return arma::mat(rndu_(5)); }, "runif(5)"},
      {"rndu_(3, 4) column-major", [] { return rndu_(3, 4); }, "matrix(runif(12), 3, 4)"},
      {"rndu1_(2, 3, -1, 4)", [] { return rndu1_(2, 3, -1.0, 4.0); },
       "matrix(runif(6, -1, 4), 2, 3)"},
      {"rndu1_ with b < a", [] { return rndu1_(2, 2, 3.0, 1.0); }, "matrix(3 - 2 * runif(4), 2, 2)"},
      {"rndu1_ with a == b", [] { return rndu1_(1, 3, 2.5, 2.5); }, "{runif(3); matrix(2.5, 1, 3)}"},
      {"rndn_()", [] { return as_mat(rndn_()); }, "rnorm(1)"},
      {"rndn_(4)", [] { return arma::mat(rndn_(4)); }, "rnorm(4)"},
      {"rndn_(3, 2) column-major", [] { return rndn_(3, 2); }, "matrix(rnorm(6), 3, 2)"},
      {"uniform then normal", [] {
         // The uniforms are drawn in their own statement because C++ does not fix the order in
         // which function arguments are evaluated; inside one join_cols call the normals could
         // come first.
         const arma::vec u = rndu_(2);
         return arma::mat(arma::join_cols(u, rndn_(2)));
       },
       "c(runif(2), rnorm(2))"},
      // empty sizes draw nothing
      {"rndu_(0)", [] { return arma::mat(rndu_(0)); }, "numeric(0)"},
      {"rndn_(0)", [] { return arma::mat(rndn_(0)); }, "numeric(0)"},
      {"rndu_(0, 3)", [] { return rndu_(0, 3); }, "matrix(0, 0, 3)"},
      {"rndu_(3, 0)", [] { return rndu_(3, 0); }, "matrix(0, 3, 0)"},
      {"rndn_(0, 2)", [] { return rndn_(0, 2); }, "matrix(0, 0, 2)"},
      {"rndu1_(2, 0, 0, 1)", [] { return rndu1_(2, 0, 0.0, 1.0); }, "matrix(0, 2, 0)"},
  };
  int seed = 11;
  // Each case has its own seed, so a failure in one does not shift the numbers of the next.
  for (const auto& c : cases) check_stream(c, seed++);
}

TEST(RandomStream, GammaFamilyFollowsRSeed) {
  // Matrices of parameters are walked by columns: {{1, 2}, {3, 0}} draws for 1, 3 and 2, and the
  // final 0 takes nothing from the stream. Screened shapes give 0 for zero and NaN for negative,
  // NaN or infinite values, also without a draw. In rndt_ the third argument is a squared scale,
  // so 4 multiplies the ratio by 2; the vector form draws its whole block of normals before the
  // chi-squares, which differs from repeated single draws.
  const std::vector<StreamCase> cases = {
      {"rndg_(2.5)", [] { return as_mat(rndg_(2.5)); }, "rgamma(1, 2.5)"},
      {"rndg_(0.3)", [] { return as_mat(rndg_(0.3)); }, "rgamma(1, 0.3)"},
      {"rndg_(2.5, 4) rate", [] { return as_mat(rndg_(2.5, 4.0)); }, "rgamma(1, 2.5, rate = 4)"},
      {"rndg_(3, 2, 0.7)", [] { return rndg_(3, 2, 0.7); }, "matrix(rgamma(6, 0.7), 3, 2)"},
      {"rndg_(2, 3, 1.5, 2) rate", [] { return rndg_(2, 3, 1.5, 2.0); },
       "matrix(rgamma(6, 1.5, rate = 2), 2, 3)"},
      {"rndg_(vec) screened", [] { return arma::mat(rndg_(arma::vec{0.5, 0.0, -1.0, kNaN, 3.0})); },
       "c(rgamma(1, 0.5), 0, NaN, NaN, rgamma(1, 3))"},
      {"rndg_(mat) by columns", [] { return rndg_(arma::mat{{1.0, 2.0}, {3.0, 0.0}}); },
       "matrix(c(rgamma(1, 1), rgamma(1, 3), rgamma(1, 2), 0), 2, 2)"},
      {"rndc_(3.5)", [] { return as_mat(rndc_(3.5)); }, "rchisq(1, 3.5)"},
      {"rndc_(4, 2)", [] { return arma::mat(rndc_(4, 2.0)); }, "rchisq(4, 2)"},
      {"rndc_(2, 3, 5)", [] { return rndc_(2, 3, 5.0); }, "matrix(rchisq(6, 5), 2, 3)"},
      {"rndc_(3, -1, 5)", [] { return arma::mat(rndc_(arma::vec{3.0, -1.0, 5.0})); },
       "c(rchisq(1, 3), NaN, rchisq(1, 5))"},
      {"rndc_(mat) by columns", [] { return rndc_(arma::mat{{1.0, 4.0}, {2.5, 6.0}}); },
       "matrix(c(rchisq(1, 1), rchisq(1, 2.5), rchisq(1, 4), rchisq(1, 6)), 2, 2)"},
      {"rndig_(5, 3, 2)", [] { return arma::mat(rndig_(5, 3.0, 2.0)); }, "2 / rgamma(5, 3)"},
      {"rndig_(2, 2, 0.8, 1.5)", [] { return rndig_(2, 2, 0.8, 1.5); },
       "matrix(1.5 / rgamma(4, 0.8), 2, 2)"},
      {"rndb_(2, 3.5)", [] { return as_mat(rndb_(2.0, 3.5)); }, "rbeta(1, 2, 3.5)"},
      {"rndb_(0.5, 3L)", [] { return as_mat(rndb_(0.5, 3)); }, "rbeta(1, 0.5, 3)"},
      {"rndb_(4, 0.5, 0.5)", [] { return arma::mat(rndb_(4, 0.5, 0.5)); }, "rbeta(4, 0.5, 0.5)"},
      {"rndb_(3, 2, 5L)", [] { return arma::mat(rndb_(3, 2.0, 5)); }, "rbeta(3, 2, 5)"},
      {"rndb_(2, 2, 1.5, 2.5)", [] { return rndb_(2, 2, 1.5, 2.5); },
       "matrix(rbeta(4, 1.5, 2.5), 2, 2)"},
      // Student-t: the normal always before the chi-square
      {"rndt_(5, 1, 4)", [] { return as_mat(rndt_(5.0, 1.0, 4.0)); },
       "{z <- rnorm(1); c <- rchisq(1, 5); 2 * z / sqrt(c / 5) + 1}"},
      {"rndt_()", [] { return as_mat(rndt_()); }, "{z <- rnorm(1); c <- rchisq(1, 4); z / sqrt(c / 4)}"},
      {"rndt_(4, 6) normals first", [] { return arma::mat(rndt_(4, 6.0)); },
       "{z <- rnorm(4); c <- rchisq(4, 6); z / sqrt(c / 6)}"},
      // screened parameters draw nothing
      {"rndg_(0)", [] { return as_mat(rndg_(0.0)); }, "0"},
      {"rndg_(-1)", [] { return as_mat(rndg_(-1.0)); }, "NaN"},
      {"rndg_(NaN)", [] { return as_mat(rndg_(kNaN)); }, "NaN"},
      {"rndg_(Inf)", [] { return as_mat(rndg_(arma::datum::inf)); }, "NaN"},
      {"rndg_(2, 0) rate 0", [] { return as_mat(rndg_(2.0, 0.0)); }, "rgamma(1, 2) / 0"},
      {"rndc_(-1)", [] { return as_mat(rndc_(-1.0)); }, "NaN"},
      {"rndc_(0)", [] { return as_mat(rndc_(0.0)); }, "rchisq(1, 0)"},
      {"rndig_ of shape 0", [] { return arma::mat(rndig_(2, 0.0, 1.0)); }, "c(Inf, Inf)"},
      {"rndc_(2, 3, NaN)", [] { return rndc_(2, 3, kNaN); }, "matrix(NaN, 2, 3)"},
      // empty sizes draw nothing
      {"rndg_(0, 2, 1)", [] { return rndg_(0, 2, 1.0); }, "matrix(0, 0, 2)"},
      {"rndg_(2, 0, 1, 3)", [] { return rndg_(2, 0, 1.0, 3.0); }, "matrix(0, 2, 0)"},
      {"rndg_(empty vec)", [] { return arma::mat(rndg_(arma::vec())); }, "numeric(0)"},
      {"rndc_(empty vec)", [] { return arma::mat(rndc_(arma::vec())); }, "numeric(0)"},
      {"rndc_(0, 2)", [] { return arma::mat(rndc_(0, 2.0)); }, "numeric(0)"},
      {"rndig_(0, 2, 2, 1)", [] { return rndig_(0, 2, 2.0, 1.0); }, "matrix(0, 0, 2)"},
      {"rndb_(0, 1, 1)", [] { return arma::mat(rndb_(0, 1.0, 1.0)); }, "numeric(0)"},
      {"rndb_(1, 0, 1, 1)", [] { return rndb_(1, 0, 1.0, 1.0); }, "matrix(0, 1, 0)"},
      {"rndt_(0, 3)", [] { return arma::mat(rndt_(0, 3.0)); }, "numeric(0)"},
      {"rndgnew_(0, 3, 2)", [] { return rndgnew_(0, 3, 2.0); }, "matrix(0, 0, 3)"},
      {"rndgale1_(0, 0.5)", [] { return arma::mat(rndgale1_(0, 0.5)); }, "numeric(0)"},
      {"rndgale1_(2, 0, 0.5)", [] { return rndgale1_(2, 0, 0.5); }, "matrix(0, 2, 0)"},
  };
  int seed = 101;
  for (const auto& c : cases) check_stream(c, seed++);
}

// The small-shape generator written out in R: two uniforms per attempt, u1 first.
static const char* kGaleR =
    "gale <- function(n, a) { e <- 2.718281828459045; P <- (a / e)^(0.5 * a);"
    "  W <- ((a + a) / e) / (e - a); k <- 0.7357588823428847; out <- numeric(n);"
    "  for (i in seq_len(n)) repeat { u1 <- runif(1); u2 <- runif(1); m <- u1 * P;"
    "    y <- (u2 * (W + k) - k) / m; g <- exp(y / a);"
    "    if (y - g >= log(m) + log(m)) { out[i] <- if (a >= 0.01) g else y / a; break } };"
    "  out }";

TEST(RandomStream, SmallShapeGammaFollowsRSeed) {
  // The R version must exist before the table is run, since the expected expressions call gale.
  reval(kGaleR);
  // Shape 1 still belongs to the small-shape generator and 1.0001 goes to R's gamma, which pins
  // the switch in rndgnew_. For shape 0 the formulas give P = 1 and W = 0, so y is negative and
  // exp(y / 0) is 0; an accepted attempt returns y / 0 = -Inf.
  const std::vector<StreamCase> cases = {
      {"rndgale1_(6, 0.5)", [] { return arma::mat(rndgale1_(6, 0.5)); }, "gale(6, 0.5)"},
      {"rndgale1_(5, 0.005) log-values", [] { return arma::mat(rndgale1_(5, 0.005)); },
       "gale(5, 0.005)"},
      {"rndgale1_(4, 2.2)", [] { return arma::mat(rndgale1_(4, 2.2)); }, "gale(4, 2.2)"},
      {"rndgale1_(2, 3, 0.3) by columns", [] { return rndgale1_(2, 3, 0.3); },
       "matrix(gale(6, 0.3), 2, 3)"},
      {"rndgnew_ shape 1 uses the small-shape generator", [] { return rndgnew_(2, 2, 1.0); },
       "matrix(gale(4, 1), 2, 2)"},
      {"rndgnew_ shape 0.2", [] { return rndgnew_(3, 1, 0.2); }, "matrix(gale(3, 0.2), 3, 1)"},
      {"rndgnew_ shape 1.0001 uses R's gamma", [] { return rndgnew_(2, 2, 1.0001); },
       "matrix(rgamma(4, 1.0001), 2, 2)"},
      {"rndgale1_ shape 0 gives -Inf", [] { return arma::mat(rndgale1_(3, 0.0)); },
       "gale(3, 0)"},
  };
  int seed = 301;
  for (const auto& c : cases) check_stream(c, seed++);

  reval("set.seed(5)");
  const arma::vec z = rndgale1_(4, 0.0);
  // The emptiness check matters because a comparison over no elements would count as true.
  EXPECT_TRUE(z.is_empty() == false && arma::all(z == -arma::datum::inf));
}

TEST(RandomStream, SmallShapeGammaHasTheGammaDistribution) {
  // Holds a shape and the R distribution function that samples of that shape should follow.
  struct Dist { double a; const char* cdf; };
  // Below 0.01 the generator returns log X, whose distribution function is
  // pgamma(exp(t), a).
  const std::vector<Dist> cases = {{0.5, "function(t) pgamma(t, 0.5)"},
                                   {0.05, "function(t) pgamma(t, 0.05)"},
                                   {1.0, "function(t) pgamma(t, 1)"},
                                   {2.2, "function(t) pgamma(t, 2.2)"},
                                   {0.005, "function(t) pgamma(exp(t), 0.005)"}};
  // One seed covers the whole loop, so the samples depend on the order of the cases and on how
  // many attempts earlier ones rejected. Reordering the table changes the p-values.
  reval("set.seed(2024)");
  for (const auto& d : cases) {
    const arma::vec x = rndgale1_(3000, d.a);
    assign_r("x", x);
    // ks.test may warn, for instance about ties, and such a warning is silenced because only the
    // p-value is used.
    const double p = rnum(std::string("suppressWarnings(ks.test(x, ") + d.cdf + ")$p.value)");
    // The seed is fixed, so the outcome is repeatable; the low threshold asks only that the sample
    // does not clearly contradict the distribution.
    EXPECT_GT(p, 1e-3) << "shape " << d.a;
    // log-values: the median of Gamma(0.005) is about exp(-138)
    if (d.a < 0.01) EXPECT_LT(arma::median(x), -50.0) << "log-values expected";
  }
}

TEST(RandomErrors, NegativeSizesAreRejectedBeforeAnyDraw) {
  // rndgnew_ appears twice because shape 2 and shape 0.5 take different generators, and each path
  // has to reject the size.
  const std::vector<std::pair<std::string, std::function<void()>>> calls = {
      {"rndu_(n)", [] { rndu_(-1); }},
      {"rndu_(r, c)", [] { rndu_(-1, 2); }},
      {"rndu_(r, c) columns", [] { rndu_(2, -1); }},
      {"rndu1_", [] { rndu1_(-1, 1, 0.0, 1.0); }},
      {"rndn_(n)", [] { rndn_(-3); }},
      {"rndn_(r, c)", [] { rndn_(2, -2); }},
      {"rndg_(r, c, a)", [] { rndg_(-1, 1, 1.0); }},
      {"rndg_(r, c, a, b)", [] { rndg_(1, -1, 1.0, 2.0); }},
      {"rndc_(n, nu)", [] { rndc_(-1, 2.0); }},
      {"rndc_(r, c, nu)", [] { rndc_(-1, 1, 2.0); }},
      {"rndig_(n, a, b)", [] { rndig_(-2, 1.0, 1.0); }},
      {"rndig_(r, c, a, b)", [] { rndig_(1, -2, 1.0, 1.0); }},
      {"rndb_(n, a, b)", [] { rndb_(-1, 1.0, 1.0); }},
      {"rndb_(n, a, int b)", [] { rndb_(-1, 1.0, 2); }},
      {"rndb_(r, c, a, b)", [] { rndb_(-1, 1, 1.0, 1.0); }},
      {"rndt_(n, nu)", [] { rndt_(-1, 3.0); }},
      {"rndgale1_(n, a)", [] { rndgale1_(-1, 0.5); }},
      {"rndgale1_(r, c, a)", [] { rndgale1_(-1, 1, 0.5); }},
      {"rndgnew_ large shape", [] { rndgnew_(-1, 1, 2.0); }},
      {"rndgnew_ small shape", [] { rndgnew_(1, -1, 0.5); }},
  };
  for (const auto& call : calls) {
    // Reseeding before every call makes the following draws a test of that call alone.
    reval("set.seed(77)");
    EXPECT_THROW_MSG(call.second(), "size must not be negative") ;
    // Nothing was drawn and no scope was left open: the module and R after it
    // still follow the seed.
    const double u = rndu_();
    const arma::vec after = rvec("runif(2)");
    // One uniform from the module and two from R must be the first three numbers after the seed. A
    // draw made before the exception would shift them, and a state not written back would make R
    // repeat numbers.
    expect_values(arma::vec{u, after(0), after(1)}, rvec("set.seed(77); runif(3)"), call.first);
  }
}

TEST(RandomErrors, SmallShapeGeneratorRejectsShapesItCannotAccept) {
  // The domain is half open: 0 is accepted and e itself is not. NaN is listed because ordinary
  // range comparisons with it are false.
  const std::vector<double> bad = {-0.5, kNaN, 2.718281828459045, 3.0, arma::datum::inf,
                                   -arma::datum::inf};
  for (double a : bad) {
    reval("set.seed(9)");
    EXPECT_THROW_MSG(rndgale1_(3, a), "shape must lie in [0, 2.718281828459045)");
    EXPECT_THROW_MSG(rndgale1_(2, 2, a), "shape must lie in");
    // rndgnew_ sends shapes above 1 to R's gamma, so those do not raise this error. Writing the
    // test as !(a > 1.0) keeps NaN among the shapes checked, which a <= 1.0 would drop.
    if (!(a > 1.0)) EXPECT_THROW_MSG(rndgnew_(2, 2, a), "shape must lie in");
    const double u = rndu_();
    // The rejected calls share one seed, and the next uniform is still the first of the stream, so
    // none of them drew anything.
    EXPECT_EQ(u, rnum("set.seed(9); runif(1)")) << "shape " << a;
  }
  // Shapes between 1 and e are inside the generator's domain.
  EXPECT_NO_THROW(rndgale1_(2, 2.7));
}

TEST(RandomScope, DrawsInsideAnOuterScopeSurviveAnError) {
  reval("set.seed(31)");
  // Declared outside the try block so that the values drawn before the exception are still there
  // for the comparison.
  arma::vec inside;
  try {
    Rcpp::RNGScope outer;  // the module's entry holds one like this
    inside = rndu_(2);
    inside = arma::join_cols(inside, rndn_(1));
    rndgale1_(1, -1.0);  // throws
    // Reached only if the call above fails to throw; FAIL then ends the test.
    FAIL() << "expected an exception";
  } catch (const std::invalid_argument&) {
  }
  // Leaving the outer scope wrote R's state back: R continues after the draws.
  const arma::vec after = rvec("runif(2)");
  // The expected sequence has two uniforms, one normal and two more uniforms, with no gap for the
  // rejected gamma call.
  expect_values(arma::join_cols(inside, after), rvec("set.seed(31); c(runif(2), rnorm(1), runif(2))"),
                "outer scope");
}

// Long runs of uniforms are drawn from R's Mersenne-Twister state directly;
// they must be R's numbers to the last bit, across the 624-word refills, in
// an outer scope between R's own draws, and under R's other generators.
TEST(RandomStream, LongUniformRunsAreRsNumbersUnderEveryGenerator) {
  // Calls the block filler directly on the memory of a vector of n elements and returns it as a
  // one-column matrix for the comparison.
  auto fill = [](int n) {
    arma::vec u(n);
    kvrandom::fillunif(u.memptr(), n);
    return arma::mat(u);
  };
  // Lengths 255 and 256 lie on either side of the switch from unif_rand to the direct path. A run
  // of 5000 crosses several refills, since 8 * 624 = 4992, and the case after 623 draws starts
  // with a single word left in the block.
  const std::vector<StreamCase> cases = {
      {"255 (through unif_rand)", [&] { return fill(255); }, "runif(255)"},
      {"256", [&] { return fill(256); }, "runif(256)"},
      {"624", [&] { return fill(624); }, "runif(624)"},
      {"5000", [&] { return fill(5000); }, "runif(5000)"},
      {"after 623 of R's", [&] {
         kvtest::reval("invisible(runif(623))");
         return fill(3000);
       }, "runif(623); runif(3000)"},
      {"in an outer scope between normals", [&] {
         // The scope stays open across the three kinds of call, so the last two normals are right
         // only if the direct run leaves R's generator at the position where it stopped.
         kvrandom::RngScope scope;
         const arma::vec a = rndn_(3);
         const arma::mat u = fill(1000);
         const arma::vec b = rndn_(2);
         return arma::mat(arma::join_cols(arma::join_cols(a, arma::vec(u)), b));
       }, "c(rnorm(3), runif(1000), rnorm(2))"},
  };
  int seed = 71;
  // Tolerance 0 asks for identical doubles, where the earlier stream tests use the default.
  for (const auto& c : cases) check_stream(c, seed++, 0.0);
  // A state word of 0 tempers to 0, which R maps to half of 1/(2^32 - 1):
  // from mix counter 599 the words 601 (four at a time) and 623 (the last,
  // alone) are zero.
  const std::string zeros =
      "s <- .Random.seed; s[2] <- 599L; s[3 + c(601, 623)] <- 0L;"
      "assign('.Random.seed', s, envir = globalenv())";
  // The edit of the state is applied on both sides, after the seed is set. In .Random.seed,
  // element 1 is the generator kind, element 2 the position and element 3 the first word, so word
  // 601 is s[3 + 601]. Starting at 599, the zero words are the 3rd and 25th draws, and the rest of
  // the 300 come after a refill.
  check_stream({"zero words", [&] {
                  kvtest::reval(zeros);
                  return fill(300);
                }, zeros + "; runif(300)"},
               seed++, 0.0);
  // Confirms that the edited state really yields the two special values. Half of 1/(2^32 - 1) is
  // about 1.16e-10, below 2^-32, whereas a word of 1 already gives 2^-32 and is not counted.
  EXPECT_EQ(kvtest::rnum("set.seed(1); " + zeros + "; sum(runif(300) < 2^-32)"), 2.0);
  // These generators keep other kinds of state, so words read as Mersenne-Twister output would be
  // wrong and the filler must still agree with runif. The setting persists after each pass, and
  // the RNGkind call below the loop puts the default back.
  for (const char* kind : {"Wichmann-Hill", "L'Ecuyer-CMRG", "Knuth-TAOCP-2002"}) {
    kvtest::reval(std::string("RNGkind(\"") + kind + "\")");
    check_stream({std::string("5000 under ") + kind, [&] { return fill(5000); }, "runif(5000)"},
                 seed++, 0.0);
  }
  // Box-Muller normals come in pairs, the second kept for the next call:
  // saving and loading R's state around a run of uniforms must keep it, as
  // in a scope that draws the same uniforms through unif_rand (runs of 250).
  kvtest::reval("RNGkind(\"default\", normal.kind = \"Box-Muller\")");
  // Both passes use 1000 uniforms in total, as one run of 1000 or as four of 250, so their draws
  // can be compared element by element.
  for (const int run : {1000, 250}) {
    kvtest::reval("set.seed(91)");
    // The scope opens after the seed is set, so it picks up the seeded state, and it closes at the
    // end of the pass, before the next set.seed.
    kvrandom::RngScope scope;
    // Three is odd on purpose: two pairs are generated and the fourth normal is left waiting. It
    // should be the first of the three drawn after the uniforms, and losing it would shift the
    // rest.
    arma::vec draws = rndn_(3);
    for (int k = 0; k < 1000 / run; ++k) draws = arma::join_cols(draws, arma::vec(fill(run)));
    draws = arma::join_cols(draws, rndn_(3));
    Rcpp::Environment::global_env().assign(run == 1000 ? "fast" : "slow", Rcpp::wrap(draws));
  }
  // identical compares the stored numbers without a tolerance, so a difference in the last bit
  // fails the test.
  EXPECT_EQ(kvtest::rnum("as.numeric(identical(fast, slow))"), 1.0);
  // The choice of normal generator belongs to the R session, so it is reset here for the tests
  // that run later.
  kvtest::reval("RNGkind(\"default\", normal.kind = \"default\")");
}
