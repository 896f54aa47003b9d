#include "kolvantex_config.h"
#include "estimator/checks.h"

#include "splines/blockprior.h"
#include "splines/heldvalues.h"
#include "splines/zdesign.h"
#include "splines/oublocks.h"
#include "splines/splinebasis.h"
#include "splines/threshold.h"
#include "toolkit/rargs.h"
#include "toolkit/chainsize.h"
#include "toolkit/nse.h"
#include "toolkit/rconvert.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace kvest {

namespace {

using kvargs::show;

[[noreturn]] void refuse(const std::string& message) { throw std::invalid_argument(message); }

std::string str(arma::uword v) { return std::to_string(v); }

std::string units(arma::uword n) { return n == 1 ? "1 unit" : str(n) + " units"; }

// "a", "a and b", "a, b and c".
std::string listing(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += (i + 1 == items.size()) ? " and " : ", ";
    out += items[i];
  }
  return out;
}

const char* const kType[3] = {"complier", "never-taker", "always-taker"};
const char* const kTypes[3] = {"compliers", "never-takers", "always-takers"};
const char* const kSuffix[3] = {"c", "n", "a"};

// ---------------------------------------------------------------- knot settings

void checkknotsettings(const Inputs& in) {
  if (in.p.n_elem != 2)
    refuse("p must hold probabilities between 0 and 1, both ends excluded: two of them, for the "
           "knots below and above tau; it has " + str(in.p.n_elem));
  for (arma::uword i = 0; i < 2; ++i)
    if (!(in.p(i) > 0.0 && in.p(i) < 1.0))
      refuse("p must hold probabilities between 0 and 1, both ends excluded (they place the "
             "knots near tau); p" + kvargs::position(i) + " is " + kvargs::showexact(in.p(i)));
  const std::pair<const arma::ivec*, const char*> grids[2] = {{&in.mz, "mz"}, {&in.mzdel, "mzdel"}};
  for (const auto& g : grids) {
    const std::string name = g.second;
    const std::string where = name == "mz" ? "far from tau" : "close to tau";
    if (g.first->n_elem != 2)
      refuse(name + " must hold 2 knot counts, for the complier spline below and above tau (" +
             where + "); it has " + str(g.first->n_elem));
    for (arma::uword i = 0; i < 2; ++i)
      if ((*g.first)(i) < 2)
        refuse(name + " must hold knot counts of at least 2 (a grid of knots " + where +
               " needs two points); " + name + kvargs::position(i) + " is " +
               std::to_string((*g.first)(i)));
  }
  if (in.K.n_rows != 2 || in.K.n_cols != 2)
    refuse("mzna must be a 2 x 2 matrix of knot counts (rows: below and above tau; columns: "
           "never-takers, always-takers); it is " + str(in.K.n_rows) + " x " + str(in.K.n_cols));
  for (arma::uword t = 0; t < 2; ++t) {
    if (in.K(0, t) < 2)
      refuse("mzna" + kvargs::position(2 * t, 2) + " must be at least 2 (the grid of knots of the " +
             kTypes[t + 1] + "' spline below tau needs two points); it is " +
             std::to_string(in.K(0, t)));
    if (in.K(1, t) < 1)
      refuse("mzna" + kvargs::position(2 * t + 1, 2) + " must be at least 1 (the " + kTypes[t + 1] +
             "' spline needs a knot above tau); it is " + std::to_string(in.K(1, t)));
  }
  if (in.hasws) {
    if (in.KW.n_rows != in.W2.n_cols || in.KW.n_cols != 3)
      refuse("mzw must be a " + str(in.W2.n_cols) + " x 3 matrix of knot counts (one row per "
             "column of Ws; columns: compliers, never-takers, always-takers); it is " +
             str(in.KW.n_rows) + " x " + str(in.KW.n_cols));
    for (arma::uword i = 0; i < in.KW.n_elem; ++i)
      if (in.KW(i) < 0)
        refuse("mzw must hold whole non-negative numbers of knots; mzw" +
               kvargs::position(i, in.KW.n_rows) + " is " + std::to_string(in.KW(i)));
  }
}

// ---------------------------------------------------------------- the cells

// Units of the cells (side of tau, treatment received) as the data builders
// sort them: side 1 when z >= tau, treatment 1 when x > 0.
struct Cells {
  arma::uvec untreated, treated;  // x = 0, x = 1
  arma::uvec compliers;           // z < tau with x = 0, z >= tau with x = 1
  arma::uword n[2][2] = {{0, 0}, {0, 0}};  // [side][treatment]
  arma::uvec units[2][2];                  // [side][treatment]: positions, in input order
};

Cells sortcells(const Inputs& in) {
  Cells c;
  const arma::uvec above = in.z >= in.tau;
  const arma::uvec treated = in.x > 0;
  c.untreated = arma::find(treated == 0);
  c.treated = arma::find(treated);
  c.compliers = arma::find(above == treated);
  for (arma::uword s = 0; s < 2; ++s)
    for (arma::uword t = 0; t < 2; ++t) {
      c.units[s][t] = arma::find(above == s && treated == t);
      c.n[s][t] = c.units[s][t].n_elem;
    }
  return c;
}

