#include "rtest.h"
#include "regression/numderiv.h"

#include <cmath>
#include <string>
#include <vector>

#include "regtest.h"

using kvreg::expect_close;
using kvtest::reval;

namespace {

// Every evaluation of the test objectives is logged: the trial point it got.
std::vector<arma::vec> g_log;

// f(x) = x'Ax/2 + b'x + sf * x0^3 with A = opt.mat6 and b = opt.vec1. It also
// vandalises its own copies, which must not reach the next evaluation.
double quad_record(arma::vec x, qorvmo opt) {
  g_log.push_back(x);
  double f = 0.5 * arma::as_scalar(x.t() * opt.mat6 * x) + arma::dot(opt.vec1, x) +
             opt.sf * x(0) * x(0) * x(0);
  opt.mat6.zeros();
  opt.vec1.fill(1e6);
  opt.sf = 1e6;
  x.fill(1e6);
  return f;
}

// f(x) = sum of x.
double sum_record(arma::vec x, qorvmo) {
  g_log.push_back(x);
  return arma::accu(x);
}

// Sub-vector objective: x with x(idx) = p, then x'Dx/2 with D = data.
double quad_sub(arma::vec p, arma::vec x, arma::uvec idx, arma::mat data) {
  g_log.push_back(p);
  x.elem(idx) = p;
  return 0.5 * arma::as_scalar(x.t() * data * x) + std::exp(p(0));
}

// Contributions of a normal sample, theta = (mu, log sigma):
//   l_i = -log sigma - (y_i - mu)^2 / (2 sigma^2).
const arma::vec* g_base_y = nullptr;
bool g_base_is_callers = false;
arma::vec* g_callers_theta = nullptr;
arma::vec normal_contrib(arma::vec& y, arma::mat& /*X*/, arma::vec& theta) {
  if (g_log.empty()) g_base_is_callers = (&y == g_base_y) && (&theta == g_callers_theta);
  g_log.push_back(theta);
  const double s2 = std::exp(2.0 * theta(1));
  return -theta(1) - arma::square(y - theta(0)) / (2.0 * s2);
}

// Contributions whose count shrinks after the base evaluation.
arma::vec shrinking_contrib(arma::vec& y, arma::mat&, arma::vec& theta) {
  g_log.push_back(theta);
  return g_log.size() == 1 ? arma::vec(y) : arma::vec(y.head(1) * theta(0));
}

// Contributions with one extra value after the base evaluation.
arma::vec growing_contrib(arma::vec& y, arma::mat&, arma::vec& theta) {
  g_log.push_back(theta);
  arma::vec v = y * arma::accu(theta);
  return g_log.size() == 1 ? v : arma::vec(arma::join_cols(v, arma::vec{99.0}));
}

qorvmo quad_options() {
  qorvmo o;
  o.mat6 = {{2.0, 0.5, 0.0}, {0.5, 3.0, -1.0}, {0.0, -1.0, 4.0}};
  o.vec1 = {1.0, -2.0, 0.5};
  o.sf = 0.0;
  return o;
}

// Analytic gradient of quad_record.
arma::vec quad_gradient(const arma::vec& x, const qorvmo& o) {
  arma::vec g = o.mat6 * x + o.vec1;
  g(0) += 3.0 * o.sf * x(0) * x(0);
  return g;
}

}  // namespace

TEST(NumDeriv, GradientStepsAndEvaluationOrder) {
  qorvmo o = quad_options();
  o.sf = 0.3;
  const arma::vec x = {0.0, 5.0, -2.0};
  g_log.clear();
  arma::rowvec g(3);
  gradp_(g, quad_record, x, o);
  ASSERT_EQ(g_log.size(), 4u);
  EXPECT_TRUE(arma::approx_equal(g_log[0], x, "absdiff", 0.0)) << "base first";
  // Steps: 1e-10 at 0, (5 + 5e-8) - 5 at 5, relative 1e-8 at -2; one coordinate each.
  const arma::vec t = {1e-10, 5.0 + 5e-8, -2.0 + 2e-8};
  for (arma::uword i = 0; i < 3; ++i) {
    arma::vec want = x;
    want(i) = t(i);
    EXPECT_TRUE(arma::approx_equal(g_log[i + 1], want, "absdiff", 0.0)) << "coordinate " << i;
  }
  EXPECT_EQ((5.0 + 5e-8) - 5.0, 4.999999969612645e-08);
  // Forward differences: relative rounding error about eps |f| / h.
  expect_close(g.t(), quad_gradient(x, o), 1e-4, "row gradient");

  // The column form gives the same numbers.
  g_log.clear();
  const arma::vec gc = gradp_(quad_record, x, o);
  EXPECT_EQ(g_log.size(), 4u);
  EXPECT_TRUE(arma::approx_equal(gc, arma::vec(g.t()), "absdiff", 0.0));

  // Empty x: one evaluation, empty results.
  g_log.clear();
  EXPECT_EQ(gradp_(sum_record, arma::vec(), o).n_elem, 0u);
  arma::rowvec g0;
  gradp_(g0, sum_record, arma::vec(), o);
  EXPECT_EQ(g_log.size(), 2u);
}

