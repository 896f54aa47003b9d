/*
 * Checks the log densities of the normal, Student t, gamma and inverse gamma families, and the
 * log-mean-exp average, in their scalar, vector, row and matrix forms. Parameters are set up in
 * the R session and read back, and one set of R results, reshaped where needed, serves several
 * forms of the same density. Boundary points, empty arguments and size mismatches have
 * expectations written out by hand, since they pin down the module's own conventions and the
 * matrix library's error texts.
 */
#include "rtest.h"
#include "density_compare.h"
#include "distributions/densities.h"

#include <cmath>
#include <functional>
#include <stdexcept>
#include <vector>

using namespace kvdens;
using namespace kvtest;

namespace {

// same_value scales this by the larger of 1 and the expected magnitude, so it acts as an absolute
// tolerance for log densities between -1 and 1.
const double RTOL = 1e-13;
// Standard normal log density at 0, that is -log(2 * pi) / 2.
const double LN_NOR0 = -0.9189385332046727;

// Shapes the first eight elements, column by column, into 2 rows and 4 columns; v needs at least
// eight.
arma::mat as22(const arma::vec& v) { return arma::reshape(v.head(8), 2, 4); }

}  // namespace

TEST(PdfNormal, AllFormsAgreeWithRDnorm) {
  // The seventh variance is -1 and the eighth value is NaN, so both expected results are NaN. R
  // warns about the square root of -1, hence the suppressed warnings where nv is used.
  reval("nx <- c(0.3, -1.2, 4, Inf, -Inf, 2, 0.25, NaN);"
        "nm <- c(0, 0.5, -1, 0, 2, 2, 0, 0);"
        "nv <- c(1, 2.5, 0.01, 1, 3, 7, -1, 1)");
  const arma::vec x = rvec("nx"), m = rvec("nm"), v = rvec("nv");
  const arma::vec want = rvec("suppressWarnings(dnorm(nx, nm, sqrt(nv), log = TRUE))");

  for (arma::uword i = 0; i < x.n_elem; ++i)
    EXPECT_TRUE(same_value(pdfnor1_(x(i), m(i), v(i)), want(i), RTOL)) << "case " << i;
  EXPECT_TRUE(same_values(pdfnor1_(x, m, v), want, RTOL));
  EXPECT_TRUE(same_values(pdfnor1_(as22(x), as22(m), as22(v)), as22(want), RTOL));
  // A common variance of 2.5 replaces nv here, so the seventh case becomes an ordinary finite one.
  EXPECT_TRUE(same_values(pdfnor1_(x, m, 2.5), rvec("dnorm(nx, nm, sqrt(2.5), log = TRUE)"), RTOL));
  EXPECT_TRUE(same_values(pdfnor1_(as22(x), as22(m), 2.5),
                          as22(rvec("dnorm(nx, nm, sqrt(2.5), log = TRUE)")), RTOL));
  EXPECT_TRUE(same_values(pdfnor1_(0.7, m, v),
                          rvec("suppressWarnings(dnorm(0.7, nm, sqrt(nv), log = TRUE))"), RTOL));

  // A vector set against every column of a matrix of means, and the reverse.
  reval("bx <- c(0.1, -2, 3.5, 1); bM <- matrix(c(0, 1, -1, 2, 0.5, 0.5, 3, -3, 1, 1, 0, 0), 4);"
        "bV <- matrix(c(1, 2, 3, 4, 0.5, 1.5, 2.5, 9, 1, 1, 0.1, 0.2), 4)");
  // bx has as many elements as bM has rows, so R's recycling restarts it at the top of each
  // column, which is the pairing the module must produce.
  const arma::vec bx = rvec("bx");
  const arma::mat bM = rmat("bM"), bV = rmat("bV");
  EXPECT_TRUE(same_values(pdfnor1_(bx, bM, 1.7), rmat("dnorm(bx, bM, sqrt(1.7), log = TRUE)"), RTOL));
  EXPECT_TRUE(same_values(pdfnor1_(bx, bM, bV), rmat("dnorm(bx, bM, sqrt(bV), log = TRUE)"), RTOL));
  EXPECT_TRUE(same_values(pdfnor1_(bM, bx, 0.6), rmat("dnorm(bM, bx, sqrt(0.6), log = TRUE)"), RTOL));

  // By precision c = 1/v.
  EXPECT_TRUE(same_values(pdfnor11_(x, m, 4.0), rvec("dnorm(nx, nm, 1/sqrt(4), log = TRUE)"), RTOL));

  // Standard normal, every form.
  const arma::vec want1 = rvec("dnorm(nx, log = TRUE)");
  for (arma::uword i = 0; i < x.n_elem; ++i) EXPECT_TRUE(same_value(pdfn1_(x(i)), want1(i), RTOL));
  EXPECT_TRUE(same_values(pdfn1_(x), want1, RTOL));
  EXPECT_TRUE(same_values(pdfn1_(arma::rowvec(x.t())), want1.t(), RTOL));
  EXPECT_TRUE(same_values(pdfn1_(as22(x)), as22(want1), RTOL));
  EXPECT_EQ(pdfn1_(0.0), LN_NOR0);
  // 1.9 - 0.4 = 1.5 with unit variance reduces to the standard normal, and the two functions must
  // agree without a relative tolerance.
  EXPECT_EQ(pdfnor1_(1.9, 0.4, 1.0), pdfn1_(1.5));
}