void checkcells(const Inputs& in, const Cells& c) {
  const std::string tau = " (tau = " + show(in.tau) + ")";
  if (c.n[1][0] + c.n[1][1] == 0)
    refuse("every unit lies below tau" + tau + ": the model needs units on both sides of the "
           "threshold");
  if (c.n[0][0] + c.n[0][1] == 0)
    refuse("every unit lies at or above tau" + tau + ": the model needs units on both sides of "
           "the threshold");
  struct Need {
    int side, treat;
    const char* cell;
    const char* who;
    arma::uword least;
  };
  const Need needs[4] = {
      {0, 0, "z < tau and x = 0", "the compliers' spline below tau and the never-takers' spline need", 1},
      {1, 1, "z >= tau and x = 1", "the compliers' spline above tau and the always-takers' spline need", 1},
      {1, 0, "z >= tau and x = 0", "the never-takers' spline in z needs", 2},
      {0, 1, "z < tau and x = 1", "the always-takers' spline in z needs", 2}};
  for (const Need& e : needs) {
    const arma::uword k = c.n[e.side][e.treat];
    if (k == 0) refuse(std::string("no unit has ") + e.cell + ": " + e.who + " such units");
    if (k < e.least)
      refuse("only " + units(k) + (k == 1 ? " has " : " have ") + e.cell + ": " + e.who +
             " at least " + str(e.least) + " such units");
  }
}

// ---------------------------------------------------------------- knot counts and data

// The knot counts mz, mzdel and mzna are the numbers of points of the grids
// along which the knots of a segment are walked, not numbers of knots: the
// walk keeps a gap between neighbouring points only when units of the
// segment's cell lie in it and merges the others, so that a grid with more
// points than its cell has units runs and only places knots closer to the
// units. Whether a cell's units carry the spline that its grids give is
// decided by the trial placement of checkdesigns, which places the knots as
// the data builders do. What a count can still make impossible is the walk
// itself: it steps through every point of its grid and counts the cell's
// units at each, in time and memory that grow with the count (a count near
// the int limit asks for a grid of 17 GB). Counts above kMaxGridPoints, which
// no design needs and which are almost surely slips, are refused for that.
constexpr int kMaxGridPoints = 100000;

void checkknotcounts(const Inputs& in, const Cells& c) {
  struct Segment {
    const char* arg;       // the argument
    std::string cellname;  // its position in the argument
    int count;
    int side, treat;       // the cell of its units
    std::string what;      // the spline and segment the count is for
  };
  const char* sides[2] = {"below", "above"};
  std::vector<Segment> segments;
  for (int s = 0; s < 2; ++s) {
    const std::string pos = kvargs::position(s);
    segments.push_back({"mz", pos, in.mz(s), s, s,
                        std::string("knots far from tau of the complier spline ") + sides[s] + " tau"});
    segments.push_back({"mzdel", pos, in.mzdel(s), s, s,
                        std::string("knots close to tau of the complier spline ") + sides[s] + " tau"});
  }
  for (int t = 0; t < 2; ++t)
    for (int s = 0; s < 2; ++s)
      segments.push_back({"mzna", kvargs::position(s + 2 * t, 2), in.K(s, t), s, t,
                          std::string("knots of the ") + kTypes[t + 1] + "' spline " + sides[s] + " tau"});
  for (const Segment& g : segments) {
    if (g.count <= kMaxGridPoints) continue;
    const arma::uword n = c.n[g.side][g.treat];
    const std::string most = std::to_string(kMaxGridPoints);
    refuse(std::string(g.arg) + g.cellname + " = " + std::to_string(g.count) + " " + g.what +
           ": the knots are walked along a grid of that many points, which the walk steps "
           "through one by one; grids of more than " + most + " points are refused (a grid "
           "may have more points than its cell has units, " + str(n) + " with " +
           (g.side == 0 ? "z < tau" : "z >= tau") + " and x = " + std::to_string(g.treat) +
           ": the walk merges the gaps without units): give " + g.arg + g.cellname +
           " of at most " + most);
  }
}

// ---------------------------------------------------------------- covariate columns

struct Column {
  const char* matrix;  // "Wl" or "Ws"
  arma::uword index;   // 0-based
  const arma::mat* W;
};

std::string columns(const std::vector<const Column*>& cols) {
  bool same = true;
  for (const Column* c : cols) same = same && c->matrix == cols[0]->matrix;
  std::vector<std::string> items;
  if (same) {
    for (const Column* c : cols) items.push_back(str(c->index + 1));
    return std::string(cols[0]->matrix) + (cols.size() > 1 ? " columns " : " column ") +
           listing(items);
  }
  for (const Column* c : cols) items.push_back(std::string(c->matrix) + " column " + str(c->index + 1));
  return listing(items);
}

