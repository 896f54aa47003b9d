/*
 * Runs a table of samplers with chains that are too short and checks that each refuses in the same
 * way: an invalid_argument with the common message, no output and no random number used. One set
 * of small data, reshaped where a model wants binary, grouped or two-equation input, serves nearly
 * the whole table. The table entries hide the differing argument lists behind a call that takes
 * only the number of kept draws. Each sampler is then run once with 20 kept draws to show that the
 * limit itself is accepted.
 */
#include "rtest.h"

#include "blockdata.h"
#include "modeltest.h"
#include "tblockml.h"
#include "models/binaryreg.h"
#include "models/binsmoothreg.h"
#include "models/gaussmodel.h"
#include "models/gaussprec.h"
#include "models/groupvarreg.h"
#include "models/smoothreg.h"
#include "models/smoothreg2.h"
#include "models/smoothregind.h"
#include "models/snmodel.h"
#include "models/snvariants.h"
#include "models/studentgrid.h"
#include "models/studentreg.h"
#include "models/surreg.h"
#include "models/tsmoothreg.h"
#include "models/tsmoothreg2.h"
#include "models/tsmoothbasis.h"
#include "models/tsmoothmh.h"

#include <functional>
#include <string>
#include <vector>

using kvtest::reval;
using kvtest::rnum;

