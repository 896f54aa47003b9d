// Latent types in the mixed cells. A unit of cell (0,0) is a complier or a
// never-taker, a unit of cell (1,1) a complier or an always-taker; given the
// current coefficients, variances and type probabilities q,
//   P(complier | y) = q_c f_c(y) / (q_c f_c(y) + q_o f_o(y)),
// with f the normal or the (marginal) Student-t error density of each type.
#include "kolvantex_config.h"
#include "rdd/samplers/typesteps.h"
#include "rdd/samplers/stepsupport.h"
#include "distributions/random.h"
#include "distributions/densities.h"

#include <cmath>

namespace {

// Draws the types of one mixed cell in unit order (one uniform per unit), then
// gathers the complier and other-type groups, each in cell order. The other
// group's entries are written only when it has units.
template <class LogDensity>
void drawcell(const arma::vec& y, const arma::mat& Bc, const arma::mat& Bo,
              const arma::vec& betac, const arma::vec& betao, double s2c, double s2o,
              double logqc, double logqo, int n, arma::ivec& typ, const LogDensity& ld,
              arma::vec& yc, arma::mat& Xc, arma::vec& yo, arma::mat& Xo, int& nc, int& no) {
  nc = rddsteps::drawtypes(y, Bc, Bo, betac, betao, s2c, s2o, logqc, logqo, n, typ, ld);
  no = n - nc;
  arma::uvec ic(nc), io(no);
  for (int k = 0, a = 0, b = 0; k < n; ++k) {
    if (typ(k) == 1)
      ic(a++) = k;
    else
      io(b++) = k;
  }
  yc = y.elem(ic);
  Xc = Bc.rows(ic);
  if (no > 0) {
    yo = y.elem(io);
    Xo = Bo.rows(io);
  }
}

template <class LogDensity>
qortyperddreg typedraw(const arma::field<arma::vec>& ysf, const arma::field<arma::mat>& Bcf,
                       const arma::field<arma::mat>& Bnf, const arma::field<arma::mat>& Baf,
                       const arma::field<arma::vec>& betaf, const arma::field<double>& s2f,
                       arma::field<arma::ivec>& typf, const arma::field<int>& Nf,
                       const arma::vec& q, int flag11, const LogDensity& ld) {
  const double logqc = std::log(q(0));
  const double logqn = std::log(q(1));

  rddsteps::TypeGroups g(Nf);
  // The design fields start as copies of the inputs; the cells that the draw
  // fills are copied only when it leaves them as they are.
  g.Xcf(1, 0) = Bcf(1, 0);
  g.Xcf(0, 1) = Bcf(0, 1);
  g.Xnf(1, 0) = Bnf(1, 0);
  g.Xnf(0, 1) = Bnf(0, 1);
  g.Xnf(1, 1) = Bnf(1, 1);
  g.Xaf(0, 0) = Baf(0, 0);
  g.Xaf(1, 0) = Baf(1, 0);
  g.Xaf(0, 1) = Baf(0, 1);

  drawcell(ysf(0, 0), Bcf(0, 0), Bnf(0, 0), betaf(0, 0), betaf(1, 0), s2f(0, 0), s2f(1, 0),
           logqc, logqn, Nf(0, 0), typf(0, 0), ld, g.ycf(0, 0), g.Xcf(0, 0), g.ynf(0, 0),
           g.Xnf(0, 0), g.ncf(0, 0), g.nof(0, 0));
  if (g.nof(0, 0) == 0) g.Xnf(0, 0) = Bnf(0, 0);
  g.ynf(1, 0) = ysf(1, 0);

  if (flag11 == 1) {
    const double logqa = std::log(q(2));
    drawcell(ysf(1, 1), Bcf(1, 1), Baf(1, 1), betaf(0, 0), betaf(0, 1), s2f(0, 0), s2f(0, 1),
             logqc, logqa, Nf(1, 1), typf(1, 1), ld, g.ycf(1, 1), g.Xcf(1, 1), g.yaf(1, 1),
             g.Xaf(1, 1), g.ncf(1, 1), g.nof(1, 1));
    if (g.nof(1, 1) == 0) g.Xaf(1, 1) = Baf(1, 1);
    g.yaf(0, 1) = ysf(0, 1);
  } else {
    g.Xcf(1, 1) = Bcf(1, 1);
    g.Xaf(1, 1) = Baf(1, 1);
  }

  return g.record(typf);
}

}  // namespace

qortyperddreg styperddgen1_(const arma::field<arma::vec>& ysf, const arma::field<arma::mat>& Bcf,
                            const arma::field<arma::mat>& Bnf, const arma::field<arma::mat>& Baf,
                            arma::field<arma::vec> betaf, arma::field<double> s2f,
                            arma::field<arma::ivec>& typf, arma::field<int> Nf, arma::vec q,
                            int flag11) {
  return typedraw(ysf, Bcf, Bnf, Baf, betaf, s2f, typf, Nf, q, flag11, rddsteps::NormalDensity{});
}

qortyperddreg sttyperddgen1_(const arma::field<arma::vec>& ysf, const arma::field<arma::mat>& Bcf,
                             const arma::field<arma::mat>& Bnf, const arma::field<arma::mat>& Baf,
                             arma::field<arma::vec> betaf, arma::field<double> s2f,
                             arma::field<arma::ivec>& typf, arma::field<int> Nf, arma::vec q,
                             double nu, int flag11) {
  return typedraw(ysf, Bcf, Bnf, Baf, betaf, s2f, typf, Nf, q, flag11,
                  rddsteps::StudentDensity{nu});
}