// The columns, on the given rows, must be linearly independent of each other
// and (with an intercept) of the constant: the data builders invert their
// cross-products. A column within a relative distance of 1e-9 of the span of
// the earlier ones is refused: its cross-product is singular to working
// precision (requiremargin asks more of the columns of one block). `among`
// qualifies the rows, `whose` the intercept.
void requireindependent(const std::vector<Column>& cols, const arma::uvec& rows, bool intercept,
                        const std::string& among, const std::string& whose) {
  if (cols.empty()) return;
  const arma::uword need = cols.size() + (intercept ? 1 : 0);
  if (rows.n_elem < need) {
    std::vector<const Column*> all;
    for (const Column& c : cols) all.push_back(&c);
    refuse("there are " + units(rows.n_elem) + among + ", too few for " +
           (intercept ? "the intercept" + whose + " and " : std::string()) + columns(all) +
           ": the covariate columns are collinear there");
  }
  const double tiny = 1e-12 * std::sqrt(static_cast<double>(rows.n_elem));
  // The orthonormal basis Q of the columns kept so far and the columns C
  // themselves fill the leading columns of matrices sized once.
  const arma::uword n = rows.n_elem;
  arma::mat Qall(n, cols.size()), Call(n, cols.size());
  std::vector<const Column*> kept;
  for (const Column& col : cols) {
    const arma::mat Q(Qall.memptr(), n, kept.size(), false, true);
    const arma::mat C(Call.memptr(), n, kept.size(), false, true);
    const arma::vec v = arma::vec(col.W->col(col.index)).elem(rows);
    const double scale = arma::abs(v).max();
    arma::vec c = intercept ? arma::vec(v - arma::mean(v)) : v;
    const double norm = arma::norm(c);
    if (scale == 0.0 || norm <= tiny * scale) {
      const std::string what = columns({&col});
      if (intercept) refuse(what + " is constant" + among + " (it duplicates the intercept" + whose + ")");
      refuse(what + " is zero" + among);
    }
    c /= norm;
    arma::vec r = c;
    if (Q.n_cols > 0) {
      r -= Q * (Q.t() * r);
      r -= Q * (Q.t() * r);
    }
    const double rn = arma::norm(r);
    if (rn < 1e-9) {
      // The earlier columns that take part: the weights of the column's
      // least-squares fit on them.
      const arma::vec a = arma::solve(C, c);
      std::vector<const Column*> partners;
      for (arma::uword i = 0; i < kept.size(); ++i)
        if (std::fabs(a(i)) > 1e-6) partners.push_back(kept[i]);
      partners.push_back(&col);
      refuse(columns(partners) + (partners.size() > 1 ? " are collinear" : " is collinear") +
             (intercept ? " (allowing for the intercept" + whose + ")" : std::string()) + among);
    }
    Qall.col(kept.size()) = r / rn;
    Call.col(kept.size()) = c;
    kept.push_back(&col);
  }
}

// The linear block of a type, the never-takers' and always-takers' intercept
// with the columns of Wl or the compliers' columns of Wl, has the
// cross-product of its columns as its prior precision (divided by a number):
// the data builders invert and factorise it, and the samplers factorise it
// again scaled by a smoothness value, alone in the prior ordinate of the
// marginal likelihood. It needs the margin of the spline blocks' priors
// (kvsplines::factoredwithmargin): the smallest eigenvalue of its
// unit-diagonal form at least 1e-12 of the largest. requireindependent
// measures a column's distance from the span of the others (centred beside
// an intercept); the eigenvalue ratio is about the square of that distance
// (a quarter of it for two columns), taken on the columns as the builders use
// them, uncentred. Two columns within about 2e-6 of each other's direction,
// or a column whose variation is below about 1e-6 of its size beside an
// intercept, lack the margin: their cross-product is singular to within a
// few roundings once the samplers scale it, and such samples ended in the
// builders or in the chain with the matrix library's failure.
void requiremargin(const std::vector<Column>& cols, const arma::uvec& rows, bool intercept,
                   const std::string& among, const std::string& whose) {
  if (cols.empty()) return;
  const arma::uword first = intercept ? 1 : 0;
  arma::mat X(rows.n_elem, cols.size() + first, arma::fill::ones);
  for (arma::uword j = 0; j < cols.size(); ++j)
    X.col(j + first) = arma::vec(cols[j].W->col(cols[j].index)).elem(rows);
  const arma::mat P = X.t() * X;
  const double ratio = kvsplines::scaledeigenratio(P);
  if (ratio >= kvsplines::kPrecisionMargin) return;
  // The columns that take part in the near dependence: the large weights of
  // the eigenvector of the smallest eigenvalue of the unit-diagonal form.
  arma::vec d, ev;
  arma::mat H, V;
  kvsplines::unitdiagonal(P, d, H);
  arma::eig_sym(ev, V, H);
  const arma::vec v = arma::abs(V.col(0));
  std::vector<const Column*> partners;
  for (arma::uword j = 0; j < cols.size(); ++j)
    if (v(j + first) >= 0.1 * v.max()) partners.push_back(&cols[j]);
  if (partners.empty())
    for (const Column& col : cols) partners.push_back(&col);
  const std::string why =
      ": the prior precision of their coefficients, their cross-product, lacks the margin that "
      "the samplers need to factorise it at any smoothness value (" +
      kvsplines::marginshortfall(ratio) + "); ";
  if (intercept && partners.size() == 1 && v(0) >= 0.1 * v.max()) {
    const arma::vec w = X.col(1 + (partners[0] - &cols[0]));
    std::ostringstream f;
    f << std::setprecision(3) << arma::norm(w - arma::mean(w)) / arma::norm(w);
    refuse(columns(partners) + " varies" + among + " by only " + f.str() +
           " of its size (its standard deviation over its root mean square), so that it and "
           "the intercept" + whose + " are nearly collinear" + why +
           "subtract a typical value, such as its mean, from the column");
  }
  refuse(columns(partners) + (partners.size() > 1 ? " are" : " is") + " nearly collinear" +
         (intercept ? " (allowing for the intercept" + whose + ")" : std::string()) + among + why +
         "leave a column out or combine them");
}