TEST(PdfNormal, ZeroOrNegativeVarianceGivesNaN) {
  // R is not the reference here, because dnorm treats a zero standard deviation as a point mass.
  // In the plain formula a zero variance gives 0 / 0 at the mean and +inf minus inf elsewhere, and
  // a negative variance has no real logarithm.
  for (double x : {0.0, 1.0, -3.0}) {
    EXPECT_TRUE(std::isnan(pdfnor1_(x, 0.0, 0.0))) << x;
    EXPECT_TRUE(std::isnan(pdfnor1_(x, 0.0, -2.0))) << x;
  }
  const arma::vec r = pdfnor1_(arma::vec{0.0, 1.0}, arma::vec{0.0, 0.0}, 0.0);
  EXPECT_TRUE(r.has_nan() && !r.is_finite());
  EXPECT_TRUE(std::isnan(r(0)) && std::isnan(r(1)));
}

TEST(PdfStudent, AllFormsAgreeWithRDt) {
  // The value -Inf stays in the list because its log density is a definite -Inf, which same_value
  // compares exactly.
  reval("tx <- c(0.3, -1.2, 4, 25, -Inf, 2, 0.25); tm <- c(0, 0.5, -1, 0, 2, 2, 0)");
  const arma::vec x = rvec("tx"), m = rvec("tm");
  struct Case { double s2, nu; };
  for (Case c : {Case{1, 1}, Case{2.5, 3}, Case{0.3, 7.5}, Case{4, 200}}) {
    const std::string par = "s2 <- " + std::to_string(c.s2) + "; nu <- " + std::to_string(c.nu);
    reval(par);
    // s2 is a squared scale: the value is standardised by sqrt(s2), and log(sqrt(s2)) is
    // subtracted for the change of variable. For s2 = 4 that term is log(2).
    const arma::vec want = rvec("dt((tx - tm) / sqrt(s2), nu, log = TRUE) - log(sqrt(s2))");
    for (arma::uword i = 0; i < x.n_elem; ++i)
      EXPECT_TRUE(same_value(pdft1_(x(i), m(i), c.s2, c.nu), want(i), 1e-12)) << par;
    EXPECT_TRUE(same_values(pdft1_(x, m, c.s2, c.nu), want, 1e-12)) << par;
    EXPECT_TRUE(same_values(pdft1vv_(x, m, c.s2, c.nu), want, 1e-12)) << par;
    // Here one location, -0.4, serves all values, so the R expression adds 0.4.
    EXPECT_TRUE(same_values(pdft1v_(x, -0.4, c.s2, c.nu),
                            rvec("dt((tx + 0.4) / sqrt(s2), nu, log = TRUE) - log(sqrt(s2))"), 1e-12))
        << par;
  }
  EXPECT_NEAR(pdft1_(1.5, 1.5, 1.0, 1.0), -std::log(M_PI), 1e-15);  // Cauchy at its centre
  // At 1e8 degrees of freedom the t density approaches the normal one whose variance is s2.
  EXPECT_NEAR(pdft1_(1.3, 0.2, 2.0, 1e8), pdfnor1_(1.3, 0.2, 2.0), 1e-6);
}