TEST(NumDeriv, GradientSubsetFollowsTheIndexList) {
  const qorvmo o = quad_options();
  const arma::vec x = {0.7, -1.3, 2.4};
  const arma::vec full = quad_gradient(x, o);
  g_log.clear();
  arma::rowvec g(4);
  gradp_(g, quad_record, x, o, arma::uvec{2, 0, 2, 1});
  EXPECT_EQ(g_log.size(), 5u);
  // Unlisted entries keep their values in every evaluation.
  const arma::uvec listed = {2, 0, 2, 1};
  for (arma::uword i = 0; i < 4; ++i) {
    const arma::uvec moved = arma::find(g_log[i + 1] != x);
    ASSERT_EQ(moved.n_elem, 1u);
    EXPECT_EQ(moved(0), listed(i));
  }
  expect_close(g.t(), arma::vec{full(2), full(0), full(2), full(1)}, 1e-6, "subset gradient");

  // A position past the end fails after the base evaluation.
  g_log.clear();
  arma::rowvec g1(1);
  EXPECT_THROW_MSG(gradp_(g1, quad_record, x, o, arma::uvec{3}), "index out of bounds");
  EXPECT_EQ(g_log.size(), 1u);
}

TEST(NumDeriv, CallerSizedGradientErrors) {
  const qorvmo o = quad_options();
  const arma::vec x = {1.0, 2.0, 3.0};
  // Too short: fails once the coordinate past its end has been evaluated;
  // the entries written so far hold the raw differences.
  g_log.clear();
  arma::rowvec g(2, arma::fill::value(-7.0));
  EXPECT_THROW_MSG(gradp_(g, quad_record, x, o), "index out of bounds");
  EXPECT_EQ(g_log.size(), 4u);
  const double f0 = quad_record(x, o);
  arma::vec x1 = x;
  x1(0) = g_log[1](0);
  EXPECT_EQ(g(0), quad_record(x1, o) - f0);
  // Too long: the division by the steps fails after all evaluations.
  g_log.clear();
  arma::rowvec glong(5);
  EXPECT_THROW_MSG(gradp_(glong, quad_record, x, o), "element-wise division");
  EXPECT_EQ(g_log.size(), 4u);
}

TEST(NumDeriv, HessianOfQuadraticIsItsMatrix) {
  const qorvmo o = quad_options();
  const arma::vec x = {0.0, 5.0, -0.5};
  g_log.clear();
  arma::mat H(4, 5, arma::fill::value(-1.0));
  hessp_(H, quad_record, x, o);
  ASSERT_EQ(g_log.size(), 1u + 3u + 6u);
  expect_close(H.submat(0, 0, 2, 2), o.mat6, 1e-7, "Hessian");
  // Outside the leading block H keeps its content.
  EXPECT_TRUE(arma::all(arma::vectorise(H.cols(3, 4)) == -1.0));
  EXPECT_TRUE(arma::all(arma::vectorise(H.row(3)) == -1.0));
  // Steps (unrefined): 0.018227... * max(|x|, 0.01); single steps first, then
  // the pairs (0,0), (1,0), (1,1), (2,0), (2,1), (2,2), a diagonal pair taking
  // two steps along its coordinate.
  const arma::vec h = {0.0001822701624337683, 0.09113508121688414, 0.018227016243376828 * 0.5};
  EXPECT_EQ(h(1), 0.018227016243376828 * 5.0);
  for (arma::uword i = 0; i < 3; ++i) {
    arma::vec want = x;
    want(i) += h(i);
    EXPECT_TRUE(arma::approx_equal(g_log[1 + i], want, "absdiff", 0.0)) << i;
  }
  arma::uword e = 4;
  for (arma::uword i = 0; i < 3; ++i)
    for (arma::uword j = 0; j <= i; ++j, ++e) {
      arma::vec want = x;
      want(i) += h(i);
      want(j) += h(j);
      EXPECT_TRUE(arma::approx_equal(g_log[e], want, "absdiff", 0.0)) << i << "," << j;
    }
}