void checkcolumns(const Inputs& in, const Cells& c) {
  std::vector<Column> wl, all;
  if (in.haswl)
    for (arma::uword j = 0; j < in.W1.n_cols; ++j) wl.push_back({"Wl", j, &in.W1});
  all = wl;
  if (in.hasws)
    for (arma::uword j = 0; j < in.W2.n_cols; ++j) all.push_back({"Ws", j, &in.W2});
  if (all.empty()) return;
  const arma::uvec everyone = arma::regspace<arma::uvec>(0, in.y.n_elem - 1);

  // Each spline term in a column of Ws spans that column's linear function,
  // so the columns of Wl and Ws together, with the intercept, must be
  // independent.
  requireindependent(all, everyone, true, "", "");
  // Wl enters the never-takers' and the always-takers' designs beside their
  // intercepts, and the compliers' design as a block of its own.
  requireindependent(wl, c.untreated, true, " among the units with x = 0", " of the never-takers");
  requireindependent(wl, c.treated, true, " among the units with x = 1", " of the always-takers");
  requireindependent(wl, c.compliers, false,
                     " among the units that can be compliers (z < tau with x = 0, z >= tau with x = 1)",
                     "");
  requiremargin(wl, c.untreated, true, " among the units with x = 0", " of the never-takers");
  requiremargin(wl, c.treated, true, " among the units with x = 1", " of the always-takers");
  requiremargin(wl, c.compliers, false,
                " among the units that can be compliers (z < tau with x = 0, z >= tau with x = 1)",
                "");

  if (!in.hasws) return;
  // Ws column l enters type t as a spline on mzw[l, t] knots (more than 4)
  // or linearly: a spline needs as many distinct values as knots, a linear
  // term a column that is not zero.
  const arma::uvec* rows[3] = {&c.compliers, &c.untreated, &c.treated};
  const char* among[3] = {"among the units that can be compliers", "among the units with x = 0",
                          "among the units with x = 1"};
  for (arma::uword l = 0; l < in.W2.n_cols; ++l) {
    for (int t = 0; t < 3; ++t) {
      const arma::vec v = in.W2.submat(*rows[t], arma::uvec{l});
      const int knots = in.KW(l, t);
      const std::string cell = "mzw" + kvargs::position(l + in.KW.n_rows * t, in.KW.n_rows);
      if (kvsplines::splinecovariate(knots)) {
        const arma::uword distinct = arma::vec(arma::unique(v)).n_elem;
        if (distinct < static_cast<arma::uword>(knots))
          refuse("Ws column " + str(l + 1) + " takes " +
                 (distinct == 1 ? std::string("only 1 distinct value ") : str(distinct) + " distinct values ") +
                 among[t] + "; the " + kType[t] + "s' spline in it has " + cell + " = " +
                 std::to_string(knots) + " knots and needs at least as many distinct values " +
                 "(a count of at most 4 enters the column linearly)");
      } else if (v.n_elem > 0 && arma::abs(v).max() == 0.0) {
        refuse("Ws column " + str(l + 1) + " is zero " + among[t] + ": the " + kTypes[t] +
               " cannot use it (" + cell + " = " + std::to_string(knots) + " enters it linearly)");
      }
    }
  }
}

// ---------------------------------------------------------------- prior settings