TEST(PdfGamma, GammaAndInverseGammaAgreeWithRDgamma) {
  // The second parameter is a rate, not a scale, so R has to be given rate = by name.
  reval("gx <- c(0.2, 1.5, 3, 0.01, 7, 1e-3, 2, 40); ga <- c(1, 2.5, 0.5, 3, 10, 1.2, 0.8, 4);"
        "gb <- c(2, 0.5, 1, 4, 1.5, 0.3, 2.2, 0.1)");
  const arma::vec x = rvec("gx"), a = rvec("ga"), b = rvec("gb");
  const arma::vec wg = rvec("dgamma(gx, ga, rate = gb, log = TRUE)");
  // If 1/x is gamma distributed, the density of x carries the factor 1/x^2, which gives the -2 *
  // log(x) term.
  const arma::vec wig = rvec("dgamma(1/gx, ga, rate = gb, log = TRUE) - 2 * log(gx)");
  for (arma::uword i = 0; i < x.n_elem; ++i) {
    EXPECT_TRUE(same_value(pdfg1_(x(i), a(i), b(i)), wg(i), RTOL)) << i;
    EXPECT_TRUE(same_value(pdfig1_(x(i), a(i), b(i)), wig(i), RTOL)) << i;
  }
  EXPECT_TRUE(same_values(pdfg1_(x, a, b), wg, RTOL));
  EXPECT_TRUE(same_values(pdfig1vvv_(x, a, b), wig, RTOL));
  EXPECT_TRUE(same_values(pdfg1_(as22(x), as22(a), as22(b)), as22(wg), RTOL));
  EXPECT_TRUE(same_values(pdfig1_(as22(x), as22(a), as22(b)), as22(wig), RTOL));

  // One value under many parameter pairs: column vector, row and matrix forms.
  const arma::vec w1 = rvec("dgamma(1.3, ga, rate = gb, log = TRUE)");
  const arma::vec wi1 = rvec("dgamma(1/1.3, ga, rate = gb, log = TRUE) - 2 * log(1.3)");
  EXPECT_TRUE(same_values(pdfg1_(1.3, a, b), w1, RTOL));
  EXPECT_TRUE(same_values(pdfig1_(1.3, a, b), wi1, RTOL));
  // The row forms take row vectors, so parameters and expected values are transposed.
  EXPECT_TRUE(same_values(pdfg1r_(1.3, a.t(), b.t()), w1.t(), RTOL));
  EXPECT_TRUE(same_values(pdfig1r_(1.3, a.t(), b.t()), wi1.t(), RTOL));
  EXPECT_TRUE(same_values(pdfg1_(1.3, as22(a), as22(b)), as22(w1), RTOL));
  EXPECT_TRUE(same_values(pdfig1_(1.3, as22(a), as22(b)), as22(wi1), RTOL));
  // The row forms must reproduce the scalar form exactly, not merely within RTOL.
  for (arma::uword g = 0; g < a.n_elem; ++g) {
    EXPECT_EQ(pdfg1r_(1.3, a.t(), b.t())(g), pdfg1_(1.3, a(g), b(g)));
    EXPECT_EQ(pdfig1r_(1.3, a.t(), b.t())(g), pdfig1_(1.3, a(g), b(g)));
  }

  // A vector of values set against every column of the parameter matrices.
  const arma::vec v2 = {0.4, 2.6};
  // The same two values are needed on both sides. R recycles them down the 2-row matrices, setting
  // 0.4 against the first row and 2.6 against the second.
  reval("v2 <- c(0.4, 2.6)");
  EXPECT_TRUE(same_values(pdfg1_(v2, as22(a), as22(b)),
                          rmat("dgamma(v2, matrix(ga, 2), rate = matrix(gb, 2), log = TRUE)"), RTOL));
  EXPECT_TRUE(same_values(
      pdfig1vmm_(v2, as22(a), as22(b)),
      rmat("dgamma(1/v2, matrix(ga, 2), rate = matrix(gb, 2), log = TRUE) - 2 * log(v2)"), RTOL));
}