TEST(NumDeriv, HessianSubsetAndTooSmallTarget) {
  const qorvmo o = quad_options();
  const arma::vec x = {0.3, -0.4, 1.5};
  g_log.clear();
  arma::mat H(2, 2);
  hessp_(H, quad_record, x, o, arma::uvec{2, 0});
  EXPECT_EQ(g_log.size(), 1u + 2u + 3u);
  expect_close(H, arma::mat{{4.0, 0.0}, {0.0, 2.0}}, 1e-7, "subset Hessian");
  for (const arma::vec& t : g_log) EXPECT_EQ(t(1), x(1));

  // A 2 x 2 target for three coordinates: the pair (2,0) is refused before
  // it is evaluated, after the single steps and the pairs that fit.
  g_log.clear();
  arma::mat Hs(2, 2);
  EXPECT_THROW_MSG(hessp_(Hs, quad_record, x, o), "index out of bounds");
  EXPECT_EQ(g_log.size(), 1u + 3u + 3u);
  expect_close(Hs, o.mat6.submat(0, 0, 1, 1), 1e-7, "the written block");

  // A position past the end fails before any evaluation.
  g_log.clear();
  EXPECT_THROW_MSG(hessp_(H, quad_record, x, o, arma::uvec{0, 7}), "index out of bounds");
  EXPECT_EQ(g_log.size(), 0u);
}

TEST(NumDeriv, SubVectorGradientAndHessian) {
  const arma::mat D = {{2.0, 0.5, 0.0, 0.0}, {0.5, 3.0, -1.0, 0.0},
                       {0.0, -1.0, 4.0, 0.2}, {0.0, 0.0, 0.2, 1.0}};
  const arma::vec x = {0.4, 9.0, -0.7, 1.1};  // x(1) is replaced by p
  const arma::uvec idx = {1, 3};
  struct Case { arma::vec p; double step0, step1; };
  const std::vector<Case> cases = {
      {{0.0, 2.0}, 1e-8, 2e-8},           // exact zero: fixed step
      {{1e-20, -3.0}, 1e-28, 3e-8},       // relative even when tiny
  };
  for (const Case& c : cases) {
    arma::vec xx = x;
    xx.elem(idx) = c.p;
    const arma::vec grad = D * xx;
    g_log.clear();
    const arma::rowvec g = gradpp_(quad_sub, c.p, x, idx, D);
    ASSERT_EQ(g_log.size(), 3u);
    EXPECT_EQ(g_log[1](0), c.p(0) + c.step0);
    EXPECT_EQ(g_log[2](1), c.p(1) + c.step1);
    // A step of 1e-28 at 1e-20 changes nothing representable in f.
    if (c.p(0) == 0.0) expect_close(g(0), grad(1) + std::exp(c.p(0)), 1e-5, "d/dp0");
    expect_close(g(1), grad(3), 1e-5, "d/dp1");

    g_log.clear();
    const arma::mat H = hesspp_(quad_sub, c.p, x, idx, D);
    EXPECT_EQ(g_log.size(), 1u + 2u + 3u);
    // exp(p0) adds its second derivative (forward differences: within the step).
    expect_close(H, arma::mat{{D(1, 1) + std::exp(c.p(0)), D(1, 3)}, {D(3, 1), D(3, 3)}}, 2e-2,
                 "sub-vector Hessian");
    EXPECT_NEAR(H(0, 1), D(1, 3), 1e-6);
    EXPECT_NEAR(H(1, 1), D(3, 3), 1e-6);
  }
  // Argument errors come before any evaluation.
  g_log.clear();
  EXPECT_THROW_MSG(gradpp_(quad_sub, arma::vec{1.0}, x, idx, D), "Mat::elem(): size mismatch");
  EXPECT_THROW_MSG(hesspp_(quad_sub, arma::vec{1.0, 2.0}, x, arma::uvec{1, 4}, D),
                   "Mat::elem(): index out of bounds");
  EXPECT_EQ(g_log.size(), 0u);
}