void checkpriors(const Inputs& in) {
  const arma::uword h = in.haswl ? in.W1.n_cols : 0;
  const arma::uword s = in.hasws ? in.W2.n_cols : 0;
  // Prior means per covariate term: a spline term (more than 4 knots) has two
  // free knot values, a linear term one coefficient.
  arma::uword cov[3] = {0, 0, 0};
  for (arma::uword l = 0; l < s; ++l)
    for (int t = 0; t < 3; ++t) cov[t] += kvsplines::splinecovariate(in.KW(l, t)) ? 2 : 1;
  const std::string wl = h > 0 ? ", " + str(h) + " for the columns of Wl" : std::string();
  auto ws = [&](int t) {
    return s > 0 ? ", " + str(cov[t]) + " for the columns of Ws (2 per spline term, 1 per linear one)"
                 : std::string();
  };

  const arma::vec* b0[3] = {&in.b0c, &in.b0n, &in.b0a};
  for (int t = 0; t < 3; ++t) {
    const std::string name = std::string("b0") + kSuffix[t];
    const std::string parts = t == 0 ? "4 for the two spline pieces" + wl + ws(t)
                                     : "1 for the intercept" + wl + ", 2 for the spline in z" + ws(t);
    const arma::uword means = (t == 0 ? 4 : 3) + h + cov[t];
    kvargs::requirelength(*b0[t], means, name,
                          std::string("prior means of the ") + kType[t] + " coefficients (" + parts + ")");
    kvargs::requirefinite(*b0[t], name);
  }

  for (int t = 0; t < 3; ++t) {
    const arma::uword blocks = 2 + (t == 0 && h > 0 ? 1 : 0) + s;
    const std::string parts =
        (t == 0 ? std::string("the two spline pieces") + (h > 0 ? ", Wl" : "")
                : std::string("the intercept") + (h > 0 ? " with Wl" : "") + ", the spline in z") +
        (s > 0 ? ", one per column of Ws" : "");
    const std::string what = std::string("values, one per ") + kType[t] + " smoothness block (" + parts + ")";
    const std::pair<const arma::vec*, std::string> settings[3] = {
        {in.lamstmean[t], "the prior mean of a smoothness value"},
        {in.lamstsd[t], "the prior standard deviation of a smoothness value"},
        {in.lamscale[t], "the scale of a smoothness block"}};
    const char* names[3] = {"lamstmean", "lamstsd", "lamscale"};
    for (int k = 0; k < 3; ++k) {
      const std::string name = std::string(names[k]) + kSuffix[t];
      kvargs::requirelength(*settings[k].first, blocks, name, what);
      kvargs::requirepositive(*settings[k].first, name, settings[k].second);
    }
  }

  for (int t = 0; t < 3; ++t) {
    kvargs::requirepositive(in.s2mean[t], std::string("s2mean") + kSuffix[t],
                            std::string("the prior mean of the ") + kTypes[t] + "' error variance");
    kvargs::requirepositive(in.s2sd[t], std::string("s2sd") + kSuffix[t],
                            std::string("the prior standard deviation of the ") + kTypes[t] +
                                "' error variance");
  }

  kvargs::requirelength(in.alpha, 3, "alpha",
                        "Dirichlet parameters (compliers, never-takers, always-takers)");
  // A gamma variate of shape a is 0 to double precision with probability
  // about exp(-744 a): below 0.001 a type probability with no units drawn
  // is almost surely 0 at every draw, and its prior density at the posterior
  // mean is not a number.
  kvargs::requirepositive(in.alpha, "alpha",
                          "the Dirichlet prior of the type probabilities: a smaller value lets a "
                          "drawn probability underflow to 0, a larger one loses the prior density "
                          "to rounding",
                          1e-3, 1e10);
}

// ---------------------------------------------------------------- the designs

// The design of one type on the units that can be of that type, in named
// parts: first the columns the model gives the type whatever the covariates
// (the compliers' two spline pieces; the never-takers' and always-takers'
// intercept and spline in z), then one part per covariate column. The rows of
// compliers are those of cell (0,0), then (1,1); of never-takers (0,0), then
// (1,0); of always-takers (0,1), then (1,1): the data builders' order.
struct Part {
  std::string name;
  arma::mat X;
};

struct TypeDesign {
  int type;             // 0 compliers, 1 never-takers, 2 always-takers
  arma::uvec rows;      // positions of the units in the input
  std::string among;    // the units, as messages name them
  std::vector<Part> parts;
  arma::uword fixed;    // the leading parts that covariates do not add
};

// The spline blocks take the Ornstein-Uhlenbeck form of their prior when
// exactly one covariate matrix is given, the g-prior form otherwise.
bool ouform(const Inputs& in) { return in.haswl != in.hasws; }

std::string distinct(arma::uword k) {
  return k == 1 ? "1 distinct value" : str(k) + " distinct values";
}

arma::uword distinctcount(const arma::vec& v) { return arma::vec(arma::unique(v)).n_elem; }

// The values of z that a placement walked over (v), as messages count them:
// the distinct values of z, or the clusters, groups or shared values of the
// scale the placement took instead.
std::string placedvalues(const arma::vec& z, const arma::vec& v,
                         const kvsplines::valuescale& scale) {
  const std::string counted = kvsplines::valuecount(z, v, scale, "");
  return counted == str(distinctcount(z)) ? distinct(distinctcount(z)) : counted;
}

// The sample's knot placements as the data builders make them
// (kvsplines::describesample).
kvsplines::zdesign placements(const Inputs& in, const Cells& c) {
  arma::field<arma::vec> cells(2, 2);
  for (arma::uword side = 0; side < 2; ++side)
    for (arma::uword x = 0; x < 2; ++x) cells(side, x) = in.z.elem(c.units[side][x]);
  return kvsplines::describesample(cells, in.tau, in.p, in.mz, in.mzdel, in.K, true,
                                   ouform(in) ? 4u : 3u, in.read);
}