TEST(PdfGamma, BoundaryValues) {
  // Shape 1 is the exponential distribution, with log density log(b) - b * x; for x = 0.5 and b =
  // 3 that is log(3) - 1.5.
  for (double x : {0.5, 2.0}) EXPECT_NEAR(pdfg1_(x, 1.0, 3.0), std::log(3.0) - 3.0 * x, 1e-15);
  EXPECT_TRUE(std::isnan(pdfg1_(0.0, 1.0, 2.0)));  // 0 * log 0
  // The term (a - 1) * log(x) decides the result at 0: a = 2 gives 1 * -inf = -inf, while a = 0.5
  // gives -0.5 * -inf = +inf.
  EXPECT_EQ(pdfg1_(0.0, 2.0, 1.5), -INFINITY);
  EXPECT_EQ(pdfg1_(0.0, 0.5, 1.5), INFINITY);
  EXPECT_TRUE(std::isnan(pdfig1_(0.0, 2.0, 1.5)));  // +inf meets -inf
  // a + 1 = 0.5 is still positive, so -(a + 1) * log(0) is +inf and again meets -b / 0 = -inf.
  EXPECT_TRUE(std::isnan(pdfig1_(0.0, -0.5, 1.5)));
  // The logarithm of a negative value is NaN and carries through; R would report zero density, a
  // log of -inf, instead.
  EXPECT_TRUE(std::isnan(pdfg1_(-1.0, 2.0, 1.5)));
  EXPECT_TRUE(std::isnan(pdfig1_(-1.0, 2.0, 1.5)));
}

TEST(PdfFamilies, EmptyArgumentsGiveEmptyResults) {
  const arma::vec e;
  const arma::rowvec er;
  // Three rows and no columns, to show that the row count survives when there is nothing to
  // compute.
  const arma::mat none(3, 0);
  EXPECT_EQ(pdfnor1_(e, e, e).n_rows, 0u);
  EXPECT_EQ(pdfnor1_(e, e, 1.0).n_rows, 0u);
  EXPECT_EQ(pdft1_(e, e, 1.0, 3.0).n_rows, 0u);
  EXPECT_EQ(pdft1v_(e, 0.0, 1.0, 3.0).n_rows, 0u);
  EXPECT_EQ(pdfnor11_(e, e, 1.0).n_rows, 0u);
  const arma::mat r = pdfnor1_(none, none, none);
  EXPECT_EQ(r.n_rows, 3u);
  EXPECT_EQ(r.n_cols, 0u);
  // A vector set against a matrix takes its column count from the matrix, so no columns in means
  // no columns out.
  EXPECT_EQ(pdfnor1_(arma::vec{1, 2, 3}, none, 1.0).n_cols, 0u);
  EXPECT_EQ(pdfg1r_(1.0, er, er).n_elem, 0u);
  EXPECT_EQ(pdfig1r_(1.0, er, er).n_elem, 0u);
  EXPECT_EQ(pdfg1_(e, e, e).n_elem, 0u);
  EXPECT_EQ(pdfig1vvv_(e, e, e).n_elem, 0u);
  EXPECT_EQ(pdfg1_(arma::vec{1, 2, 3}, none, none).n_cols, 0u);
}