TEST(NumDeriv, JacobianOfNormalContributions) {
  arma::vec y = {0.3, -1.2, 2.2, 0.9, 1.4};
  arma::mat X;
  struct Case { arma::vec theta; arma::vec step; };
  const std::vector<Case> cases = {
      {{-2.0, 0.4}, {(-2.0 - 2e-8) + 2.0, (0.4 + 4e-9) - 0.4}},
      {{-0.005, 0.0}, {(-0.005 - 1e-10) + 0.005, 1e-10}},
  };
  EXPECT_EQ((-2.0 - 2e-8) + 2.0, -1.999999987845058e-08);
  for (const Case& c : cases) {
    arma::vec theta = c.theta;
    g_log.clear();
    g_base_y = &y;
    g_callers_theta = &theta;
    const arma::mat J = jacobp_(normal_contrib, y, X, theta);
    EXPECT_TRUE(g_base_is_callers) << "the base evaluation sees the caller's objects";
    ASSERT_EQ(g_log.size(), 3u);
    EXPECT_EQ(g_log[1](0) - theta(0), c.step(0));
    EXPECT_EQ(g_log[2](1) - theta(1), c.step(1));
    EXPECT_EQ(g_log[1](1), theta(1));
    const double s2 = std::exp(2.0 * theta(1));
    const arma::vec r = y - theta(0);
    const arma::mat want = arma::join_rows(r / s2, -1.0 + arma::square(r) / s2);
    expect_close(J, want, 1e-5, "Jacobian");
  }
  // Fewer values after a step: index error; more values: ignored.
  arma::vec theta = {1.0};
  g_log.clear();
  EXPECT_THROW_MSG(jacobp_(shrinking_contrib, y, X, theta), "index out of bounds");
  g_log.clear();
  const arma::mat J = jacobp_(growing_contrib, y, X, theta);
  EXPECT_EQ(J.n_rows, 5u);
  expect_close(J, y, 1e-6, "extra value ignored");
}

TEST(NumDeriv, OptionsRecordFromRList) {
  reval(R"(vm_opt <- list(extra = "x", sf = 0.5, trf = 2, it = 7L, cs = 3, epsln = 1e-6,
                          sl = -1.5, ns = 4L, mr = 2, co = 1L, printi = 0L, sf = 99))");
  const qorvmo o = makeqorvmooptfromlist_(Rcpp::as<Rcpp::List>(reval("vm_opt")));
  EXPECT_EQ(o.sf, 0.5);  // the first element of that name
  EXPECT_EQ(o.trf, 2.0);
  EXPECT_EQ(o.it, 7.0);
  EXPECT_EQ(o.cs, 3.0);
  EXPECT_EQ(o.cs2, 3.0);
  EXPECT_EQ(o.epsln, 1e-6);
  EXPECT_EQ(o.sl, -1.5);
  EXPECT_EQ(o.ns, 4);
  EXPECT_EQ(o.mr, 2);
  EXPECT_EQ(o.co, 1);
  EXPECT_EQ(o.printi, 0);
  // Unread slots are zero and empty; a copy carries everything.
  EXPECT_EQ(o.dbl18 + o.dbl19 + o.dbl20 + o.dbl32 + o.dbl34, 0.0);
  EXPECT_TRUE(o.vec1.is_empty() && o.mat6.is_empty() && o.mat33.is_empty());
  EXPECT_EQ(o.vec1.n_cols, 1u);
  EXPECT_EQ(o.row26.n_rows, 1u);
  EXPECT_EQ(o.row26.n_cols, 0u);
  qorvmo c = o;
  c.vec29 = {1.0, 2.0};
  c.dbl34 = 4.0;
  const qorvmo d = c;
  EXPECT_EQ(d.sf, 0.5);
  EXPECT_EQ(d.vec29(1), 2.0);
  EXPECT_EQ(d.dbl34, 4.0);

  const std::vector<std::pair<std::string, std::string>> bad = {
      {"vm_opt[names(vm_opt) != 'printi']", "index out of bounds"},
      {"unname(vm_opt)", "index out of bounds"},
      {"replace(vm_opt, 'trf', list(c(1, 2)))", "expecting a single value"},
      {"replace(vm_opt, 'co', list(integer(0)))", "expecting a single value"},
      {"replace(vm_opt, 'ns', list('a'))", "not compatible with requested type"},
      {"replace(vm_opt, 'sl', list(list(1)))", "not compatible with requested type"},
  };
  for (const auto& b : bad)
    EXPECT_THROW_MSG(makeqorvmooptfromlist_(Rcpp::as<Rcpp::List>(reval(b.first))), b.second);
}