// The complier pieces, with their knots placed as the data builders place
// them (placed); a side whose units cannot carry a spline piece is refused.
TypeDesign compliersdesign(const Inputs& in, const Cells& c, const kvsplines::zdesign& placed) {
  TypeDesign d{0, arma::join_cols(c.units[0][0], c.units[1][1]),
               " among the units that can be compliers (z < tau with x = 0, z >= tau with x = 1)",
               {}, 2};
  arma::mat pieces[2];
  for (arma::uword side = 0; side < 2; ++side) {
    const arma::vec zs = in.z.elem(c.units[side][side]);
    const kvsplines::zknots& k = placed.knots[side];
    if (k.placed()) {
      if (k.knots.n_elem < 3 && ouform(in))
        refuse(std::string("the complier spline ") + (side == 0 ? "below" : "above") +
               " tau has only " + str(k.knots.n_elem) + " knots (mz" + kvargs::position(side) +
               " = " + std::to_string(in.mz(side)) + ", mzdel" + kvargs::position(side) + " = " +
               std::to_string(in.mzdel(side)) + " on the " + units(zs.n_elem) +
               " of its cell), fewer than the 3 that its Ornstein-Uhlenbeck prior (exactly one "
               "covariate matrix given) takes: give more knots or more data");
      if (in.haswl || in.hasws) pieces[side] = makesplinedat_(zs, k.knots, 0, 0, 0).Z;
      continue;
    }
    // Where the walk fails on data without repeated (or held) values,
    // neighbouring knots lack units between them; otherwise the knot values
    // lack distinct values of z to identify them.
    const bool sparse = k.status == kvsplines::placement::walkfails && !kvsplines::hasties(k.v);
    // Fewer than 3 values carry no spline piece whatever its knots.
    const bool fewvalues = distinctcount(k.v) < 3;
    const std::string pos = kvargs::position(side);
    refuse(std::string("the complier cell (") + (side == 0 ? "z < tau, x = 0" : "z >= tau, x = 1") +
           ") holds " + units(zs.n_elem) + " at " +
           placedvalues(placed.splines[side].z, k.v, placed.scale) +
           " of z, too few for the complier spline " + (side == 0 ? "below" : "above") +
           " tau with mz" + pos + " = " + std::to_string(in.mz(side)) +
           " knots far from tau and mzdel" + pos + " = " + std::to_string(in.mzdel(side)) +
           " close to it (" +
           (sparse ? "neighbouring knots need at least 2 units between them"
                  : "its knot values need distinct values of z between its knots to identify "
                    "them, at least 3 in all") +
           (fewvalues ? "): no knot count or p" + pos + " places a spline piece on fewer than 3 "
                        "values; give data with more values of z on that side of tau"
                      : "): give fewer knots, another p" + pos + " or more data"));
  }
  // The pieces serve only the check of the covariates against them.
  if (!in.haswl && !in.hasws) return d;
  const arma::uword n0 = pieces[0].n_rows, n1 = pieces[1].n_rows;
  arma::mat below(n0 + n1, pieces[0].n_cols, arma::fill::zeros);
  arma::mat above(n0 + n1, pieces[1].n_cols, arma::fill::zeros);
  below.rows(0, n0 - 1) = pieces[0];
  above.rows(n0, n0 + n1 - 1) = pieces[1];
  d.parts.push_back({"the complier spline piece below tau", below});
  d.parts.push_back({"the complier spline piece above tau", above});
  return d;
}

// The never-takers' (untreated units) or always-takers' (treated units)
// intercept and spline in z across the threshold, knots as the data builders
// place them (placed); refused when their units cannot carry that spline.
TypeDesign acrossdesign(const Inputs& in, const Cells& c, bool never,
                        const kvsplines::zdesign& placed) {
  const int t = never ? 1 : 2;
  const arma::uword x = never ? 0 : 1;
  TypeDesign d{t, arma::join_cols(c.units[0][x], c.units[1][x]),
               never ? " among the units with x = 0" : " among the units with x = 1", {}, 2};
  const arma::vec zl = in.z.elem(c.units[0][x]);
  const arma::vec zr = in.z.elem(c.units[1][x]);
  const arma::ivec counts = in.K.col(x);
  const arma::uword least = ouform(in) ? 4 : 3;
  const std::size_t spline = never ? kvsplines::kNeverTakers : kvsplines::kAlwaysTakers;
  const kvsplines::zknots& k = placed.knots[spline];
  const kvsplines::zspline& s = placed.splines[spline];
  const arma::vec& knots = k.knots;
  const auto valuesbelow = [&] { return placedvalues(s.z, k.v, placed.scale); };
  const auto valuesabove = [&] { return placedvalues(s.zr, k.vr, placed.scale); };
  if (!k.placed()) {
    const std::string below = kvargs::position(2 * x, 2), above = kvargs::position(2 * x + 1, 2);
    refuse(std::string("the ") + kTypes[t] + "' cells (x = " + std::to_string(x) + ") hold " +
           units(zl.n_elem) + " at " + valuesbelow() +
           " of z below tau and " + units(zr.n_elem) + " at " +
           valuesabove() +
           " at or above it, too few for the " + kTypes[t] + "' spline in z with mzna" + below +
           " = " + std::to_string(counts(0)) + " knots below tau and mzna" + above + " = " +
           std::to_string(counts(1)) + " above it (its knot values need distinct values of z "
           "between the knots to identify them" +
           (least > 3 ? std::string(", and its Ornstein-Uhlenbeck prior, with exactly one "
                                    "covariate matrix given, at least 4 knots): give other knot "
                                    "counts, both covariate matrices or neither, or more data")
                      : std::string("): give fewer knots or more data")));
  }
  if (knots.n_elem < least) {
    const std::string below = kvargs::position(2 * x, 2), above = kvargs::position(2 * x + 1, 2);
    refuse(std::string("the ") + kTypes[t] + "' spline in z has only " + str(knots.n_elem) +
           " knots (mzna" + below + " = " + std::to_string(counts(0)) + ", mzna" + above + " = " +
           std::to_string(counts(1)) + " on " + valuesbelow() +
           " of z below tau and " + valuesabove() +
           " at or above it), fewer than the " + str(least) + " that its " +
           (least > 3 ? std::string("Ornstein-Uhlenbeck prior takes (exactly one covariate "
                                    "matrix given): the first knot, which the spline's basis "
                                    "drops, two whose values take the spline's two prior means "
                                    "in b0") + kSuffix[t] + ", and one that the prior's "
                                    "autoregression carries on to"
                      : std::string("prior takes (both covariate matrices given or neither): "
                                    "the first knot, which the spline's basis drops, and two "
                                    "whose values take the spline's two prior means in b0") +
                            kSuffix[t]) +
           "; give more knots or more data");
  }
  if (!in.haswl && !in.hasws) return d;  // nothing to check the spline against
  arma::mat Z, J;
  kvsplines::splineacross(zl, zr, in.tau, knots, Z, J);
  const std::string whose = std::string("the ") + kTypes[t] + "' ";
  d.parts.push_back({whose + "intercept", arma::ones<arma::mat>(Z.n_rows, 1)});
  d.parts.push_back({whose + "spline in z", Z});
  return d;
}