TEST(PdfFamilies, SizeMismatchesRaiseTheMatrixLibraryErrors) {
  const arma::vec v3 = {1, 2, 3}, v4 = {1, 2, 3, 4};
  const arma::rowvec r3 = {1, 2, 3}, r4 = {1, 2, 3, 4};
  const arma::mat m42(4, 2, arma::fill::ones), m32(3, 2, arma::fill::ones),
      m33(3, 3, arma::fill::ones), m23(2, 3, arma::fill::ones), m22(2, 2, arma::fill::ones);
  const std::string dims = ": incompatible matrix dimensions: ";
  // The message names the first operation that meets unequal sizes, with its operands in order, so
  // rearranging a density formula can change it. In pdfnor1_(v3, v3, v4) the subtraction succeeds
  // and the division by the variance fails. A vector set against a matrix is reported with the
  // matrix's column count, as in 3x2 for v3.
  struct Case { std::function<void()> call; std::string message; };
  const std::vector<Case> cases = {
      {[&] { pdfnor1_(v3, v4, 1.0); }, "subtraction" + dims + "3x1 and 4x1"},
      {[&] { pdfnor1_(v3, v4, v4); }, "subtraction" + dims + "3x1 and 4x1"},
      {[&] { pdfnor1_(v3, m42, 1.0); }, "subtraction" + dims + "3x2 and 4x2"},
      {[&] { pdfnor1_(v3, m42, m42); }, "subtraction" + dims + "3x2 and 4x2"},
      {[&] { pdfnor1_(m32, v4, 1.0); }, "subtraction" + dims + "3x2 and 4x2"},
      {[&] { pdfnor1_(m22, m23, 1.0); }, "subtraction" + dims + "2x2 and 2x3"},
      {[&] { pdfnor1_(v3, v3, v4); }, "element-wise division" + dims + "3x1 and 4x1"},
      {[&] { pdfnor1_(1.0, v3, v4); }, "element-wise division" + dims + "3x1 and 4x1"},
      {[&] { pdfnor1_(m22, m22, m23); }, "element-wise division" + dims + "2x2 and 2x3"},
      {[&] { pdfnor1_(v3, m32, m33); }, "element-wise division" + dims + "3x2 and 3x3"},
      {[&] { pdfnor11_(v3, v4, 1.0); }, "subtraction" + dims + "3x1 and 4x1"},
      {[&] { pdft1_(v3, v4, 1.0, 3.0); }, "subtraction" + dims + "3x1 and 4x1"},
      {[&] { pdft1vv_(v4, v3, 1.0, 3.0); }, "subtraction" + dims + "4x1 and 3x1"},
      {[&] { pdfg1_(v3, v4, v4); }, "element-wise multiplication" + dims + "4x1 and 3x1"},
      {[&] { pdfig1vvv_(v3, v4, v4); }, "element-wise division" + dims + "4x1 and 3x1"},
      {[&] { pdfg1_(v4, v4, v3); }, "element-wise multiplication" + dims + "4x1 and 3x1"},
      {[&] { pdfig1vvv_(v4, v3, v4); }, "element-wise multiplication" + dims + "3x1 and 4x1"},
      {[&] { pdfg1_(1.0, v4, v3); }, "element-wise multiplication" + dims + "4x1 and 3x1"},
      {[&] { pdfig1_(1.0, v4, v3); }, "element-wise multiplication" + dims + "4x1 and 3x1"},
      {[&] { pdfg1r_(1.0, r4, r3); }, "element-wise multiplication" + dims + "1x4 and 1x3"},
      {[&] { pdfig1r_(1.0, r3, r4); }, "element-wise multiplication" + dims + "1x3 and 1x4"},
      {[&] { pdfg1_(1.0, m42, m32); }, "element-wise multiplication" + dims + "4x2 and 3x2"},
      {[&] { pdfg1_(m32, m42, m42); }, "element-wise multiplication" + dims + "4x2 and 3x2"},
      {[&] { pdfig1_(m32, m42, m42); }, "element-wise division" + dims + "4x2 and 3x2"},
      {[&] { pdfg1_(v3, m42, m42); }, "element-wise multiplication" + dims + "4x2 and 3x2"},
      {[&] { pdfig1vmm_(v3, m42, m42); }, "element-wise division" + dims + "4x2 and 3x2"},
  };
  for (const Case& c : cases) {
    // Each call runs twice, once to check the exception type and once to check its text.
    EXPECT_THROW(c.call(), std::logic_error) << c.message;
    EXPECT_THROW_MSG(c.call(), c.message);
  }
}

