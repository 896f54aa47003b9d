\name{kolvantextqvlam0}
\alias{kolvantextqvlam0}
\title{Bayesian Fuzzy Regression-Discontinuity Estimation with Latent Subject Types}
\description{
  Fits the three-type fuzzy regression-discontinuity model by Gibbs sampling
  and computes its log marginal likelihood. Units are compliers (treated
  exactly when the running variable reaches the threshold), never-takers and
  always-takers; the type of a unit is latent where the side of the threshold
  and the treatment received do not reveal it. Each type's outcome function of
  the running variable is a cubic spline in knot-value form, the compliers'
  with one piece on each side of the threshold; the jump of the complier
  function at the threshold is the average treatment effect that the
  estimator reports. Errors are Gaussian or Student-t.

  The model needs all three types in the data: units treated below the
  threshold (always-takers) and units untreated at or above it
  (never-takers), at least two of each, besides untreated units below it and
  treated units at or above it. One-sided non-compliance (no treated unit
  below the threshold, or no untreated unit at or above it) and sharp
  designs are outside the model and are refused before anything is drawn
  (\dQuote{no unit has z < tau and x = 1 ...}).
}
\usage{
kolvantextqvlam0(y, x, z, Wl, Ws, tau, p, mz, mzdel, mzna, mzw, b0c, b0n, b0a,
                 lamstmeanc, lamstsdc, lamstmeann, lamstsdn, lamstmeana, lamstsda,
                 lamscalec, lamscalen, lamscalea, s2meanc, s2sdc, s2meann, s2sdn,
                 s2meana, s2sda, alpha, distribution, nu, n0, m)
}
\arguments{
  Data.
  \item{y}{numeric vector: the outcome of each unit, a continuous outcome
    whose errors within each type are Gaussian or Student-t. A binary (0/1)
    outcome is outside the model: its results are not an estimate of the
    jump (the complier error variance collapses and the types sort the
    outcome's two values instead of the treatment). An outcome with few values is not
    refused, as it may still suit the model.}
  \item{x}{integer vector of the length of \code{y}: the treatment received;
    a value above 0 counts as treated.}
  \item{z}{numeric vector of the length of \code{y}: the running variable.}
  \item{Wl}{\code{NULL}, or a numeric matrix with one row per unit: covariates
    that enter every type's function linearly. With \code{Wl} alone
    (\code{Ws} \code{NULL}) the prior covariance of the compliers' \code{Wl}
    coefficients is the cross-product \eqn{W_c'W_c}{Wc'Wc} of the rows of
    the complier cells (\code{z < tau} untreated, \code{z >= tau} treated),
    so its scale follows the units of the columns: a column in small units
    has its coefficient held close to its prior mean in \code{b0c}, and the
    estimate moves with the units (in a sample of 600 units with two
    columns, dividing one by 1000, to a standard deviation of 0.001, took
    the complier share from 0.45 to 0.02 and the jump's posterior standard
    deviation from 0.22 to 78; columns of standard deviation 0.03 and above
    made no difference). Give such columns in units in which their spread is
    of order 1. With
    both \code{Wl} and \code{Ws} given, and for the never-takers' and
    always-takers' coefficients, the prior follows the inverse cross-product
    and the units of a \code{Wl} column do not matter.}
  \item{Ws}{\code{NULL}, or a numeric matrix with one row per unit: covariates
    that enter every type's function through a spline of their own (or
    linearly, as \code{mzw} says).}

  Threshold and knots.
  \item{tau}{number: the threshold of \code{z}; a unit with \code{z >= tau}
    is above it.}
  \item{p}{two probabilities: that of the quantile of \code{z} left of
    \code{tau} which ends the near-threshold knot segment of the left complier
    piece, and that of the quantile right of \code{tau} which ends the segment
    of the right piece.}
  \item{mz}{two integers: knot grid counts of the segments far from
    \code{tau}, left and right piece.}
  \item{mzdel}{two integers: knot grid counts of the segments close to
    \code{tau}, left and right piece.}
  \item{mzna}{integer 2 x 2 matrix (never \code{NULL}): column 1 for the
    never-takers, column 2 for the always-takers; row 1 the knot count of
    their spline in \code{z} left of \code{tau}, row 2 right of it.

    A knot count of \code{mz}, \code{mzdel} or \code{mzna} is the number of
    points of a grid along which the knots of a segment are walked: a gap
    between neighbouring points is kept where units of the segment's cell lie
    in it (side of \code{tau} by treatment: the compliers' cells for
    \code{mz} and \code{mzdel}, the never-takers' or always-takers' cell on
    that side for \code{mzna}) and merged with the next otherwise, so that a
    grid may have more points than its cell has units. Counts above 100000
    are refused: the walk steps through every point of its grid, in time and
    memory that grow with the count. A cell whose units cannot carry the
    spline that its grids give is refused when the knots are placed, before
    any draw.}
  \item{mzw}{integer matrix with one row per column of \code{Ws} and three
    columns (compliers, never-takers, always-takers): the knot count of that
    covariate's spline in that type's function, 4 or less making the term
    linear. Read only when \code{Ws} is given; may be \code{NULL} otherwise.}

  Prior means.
  \item{b0c}{numeric vector: prior means of the complier coefficients: the two
    free knot values of the left piece, the two of the right piece, then one
    mean per column of \code{Wl}, then per column of \code{Ws} two means for
    a spline term and one for a linear term. With \code{Wl} alone the prior
    spread of a \code{Wl} coefficient about its mean here scales with the
    column's units (see \code{Wl}): the smaller the units, the more its mean
    counts.}
  \item{b0n}{numeric vector: prior means of the never-taker coefficients: the
    intercept, one mean per column of \code{Wl}, the two free knot values of
    the spline in \code{z}, then the \code{Ws} terms as for \code{b0c}.}
  \item{b0a}{numeric vector: the same for the always-takers.}

  Smoothness priors. Each type's coefficients form consecutive blocks: for
  the compliers the left piece, the right piece, one block for the columns of
  \code{Wl} (when given) and one per column of \code{Ws}; for the never-takers
  and always-takers the intercept (with the columns of \code{Wl}), the spline
  in \code{z} and one block per column of \code{Ws}. Block \eqn{j} has a
  smoothness value \eqn{\lambda^*_j}{lamst_j} with a gamma prior and a fixed
  scale \eqn{c_j > 0}; its prior precision is multiplied by
  \eqn{\lambda_j = \lambda^*_j / c_j}{lambda_j = lamst_j / c_j}. Every vector
  below has one positive entry per block of its type.
  \item{lamstmeanc, lamstsdc}{prior means and standard deviations of the
    complier smoothness values.}
  \item{lamstmeann, lamstsdn}{the same for the never-takers.}
  \item{lamstmeana, lamstsda}{the same for the always-takers.}
  \item{lamscalec, lamscalen, lamscalea}{block scales \eqn{c_j} of the
    compliers, never-takers and always-takers. They are in squared units of
    \code{y}: when \code{y} is multiplied by a constant \eqn{a}, the fit
    in the new units (jump and functions times \eqn{a}) needs the prior
    means \code{b0c}, \code{b0n}, \code{b0a} multiplied by \eqn{a} and the
    variance prior means and standard deviations and these scales by
    \eqn{a^2}.}

  Variance priors: each type's error variance has an inverse gamma prior given
  by its mean and standard deviation (positive numbers).
  \item{s2meanc, s2sdc}{prior mean and standard deviation of the complier
    error variance.}
  \item{s2meann, s2sdn}{the same for the never-takers.}
  \item{s2meana, s2sda}{the same for the always-takers.}

  Type prior.
  \item{alpha}{three positive numbers: the Dirichlet prior of the type
    probabilities of compliers, never-takers and always-takers.}

  Error law.
  \item{distribution}{a string: \code{"gaussian"} (exactly) for normal
    errors; any other string (\code{"Gaussian"}, \code{"normal"} and
    \code{NA} included) selects Student-t errors, and \code{nu} is then
    required.}
  \item{nu}{the Student-t degrees of freedom, a positive number (its first
    element is used); read only for Student-t errors, so \code{NULL} will do
    with \code{"gaussian"}.}

  Chain lengths.
  \item{n0}{integer, at least 0: the number of burn-in iterations.}
  \item{m}{integer, at least 20: the number of retained draws. A call runs
    \code{n0 + 3 * m} iterations: the main chain and the two reduced runs of
    the marginal likelihood; this count must be at most 2147483647.
    \code{NA} or \code{NaN} for \code{n0} or \code{m} is refused as such.}
}
\details{
  The case of the model is chosen by the covariate matrices given: both,
  \code{Ws} only, \code{Wl} only, or neither. The knot values of the splines
  have an Ornstein-Uhlenbeck prior of their differences when exactly one
  covariate matrix is given and a prior of g-prior form otherwise.

  Units. Knots are placed from the data and follow \code{z} (and a spline
  covariate) to any units and origin. With both or neither covariate matrix
  the estimate is the same whatever the units and origin of \code{z}, to
  rounding. The Ornstein-Uhlenbeck prior (exactly one covariate matrix)
  makes the increments of the knot values an autoregression whose coefficient
  is 1 minus the knot gap in the units of the variable: it does not depend on
  the origin of \code{z}, but it does depend on its units, and with knot gaps
  of a few units or more (the more knots, the sooner) it comes near singular
  in floating point. A prior whose precision lacks the margin that the
  samplers need to factorise it at any smoothness value (the smallest
  eigenvalue of its unit-diagonal form at least 1e-12 of the largest) is
  refused before any draw, with an error naming the block and its largest
  gap (with gaps of 2 or less, which only a hundred knots and more bring so
  near singular, its number of knot values), and
  \code{z} is best expressed in units in which the gaps are of order 1.
  Grid knots of a spline covariate that a far value leaves fewer than a spline
  block takes (an outlying value empties the grid intervals between it and the
  other values) give way to the covariate's quantiles at as many equally
  spaced probabilities; a column whose quantiles are tied as well ends in an
  error naming the column of \code{Ws}.

  Running variables with few distinct values (ages, years, grades). The knot
  walk counts units, and on a grid finer than the spacing of the values it
  can place more knots between them than the values identify. Where that
  happens (or the walk fails), a complier piece takes as knots the threshold
  and quantiles of its side's distinct values at equally spaced
  probabilities, the value next to the threshold left inside the interval at
  \code{tau}, at most as many knots as the grids would give and at least
  three; the never-takers' and always-takers' splines repeat their grid walks
  over the distinct values. Knots that the data identify are kept as the walk
  places them. A side of the threshold whose complier cell has fewer than
  three distinct values of \code{z}, or a spline whose knots the cells cannot
  identify, is refused before anything is drawn with an error that names the
  cell, its distinct values and the knot counts (\code{mz}, \code{mzdel} or
  \code{mzna}). The value of a complier piece at \code{tau} is then an
  extrapolation from the values nearest to it, whose error the posterior does
  not hold: with whole-year ages 18 to 30 and three of them below
  \code{tau}, the jump's 95\% interval held the true jump in 95\% of 40
  simulated samples of 1,000 units and in 53\% of those of 10,000 units; with
  five to eight values below it, in 85\% to 97\% (the README gives the
  table).

  Values that nearly tie or stray (whole numbers with a jitter or rounding
  noise, values a few ulps apart, whole numbers with a few records carrying
  decimals or halves). The walk over the values as they are can cut tight
  groups of values next to \code{tau} or put knots, there or away from it,
  at values that a few records hold. One decision, once for the whole
  sample, reads the values, each from the values next to it and on the
  scale of the values, and decides at the knots. The body of the values
  grows from the two values next to \code{tau} on each side over each gap
  at most a thousand times as wide as the body so far, and, where every gap
  beside it is wider, over the gaps beyond which lie more units than in it
  (\code{tau} in a tight run of records or in a small block far from the
  rest); what lies beyond a wider gap and holds fewer units is far, however
  many records it holds and however they spread (a typo, a fill value such
  as -1e30 or 9.96921e36, a small cluster of records): it sets no noise and
  joins no rounding, and a spline whose units reach it is placed on the
  others and takes it as its end knot; codes such as 999 beside answers
  from 1 to 7, and a tail whose gaps grow, are part of the body. Values
  within arithmetic's noise of each other (16 ulps of their own magnitude,
  or of a thousand times the gap beside them, so that the same records
  read alike centred at \code{tau}, moved or in other units, and no far
  record or tail sets it) are one value.
  A rounding is one value: a run of values at most a fortieth as wide as
  the gaps that bound it, where two or more groups beside it that units
  share (within five times its narrower gap) tell of it, most of those on
  one side blurred alike (within a fortieth of their own gaps, of its kind,
  not 625 times narrower, and not a pair of values spaced exactly alike:
  prices a cent below whole amounts are two values each), and none is the
  same blur a little wider; a run of two or more values that many units
  share needs three groups beside it; a run that a continuous stretch
  touches reaches as far as its other side tells, and a record of the
  stretch close to it does not make it a wider blur beside other runs.
  So a round trip through Celsius, pounds or single precision is one value
  however many values it leaves exact, a jitter of up to 2\% of the spacing
  is one value however many decimals it was recorded to, on both sides of
  \code{tau} or one, and days beside years held exactly, or a body of
  values beside far codes, are values: no far record, tail, code, cluster
  or window decides how the values near \code{tau} are read. The
  decision starts from the values up to rounding, a walk taking a value
  within a rounding of one of its positions as lying on it. Its ladder
  merges neighbouring values where the sorted gaps between them step up
  fivefold and at least two groups that units share remain, and takes
  values that five times fewer units hold than some value on each side, and
  the runs that identify nothing, to the nearest of the others. A group of a
  rung is a blur where its nearest neighbours that three units hold (within
  five times its nearer gap) are all blurred too, none more than 25 times
  narrower than it (and, for a group wider than a rounding, three blurred
  groups in a row); blurs within an eighth of that gap are near ties, unless
  they are values that units share. A value within that noise below
  \code{tau} is \code{tau} before the cells are counted, and the records of
  a rounding that holds values on both sides of \code{tau} stand for
  \code{tau}: they take its side, as the value they round would, and the
  sample is checked and placed again as it then stands, its values read as
  recorded. Those of a near tie wider than a rounding take \code{tau}'s side
  too, with a warning that counts them; values that units share keep their
  side. A sample refused after records took \code{tau}'s side says so at
  the end of the error, with how many moved.

  The looseness of each spline's value at \code{tau} is its least-squares
  variance there (per unit of error variance) on the units that identify
  it, times those units within two knot intervals of \code{tau}. A run of
  neighbouring values whose units, five times over, are at most those of
  the value on either side of it (of the one inside the range, at an end of
  it) identifies nothing, since each of its few records may be drawn as any
  type, and is left out, though it can carry a spline where three units or
  more hold it and it lies on the grid of the others (each gap next to it,
  to a fortieth, the step between the two nearest values beyond it that
  many units hold: the lowest income bracket beside the next ones). On any
  scale, knots that leave a unit of their spline outside them are no
  placement: a side of a type's spline at one value ends at it. A rung may
  take the sample only where it places every spline whose value at
  \code{tau} the walk leaves identified, but those whose units it takes as
  near ties (held by three units or more), whose values are those ties. (1)
  Where the walk leaves splines loose (looseness above 15), the rung that
  repairs the most of them takes the sample: it places them with a variance
  at \code{tau} 4 times smaller and, where their units are near ties, no
  looser than the warning allows. (2) Where none does, the finest rung of
  near ties takes it where, on a complier cell of near ties, the walk places
  their knots or fails where they fail; where the walk leaves a spline
  looser than the warning allows and places one on close ties (near ties,
  or sets of values blurred alike within an eighth of their gaps) that a
  rung cannot place, the finest such rung takes it, and the sample is
  refused as on those ties. (3) Otherwise the walk's
  knots stand. A spline that the chosen values leave unplaceable is refused
  as on the values they nearly are, the error counting the clusters ("2
  clusters of nearly equal values"), groups ("2 groups of neighbouring
  values") or shared values. A placement kept with a looseness above 150,
  as the units whose values can carry it see it at the values they hold,
  runs with a warning that names the spline, its knots next to the
  threshold and its looseness, says why no scale of the values took the
  sample, and says what the user can do (round \code{z} to the values it
  stands for, or give fewer knots near \code{tau}); a rounded sample warns
  in the words of the sample it rounds. The warning changes no placement,
  and the entry leaves its text as the attribute \code{"knotwarning"} of
  \code{datls}. On 432 ordinary samples of 27 shapes (the README's
  \code{bench/ordinary.R}) the largest looseness kept was 68, and none
  warned. The exported one-sided and across-threshold builders place their
  knots as the estimator places those of a sample made of their units; they
  take their units' sides of \code{tau} as given and move no record.

  Covariates that repeat the running variable. Each type's function of
  \code{z} already holds every linear function of \code{z} and, for the
  compliers, a jump at \code{tau}. A column of \code{Wl} or \code{Ws} that
  is, to rounding (less than \eqn{10^{-8}}{1e-8} of its length left over), a
  linear combination of the other columns of a type's design (its spline in
  \code{z}, its intercept, the compliers' two pieces, the other covariates)
  is refused before anything is drawn, naming the column and what it repeats.
  Columns near such a combination but not on it (\code{z} plus small noise,
  \code{z^2} on a running variable with many values) are kept. On a running
  variable with few distinct values a spline piece can have a knot at each
  value of its side and then holds every function of \code{z} on them:
  \code{z^2} is there an exact combination and is refused.

  The sampler draws from R's random number generator, so results follow
  \code{\link{set.seed}}. It writes progress blocks to the standard output of
  the R process (every 2000th iteration of a Gaussian main run, every 20000th
  of a Student-t main run and of the reduced runs) and a closing block of
  posterior means after the main run. The posterior summaries call
  \code{\link[coda]{mcmc}} and \code{\link[coda]{effectiveSize}} of the
  package \pkg{coda}, which must be attached (it is attached with
  \pkg{kolvantex}).

  A chain that has lost the compliers. The posterior can have a mode in which
  almost no unit is a complier: the never-taker and always-taker functions
  take the units of the mixed cells, and the complier functions, left without
  units, follow their prior. A chain can settle there, from the start or
  partway, or visit it for long stretches, most often in small samples, with
  many covariates, with few compliers, or with few units on one side of
  \code{tau}. The cell counts imply a complier share of their own: the
  treated fraction at or above \code{tau} less the treated fraction below
  it, \eqn{\hat q_c}{qc_hat}, with the binomial standard error \eqn{se} of
  that difference. A retained draw of the complier share is far below it when
  it is below both \eqn{\hat q_c - 2 se}{qc_hat - 2 se} and
  \eqn{\hat q_c / 3}{qc_hat / 3}; when more than a fifth of the retained
  draws are, the call returns its result as usual with a warning that gives
  the posterior mean share, the implied share and that fraction. Its
  treatment effect then describes, in whole or in part, the mode without
  compliers; run the estimation with other seeds and compare their log
  marginal likelihoods (\code{logmargls$logmarg}). Cells whose share lies
  within 2 standard errors of zero cannot tell such a chain from one that
  keeps the compliers, and do not warn.

  The log marginal likelihood. \code{logmargls$logmarg} is the logarithm of
  the density of the data under the model, the priors included, and serves
  to compare models of the same data (knot counts, error laws, covariates,
  priors): the larger, the better the data support the model. It is computed
  at the posterior means \eqn{\theta^*}{theta*} from
  \eqn{\log f(y | \theta^*) + \log p(\theta^*) - \log p(\theta^* | y)}{log
  f(y | theta*) + log p(theta*) - log p(theta* | y)}, the posterior ordinate
  in three factors: that of the smoothness values averaged over the main run,
  that of the variances and type probabilities over a first reduced run with
  the smoothness values held, and that of the coefficients over a second
  reduced run with the variances and type probabilities held as well. A
  reduced run can stay, for its whole length, among type splits that the
  main run did not visit, where the ordinate it averages is far lower, which
  would make the log marginal likelihood too high by as much. Each reduced
  run is therefore set against the same ordinate averaged over the main
  run's type splits (kept at up to 500 of its draws), and where its average
  falls below that by more than a margin (for the ordinate of the variances
  and type probabilities 1, or three times the Monte Carlo error of the
  difference where that is larger, as over short runs; for that of the
  coefficients 10), it is
  run again from the posterior means (the parameters set to them, the types
  drawn from them, 100 draws discarded); the sampler then prints a line that
  says so. Runs the checks pass keep the value they would have without them.

  The numerical standard error \code{logmargls$nse} is the Monte Carlo error
  of \code{logmarg}: the delta-method error of the three averages over their
  own draws, with two more terms added to its variance. Each average is the
  log of a mean of ordinates; the mean is unbiased, its log is not, and where
  a few draws carry the mean (the ordinate of the coefficients typically
  varies by tens over the draws) the log falls short by more than the draws'
  own spread shows, which makes \code{logmarg} too high. The identity holds
  at every point, so the sampler evaluates it also at the posterior means of
  the first and of the second half of the main run (the coefficients moved
  there, their ordinate averaged over the same draws of the second reduced
  run); an estimate there that is lower than \code{logmarg} shows that
  \code{logmarg} is too high by about the difference, and the square of the
  lower one's difference, where below 0, is added. So is the square of each
  reduced run's gap to the main run's type splits where the run averages
  below them: such a gap shows the error of a reduced run that stays in one
  part of the posterior. Differences above 0 are not counted: an estimate
  that comes out higher shows only a point where fewer draws carry the
  mean, and a gap above 0 is what holding the parameters at their posterior
  means does (the types then spread less than over the main run). Log
  marginal likelihoods that differ by a few standard errors do not tell
  models apart; over chain seeds of one sample they spread by about the
  reported error. A chain can also stay, main run and reduced runs alike, in
  a region of the type splits that holds little of the posterior mass (a
  local mode); its value is then lower by the log of that region's share of
  the mass, and nothing in the run shows it: compare the log marginal
  likelihoods of several seeds, and of longer runs.

  Where the main run visited regions of the posterior that lie far apart,
  their mean lies between them, where the likelihood is lower than at most
  of the draws, and the ordinates averaged there say little. When the
  log-likelihood of more than a quarter of the main run's draws (100 of them,
  evenly spaced) exceeds that at the posterior means, or a reduced run, run
  again from the posterior means, still averages its ordinate below the main
  run's by more than its margin, or a number it is computed from (an average
  ordinate, a gap, the likelihood at the posterior means) is NaN or infinite,
  the call returns its result as usual with a warning that says the log
  marginal likelihood cannot be trusted and why. Run a
  longer main run (larger \code{n0} and \code{m}) and other seeds, and
  compare their log marginal likelihoods.

  The checks of the log marginal likelihood. What they found is the
  attribute \code{"check"} of \code{logmargls}, a list:
  \describe{
    \item{\code{redone}, \code{firstredone}}{whether the second (the first)
      reduced run was run again from the posterior means;}
    \item{\code{gap}, \code{firstgap}}{the average log ordinate of the
      coefficients over the second reduced run (of the variances and type
      probabilities over the first) less the same ordinate averaged over the
      main run's type splits, for the run kept;}
    \item{\code{apart}, \code{firstapart}}{whether that run, run again, is
      still below the main run by more than its margin;}
    \item{\code{halfgaps}}{the log marginal likelihood by the same identity
      at the posterior means of the first and of the second half of the main
      run's retained draws, less \code{logmarg} (the lower of the two, where
      below 0, enters \code{nse});}
    \item{\code{above}}{the fraction of 100 evenly spaced main-run draws
      whose log-likelihood exceeds that at the posterior means: about 0
      where the posterior is one region;}
    \item{\code{between}}{whether \code{above} exceeds a quarter, that is,
      the posterior means lie between regions of the posterior;}
    \item{\code{finite}}{whether every number that \code{logmarg}, \code{nse}
      and the gaps are computed from is finite; where one is NaN or infinite,
      \code{nse} is NaN;}
    \item{\code{trusted}}{\code{FALSE} when not \code{finite}, or when
      \code{between}, \code{apart} or \code{firstapart}; the call then warns,
      naming the reason.}
  }

  Invalid arguments end the call with an R error; nothing is returned.
  Before anything is drawn, the call also computes the memory its retained
  draws will take (every stored number per draw times \code{m}, held three
  times over while the result is built, and the main run's type splits kept
  for the checks of both reduced runs, held once: at most 500 of them, each
  with the cross-products of every type's data, quadratic in the type's
  number of coefficients, and the residual sums of squares of the variance
  draws and the type totals) and refuses, naming \code{m} and the size in GB, a run that needs
  more than the machine's physical memory or a draw matrix of more than
  4294967295 elements.
  An interrupt (Ctrl-C) at any time ends the call with R's interrupt
  condition; a failed or interrupted call releases everything it allocated.
}
\value{
  A list of class \code{"kolvantex"} with ten elements. Posterior tables are
  numeric matrices with one row per parameter and the columns
  \code{"postmean"}, \code{"postsd"}, \code{"postmedian"}, \code{"lower"} and
  \code{"upper"} (2.5\% and 97.5\% quantiles) and \code{"ineff"} (inefficiency
  factor: the number of draws over \pkg{coda}'s effective sample size of the
  chain in standard form, centred and divided by its standard deviation, so
  that it does not depend on the units; a chain that is exactly constant has
  the factor 1); prior tables have the columns \code{"priormean"} and
  \code{"priorsd"}; chains are \code{\link[coda]{mcmc}} objects with one row
  per retained draw.
  \item{estimationmethod}{character vector of 11 labels describing the
    method.}
  \item{datls}{the prepared data: outcome and treatment in cell order (cells
    by side of the threshold and treatment received), the per-cell data and
    designs, the knots and quantile points, the knot settings and the cell
    counts \code{Nf}.}
  \item{datintls}{the sample size \code{n}, \code{n0}, \code{p}, \code{m}
    and the block sizes \code{kcf}, \code{knf}, \code{kaf} of the three
    types.}
  \item{atesummary}{posterior table of the treatment effect (one row).}
  \item{atem}{chain of the treatment-effect draws.}
  \item{datgls}{posterior means and standard deviations of the complier,
    never-taker and always-taker functions at their evaluation points:
    \code{ghat}, \code{gsd}, \code{gnhat}, \code{gnsd}, \code{gahat},
    \code{gasd}.}
  \item{thetasummaryls}{posterior tables of the coefficients (\code{betac},
    \code{betan}, \code{betaa}), error variances (\code{s2c}, \code{s2n},
    \code{s2a}), smoothness values \eqn{\lambda_j}{lambda_j} (\code{lamc},
    \code{lamn}, \code{lama}) and type probabilities (\code{q}).}
  \item{thetamls}{the chains of the same parameters; the type probabilities
    are \code{qm}.}
  \item{priormsdls}{prior tables of the same parameters, then the prior mean
    vectors and prior covariance and precision bases of the coefficients.}
  \item{logmargls}{the log marginal likelihood \code{logmarg} and its
    numerical standard error \code{nse}, with its pieces (\code{loglik},
    \code{priors2}, \code{priorbeta}, \code{priorlamst}, \code{priorq},
    \code{pdfbs2q}, \code{pdflamst}), the \code{distribution} argument and
    the degrees of freedom \code{nuval} (\code{NA} for Gaussian errors);
    its attribute \code{"check"} holds what the checks of the log marginal
    likelihood found: those of the reduced runs, the identity at the
    halves' posterior means and whether every number is finite (see
    Details).}
}
\examples{
## Simulated fuzzy design: compliers, never-takers and always-takers; the
## complier function jumps by 1 at the threshold 0.
set.seed(2)
n <- 1000
z <- runif(n, -1, 1)
type <- sample(c("c", "n", "a"), n, replace = TRUE, prob = c(0.5, 0.25, 0.25))
x <- as.integer(type == "a" | (type == "c" & z >= 0))
y <- ifelse(type == "c", 0.5 + 0.8 * z + (z >= 0),
            ifelse(type == "n", 0.2 + 0.5 * sin(2 * z), 1.5 + 0.3 * z)) +
  rnorm(n, sd = 0.3)

## No covariates: every type has two coefficient blocks.
one <- c(1, 1)
fit <- kolvantextqvlam0(
  y = y, x = x, z = z, Wl = NULL, Ws = NULL, tau = 0,
  p = c(0.8, 0.2), mz = c(4L, 4L), mzdel = c(3L, 3L),
  mzna = matrix(4L, 2, 2), mzw = NULL,
  b0c = rep(mean(y), 4), b0n = c(mean(y), 0, 0), b0a = c(mean(y), 0, 0),
  lamstmeanc = one, lamstsdc = one, lamstmeann = one, lamstsdn = one,
  lamstmeana = one, lamstsda = one,
  lamscalec = one, lamscalen = one, lamscalea = one,
  s2meanc = 0.2, s2sdc = 0.2, s2meann = 0.2, s2sdn = 0.2,
  s2meana = 0.2, s2sda = 0.2,
  alpha = c(1, 1, 1), distribution = "gaussian", nu = NULL,
  n0 = 200L, m = 500L)
fit$atesummary
fit$thetasummaryls$q[, c("postmean", "lower", "upper")]
fit$logmargls$logmarg
}
\keyword{models}
\keyword{regression}