// The covariate columns of type t: each column of Wl, and each column of Ws
// as the type takes it, a spline on its knots (more than 4) or the column
// itself.
void addcovariates(const Inputs& in, int t, TypeDesign& d) {
  if (in.haswl)
    for (arma::uword j = 0; j < in.W1.n_cols; ++j)
      d.parts.push_back({"Wl column " + str(j + 1), in.W1.submat(d.rows, arma::uvec{j})});
  if (!in.hasws) return;
  // The spline blocks of Ws take the g-prior form beside Wl, the
  // Ornstein-Uhlenbeck form without it, which needs one knot more.
  const arma::uword least = in.haswl ? 3 : 4;
  for (arma::uword l = 0; l < in.W2.n_cols; ++l) {
    const arma::vec w = in.W2.submat(d.rows, arma::uvec{l});
    const int knots = in.KW(l, t);
    arma::mat X = w;
    if (kvsplines::splinecovariate(knots)) {
      arma::vec k;
      arma::mat J;
      try {
        kvsplines::covariatespline(w, knots, 0, least, k, X, J);
      } catch (const kvsplines::prior_error&) {
        // The data builders name this column's failure.
        X = w;
      }
    }
    d.parts.push_back({"Ws column " + str(l + 1), X});
  }
}

// The parts named together: "the complier spline pieces below and above tau",
// "the never-takers' intercept and spline in z", then the covariates.
std::string partnames(const TypeDesign& d, const std::vector<arma::uword>& which) {
  std::vector<std::string> names;
  std::size_t i = 0;
  if (which.size() >= 2 && which[0] == 0 && which[1] == 1) {
    names.push_back(d.type == 0 ? "the complier spline pieces below and above tau"
                                : std::string("the ") + kTypes[d.type] + "' intercept and spline in z");
    i = 2;
  }
  for (; i < which.size(); ++i) names.push_back(d.parts[which[i]].name);
  return listing(names);
}

// A covariate column that is, to rounding, a linear combination of the other
// columns of a type's design adds nothing the design can tell apart: the
// least-squares fits that start the chains cannot be formed. Each covariate
// part is taken in turn against the type's own columns and the covariates
// before it; a column whose part left over after the least-squares fit on
// those is below 1e-8 of its length is refused, with the parts that fit it.
void requirenorepeats(const TypeDesign& d) {
  const double tol = 1e-8;
  // The orthonormal basis Q of the columns taken so far and the columns C
  // themselves fill the leading columns of matrices sized once.
  const arma::uword n = d.rows.n_elem;
  arma::uword width = 0;
  for (const auto& part : d.parts) width += part.X.n_cols;
  arma::mat Qall(n, width), Call(n, width);
  std::vector<arma::uword> owner;  // part of each column of C
  for (arma::uword p = 0; p < d.parts.size(); ++p) {
    const arma::mat& X = d.parts[p].X;
    for (arma::uword j = 0; j < X.n_cols; ++j) {
      const double norm = arma::norm(X.col(j));
      if (norm == 0.0) continue;  // a zero column is refused with its own message
      const arma::mat Q(Qall.memptr(), n, owner.size(), false, true);
      const arma::mat C(Call.memptr(), n, owner.size(), false, true);
      const arma::vec v = X.col(j) / norm;
      arma::vec r = v;
      if (Q.n_cols > 0) {
        r -= Q * (Q.t() * r);
        r -= Q * (Q.t() * r);
      }
      const double rn = arma::norm(r);
      if (p >= d.fixed && rn < tol) {
        // The parts that take part in the fit of the column.
        const arma::vec a = arma::solve(C, v);
        std::vector<arma::uword> partners;
        for (arma::uword i = 0; i < a.n_elem; ++i) {
          if (std::fabs(a(i)) <= 1e-6) continue;
          if (partners.empty() || partners.back() != owner[i]) partners.push_back(owner[i]);
        }
        const std::string& name = d.parts[p].name;
        const bool own = partners.size() == 1 && partners[0] == p;
        if (own)
          refuse("the spline in " + name + " has more knot values than its distinct values" +
                 d.among + " identify: give it fewer knots in mzw");
        partners.erase(std::remove(partners.begin(), partners.end(), p), partners.end());
        const bool inz = !partners.empty() && partners[0] < d.fixed;
        refuse(name + " repeats " + partnames(d, partners) + d.among +
               ": to rounding it is a linear combination of " +
               (partners.size() > 1 ? "them" : "it") +
               (inz ? std::string(" (the ") + kType[d.type] +
                          " function of z already holds every linear function of z" +
                          (d.type == 0 ? " and a jump at tau" : "") + ")"
                    : std::string()) +
               "; leave the column out");
      }
      Qall.col(owner.size()) = r / rn;
      Call.col(owner.size()) = v;
      owner.push_back(p);
    }
  }
}
}  // namespace