TEST(PdfAverage, LogMeanExpWithoutOverflow) {
  const double inf = INFINITY, nan = NAN;
  // want is the log of the mean of exp(x), and w holds exp(x - max(x)), so the largest finite
  // entry has weight 1.
  struct Case { arma::rowvec x; double want; arma::rowvec w; };
  // For {0, log 3} the mean is (1 + 3) / 2 = 2 and the weights are 1/3 and 1. Entries near 1000 or
  // -1000 would overflow or underflow if exponentiated directly. A maximum of +inf or -inf gives
  // inf - inf = NaN at that entry, while a NaN beside 1 is passed over by the maximum, leaving
  // weights 1 and NaN.
  const std::vector<Case> cases = {
      {{2.5}, 2.5, {1.0}},
      {{0.0, std::log(3.0)}, std::log(2.0), {1.0 / 3.0, 1.0}},
      {{-1000.0, -1000.0}, -1000.0, {1.0, 1.0}},
      {{1000.0, 1001.0, 999.0}, 1001.0 + std::log((std::exp(-1.0) + 1.0 + std::exp(-2.0)) / 3.0),
       {std::exp(-1.0), 1.0, std::exp(-2.0)}},
      {{-inf, 0.0, std::log(3.0)}, std::log(4.0 / 3.0), {0.0, 1.0 / 3.0, 1.0}},
      {{-inf, -inf}, nan, {nan, nan}},
      {{1.0, inf}, nan, {0.0, nan}},
      {{1.0, nan}, nan, {1.0, nan}},
  };
  for (const Case& c : cases) {
    arma::rowvec w = {7.0, 7.0, 7.0, 7.0, 7.0};  // overwritten whatever it held
    EXPECT_TRUE(same_value(pdfavg_(c.x, w), c.want, 1e-14)) << c.x;
    // same_values checks the shape too, so w must also have shrunk from five entries to the length
    // of x.
    EXPECT_TRUE(same_values(w, c.w, 1e-14)) << c.x;
  }
  // Moderate values against R's direct computation.
  const arma::rowvec x = rvec("ax <- c(-3.2, 0.4, 1.1, -7, 2.25, 0)").t();
  // Starts empty, so the call has to size w itself.
  arma::rowvec w;
  EXPECT_TRUE(same_value(pdfavg_(x, w), rnum("log(mean(exp(ax)))"), 1e-14));
}

TEST(PdfAverage, EmptyRowIsAnError) {
  arma::rowvec w = {4.0, 5.0};
  EXPECT_THROW(pdfavg_(arma::rowvec(), w), std::logic_error);
  EXPECT_THROW_MSG(pdfavg_(arma::rowvec(), w), "max(): object has no elements");
  // The old contents survive both failed calls, so the error must be raised before w is touched.
  EXPECT_TRUE(same_values(w, arma::rowvec{4.0, 5.0}, 0.0));
}