// Every stand-alone sampler needs m >= 20 kept draws for the 20 lags of its
// numerical standard error. A shorter chain is refused before the first draw
// (R's generator untouched, nothing printed), in the main estimator's words,
// instead of failing in the standard error after the whole run.
TEST(ShortChains, EveryModelRefusesThemBeforeItsFirstDraw) {
  kvblock::BlockData d = kvblock::blockdata(30, 41);
  // yb is 1 where y lies strictly above its median and 0 elsewhere, so both outcomes occur for the
  // binary models.
  const arma::vec y = d.y, yb = arma::conv_to<arma::vec>::from(d.y > arma::median(d.y));
  const arma::mat X = d.X, B0 = arma::eye(8, 8);
  // The gaussregsn calls take a prior for nine coefficients, one more than the eight used with X
  // elsewhere.
  const arma::vec b0 = d.b0, b0sn = arma::zeros(9);
  const arma::mat B0sn = arma::eye(9, 9);
  const arma::field<arma::mat> none;
  arma::field<arma::uvec> groups(2, 1);
  // regspace includes both ends: rows 0 to 14 and 15 to 29, 15 each, cover all 30 rows.
  groups(0, 0) = arma::regspace<arma::uvec>(0, 14);
  groups(1, 0) = arma::regspace<arma::uvec>(15, 29);
  // Two equations on 15 units: responses side by side, and stacked.
  const arma::mat Y = arma::reshape(y, 15, 2), XY = X.rows(0, 14).cols(0, 3);
  const arma::ivec k = {2, 2};
  // Transposing first puts the two responses of a unit next to each other: ys(2 * i) is Y(i, 0)
  // and ys(2 * i + 1) is Y(i, 1).
  const arma::vec ys = arma::vectorise(Y.t());
  arma::mat Xs(30, 4, arma::fill::zeros);
  for (arma::uword i = 0; i < 15; ++i) {
    // Unit 3 fills rows 6 and 7: its first two regressors go to columns 0 and 1, the other two to
    // columns 2 and 3. The zeros elsewhere keep each equation to its own coefficients, in the row
    // order of ys.
    Xs(2 * i, arma::span(0, 1)) = XY(i, arma::span(0, 1));
    Xs(2 * i + 1, arma::span(2, 3)) = XY(i, arma::span(2, 3));
  }
  const arma::mat Om0 = arma::eye(2, 2), B04 = arma::eye(4, 4);
  const arma::vec b04 = arma::zeros(4), grid = {3, 10}, gridprior = {0.5, 0.5};
  const int n0 = 2;
  // tregnufixedlamk0_ takes its design in another form and gets a data set of its own.
  const kvtblockml::SplineData sd = kvtblockml::splinedata(30, 43, 0.3);

  // The name serves only the failure trace; run receives the number of kept draws.
  struct Model { const char* name; std::function<void(int)> run; };
  // The lambdas hold references to the locals above, so the table must not outlive this test. A
  // new sampler is covered by adding an entry.
  const std::vector<Model> models = {
      {"gaussreg_", [&](int m) { gaussreg_(y, X, b0, B0, 0.5, 1.0, n0, m); }},
      {"gaussreg1_", [&](int m) { gaussreg1_(y, X, b0, B0, 4.0, 2.0, n0, m); }},
      {"gaussregsn00_", [&](int m) { gaussregsn00_(y, X, b0sn, B0sn, 0.5, 1.0, n0, m); }},
      {"gaussregsn0_", [&](int m) { gaussregsn0_(y, X, b0sn, B0sn, 0.5, 1.0, n0, m); }},
      {"gaussregsn_", [&](int m) { gaussregsn_(y, X, b0sn, B0sn, 0.5, 1.0, n0, m); }},
      {"tregnufixed_", [&](int m) { tregnufixed_(y, X, b0, B0, 0.5, 1.0, 5.0, n0, m); }},
      {"treg_", [&](int m) { treg_(y, X, b0, B0, 0.5, 1.0, grid, gridprior, n0, m); }},
      {"binprobit_", [&](int m) { binprobit_(yb, X, b0, B0, n0, m); }},
      {"bintprobit_", [&](int m) { bintprobit_(yb, X, b0, B0, grid, gridprior, n0, m); }},
      {"gaussregclamk_", [&](int m) { kvblock::fitk(d, n0, m); }},
      {"gaussregnclamk_",
       [&](int m) {
         gaussregnclamk_(y, X, b0, d.b0p, d.A0inv, none, arma::mat(), none, d.Fp, d.kf, 0.5, 1.0,
                         d.lamstmean, d.lamstsd, d.escale, n0, m);
       }},
      {"gaussregclam2_",
       [&](int m) {
         // The two bases in A0invp stand in for the block means, factors and sizes passed to the
         // other block models.
         gaussregclam2_(y, X, b0, d.A0inv, none, d.A0invp, 0.5, 1.0, d.lamstmean, d.lamstsd,
                        d.escale, n0, m);
       }},
      {"tregnufixedlamk_",
       [&](int m) {
         tregnufixedlamk_(y, X, b0, d.b0p, d.A0inv, none, arma::mat(), none, d.Fp, d.kf, 0.5, 1.0,
                          d.lamstmean, d.lamstsd, d.escale, 5.0, n0, m);
       }},
      {"tregnufixedlamk0_",
       [&](int m) {
         tregnufixedlamk0_(sd.y, sd.X0, sd.Xs, sd.nk, sd.useq, sd.b0, sd.s2mean, sd.s2sd,
                           sd.lamstmean, sd.lamstsd, sd.escale, 5.0, n0, m);
       }},
      {"tregnufixedlamkMH_",
       [&](int m) {
         tregnufixedlamkMH_(y, X, b0, d.b0p, d.A0inv, none, arma::mat(), none, d.Fp, d.kf, 0.5,
                            1.0, d.lamstmean, d.lamstsd, d.escale, 5.0, n0, m);
       }},
      {"tregnufixedlam2_",
       [&](int m) {
         tregnufixedlam2_(y, X, b0, d.A0inv, none, d.A0invp, 0.5, 1.0, d.lamstmean, d.lamstsd,
                          d.escale, 5.0, n0, m);
       }},
      {"binprobnufixedlamk_",
       [&](int m) {
         // The binary models take yb and no prior values for an error variance.
         binprobnufixedlamk_(yb, X, b0, d.b0p, d.A0inv, none, arma::mat(), none, d.Fp, d.kf,
                             d.lamstmean, d.lamstsd, d.escale, n0, m);
       }},
      {"tbinprobnufixedlamk_",
       [&](int m) {
         tbinprobnufixedlamk_(yb, X, b0, d.b0p, d.A0inv, none, arma::mat(), none, d.Fp, d.kf,
                              d.lamstmean, d.lamstsd, d.escale, 5.0, n0, m);
       }},
      {"gausssure_", [&](int m) { gausssure_(Y, XY, k, b04, B04, 6.0, Om0, n0, m); }},
      {"gausssure1_", [&](int m) { gausssure1_(ys, 15, Xs, 4, b04, B04, 6.0, Om0, n0, m); }},
      {"gaussregh_", [&](int m) { gaussregh_(y, X, groups, b0, B0, 0.5, 1.0, n0, m); }},
  };

  // The first uniform after seed 31. Every refused call below must leave the generator exactly
  // there.
  const double next = rnum("set.seed(31); runif(1)");
  for (const Model& model : models) {
    // 19 is the largest refused value. With n0 = 2 it makes 21 iterations in all, so a check on
    // the total instead of the kept draws would let it through. Zero and a negative count must be
    // refused in the same words.
    for (int m : {19, 1, 0, -3}) {
      SCOPED_TRACE(std::string(model.name) + ", m = " + std::to_string(m));
      // Reseeded for each case, because the uniform read at the end of the previous one has moved
      // the generator.
      reval("set.seed(31)");
      std::string message;
      bool refused = false;
      const std::string out = kvmt::captured([&] {
        // The exception is caught inside the captured call, so that the output can still be
        // returned and inspected.
        try {
          model.run(m);
        } catch (const std::invalid_argument& e) {
          // Only this type counts as a refusal. It derives from std::exception, so its handler has
          // to stand first; the general one merely keeps the message for the report.
          refused = true;
          message = e.what();
        } catch (const std::exception& e) {
          message = e.what();
        }
      });
      EXPECT_TRUE(refused) << "message: " << message;
      EXPECT_EQ(message, kvmt::kShortChain);
      EXPECT_EQ(out, "");
      EXPECT_EQ(rnum("runif(1)"), next) << "nothing drawn";
    }
    // 20 kept draws are enough.
    SCOPED_TRACE(model.name);
    // Capturing here just keeps progress text out of the test log; the draws are not examined.
    kvmt::captured([&] { EXPECT_NO_THROW(model.run(20)); });
  }
}