// ---------------------------------------------------------------- the units

void checkunits(const Inputs& in) {
  const arma::uword n = in.y.n_elem;
  if (n == 0) refuse("y is empty: the estimation needs units");
  kvargs::requirefinite(in.y, "y");
  const std::string per = " must have one value per unit, as y (" + units(n) + "); it has ";
  if (in.x.n_elem != n) refuse("x" + per + str(in.x.n_elem));
  for (arma::uword i = 0; i < n; ++i)
    if (in.x(i) != 0 && in.x(i) != 1)
      refuse("x must hold only 0 (not treated) or 1 (treated); x" + kvargs::position(i) + " is " +
             std::to_string(in.x(i)));
  if (in.z.n_elem != n) refuse("z" + per + str(in.z.n_elem));
  kvargs::requirefinite(in.z, "z");
  kvargs::requirefinite(in.tau, "tau");
  const std::pair<bool, std::pair<const arma::mat*, const char*>> covariates[2] = {
      {in.haswl, {&in.W1, "Wl"}}, {in.hasws, {&in.W2, "Ws"}}};
  for (const auto& c : covariates) {
    if (!c.first) continue;
    const arma::mat& W = *c.second.first;
    const std::string name = c.second.second;
    if (W.n_rows != n)
      refuse(name + " must have one row per unit, as y (" + units(n) + "); it has " +
             str(W.n_rows) + (W.n_rows == 1 ? " row" : " rows"));
    if (W.n_cols == 0) refuse(name + " has no columns: give NULL for no covariates");
    kvargs::requirefinite(W, name);
  }
}

void checkinputs(const Inputs& in) {
  checkunits(in);
  checkknotsettings(in);
  const Cells c = sortcells(in);
  checkcells(in, c);
  checkknotcounts(in, c);
  checkcolumns(in, c);
  checkpriors(in);
  kvtoolkit::requirechain(in.n0, in.m);
  // The main run and the two reduced runs of the marginal likelihood.
  kvtoolkit::requireiterations(in.n0, in.m, 2);
}

kvsplines::zdesign checkdesigns(const Inputs& in, bool movable) {
  const Cells c = sortcells(in);
  kvsplines::zdesign placed = placements(in, c);
  if (movable && arma::any(in.z >= placed.attau && in.z < in.tau)) return placed;
  TypeDesign designs[3] = {compliersdesign(in, c, placed), acrossdesign(in, c, true, placed),
                           acrossdesign(in, c, false, placed)};
  for (int t = 0; t < 3; ++t) addcovariates(in, t, designs[t]);
  for (const TypeDesign& d : designs) requirenorepeats(d);
  return placed;
}

double studentnu(SEXP nu, const std::string& distribution) {
  // Only "gaussian" itself means normal errors; "Gaussian", "normal" or NA
  // ask for Student-t errors and therefore for nu, which the message says.
  if (!kvargs::isnumbers(nu) || Rf_xlength(nu) == 0) {
    const std::string given = distribution == "NA" ? "NA" : "\"" + distribution + "\"";
    const std::string why =
        "distribution = " + given + " asks for Student-t errors with nu degrees of freedom (the "
        "errors are Gaussian only for distribution = \"gaussian\"): ";
    try {
      kvargs::requirefirst(nu, "nu");
    } catch (const std::exception& e) {
      throw Rcpp::not_compatible("%s", (why + e.what()).c_str());
    }
  }
  const double v = rtodouble_(nu);
  kvargs::requirepositive(v, "nu",
                          "the Student-t degrees of freedom: fewer make the likelihood degenerate, "
                          "more make the errors normal, for which distribution = \"gaussian\" is "
                          "meant",
                          0.1, 1e10);
  return v;
}

}  // namespace kvest
