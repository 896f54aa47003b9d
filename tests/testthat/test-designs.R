# Running variables with few distinct values (ages, years, school grades) and
# covariates close to the running variable: every sample either runs or is
# refused before the first draw with a message in the user's terms; none
# passes the checks and then fails in a factorisation.

ds_refusal <- paste0("^the complier cell \\(z (<|>=) tau, x = [01]\\) holds [0-9]+ units at 2 ",
                     "distinct values of z, too few for the complier spline (below|above) tau ",
                     "with mz\\[[12]\\] = 4 knots far from tau and mzdel\\[[12]\\] = 3 close to it ",
                     "\\(.*\\): no knot count or p\\[[12]\\] places a spline piece on fewer ",
                     "than 3 values; give data with more values of z on that side of tau$")

# A sample whose values were moved off their grid is refused as its clean twin
# is, with the twin's distinct values counted as clusters of nearly equal ones.
as_clusters <- function(refusal) {
  refusal <- gsub("\\b1 distinct value\\b", "1 cluster of nearly equal values", refusal)
  gsub("([0-9]+) distinct values", "\\1 clusters of nearly equal values", refusal)
}

test_that("running variables with few distinct values run or are refused in the user's terms", {
  # Whole-number z on 1..k; tau on a value or between two; Gaussian and
  # Student-t errors. A side with 3 or more distinct values carries a spline
  # piece, one with 2 does not.
  grid <- expand.grid(k = c(8, 10, 12), at = c("on", "between", "low", "high"),
                      dist = c("gaussian", "student"), seed = 1:2, stringsAsFactors = FALSE)
  for (i in seq_len(nrow(grid))) {
    g <- grid[i, ]
    tau <- switch(g$at, on = g$k / 2 + 1, between = g$k / 2 + 0.5, low = 3, high = g$k - 1)
    set.seed(g$seed)
    sim <- kv_sim_types(sample(1:g$k, 400, TRUE), tau, g$dist)
    args <- kv_args(sim, distribution = g$dist, n0 = 10L, m = 20L)
    lab <- sprintf("z on 1..%d, tau = %g, %s errors, seed %d", g$k, tau, g$dist, g$seed)
    left <- unique(sim$z[sim$z < tau & sim$x == 0])
    right <- unique(sim$z[sim$z >= tau & sim$x == 1])
    if (min(length(left), length(right)) < 3) {
      expect_error(kv_call(args), ds_refusal, label = lab)
      next
    }
    res <- kv_call(args)
    expect_true(is.finite(res$atesummary[1, "postmean"]), label = lab)
    expect_true(is.finite(res$logmargls$logmarg), label = lab)
    # Each piece's knots are distinct and no more than the distinct values of
    # its cell.
    for (side in 1:2) {
      knots <- res$datls$Kcf[[side]][, 1]
      expect_true(all(diff(knots) > 0), label = lab)
      expect_lte(length(knots), length(if (side == 1) left else right), label = lab)
    }
  }
})

test_that("three values a side carry the g-prior spline in z, not the Ornstein-Uhlenbeck one", {
  # z on 1..6, tau = 3.5: the never-takers' spline in z over the distinct
  # values has 3 knots, which the g-prior form (no covariates) takes and the
  # Ornstein-Uhlenbeck form (exactly one covariate matrix) does not.
  set.seed(1)
  sim <- kv_sim_types(sample(1:6, 1000, TRUE), 3.5)
  res <- kv_call(kv_args(sim, n0 = 10L, m = 20L))
  expect_equal(length(res$datls$Kfls$Knf[[1]]), 3)
  sim$Ws <- cbind(runif(1000))
  expect_error(kv_call(kv_args(sim, n0 = 10L, m = 20L)),
               paste("the never-takers' cells (x = 0) hold 370 units at 3 distinct values of z",
                     "below tau and 147 units at 3 distinct values at or above it, too few for",
                     "the never-takers' spline in z with mzna[1, 1] = 4 knots below tau and",
                     "mzna[2, 1] = 4 above it (its knot values need distinct values of z between",
                     "the knots to identify them, and its Ornstein-Uhlenbeck prior, with exactly",
                     "one covariate matrix given, at least 4 knots)"),
               fixed = TRUE)
})

test_that("the whole-number sample of ten values runs at every seed", {
  # z on 1..10 with tau = 6, five distinct values a side: every seed's sample
  # passes the checks and runs to the end with finite results, none failing
  # in a factorisation after the checks.
  for (seed in 1:8) {
    set.seed(seed)
    sim <- kv_sim_types(sample(1:10, 1000, TRUE), 6)
    res <- kv_call(kv_args(sim, n0 = 10L, m = 20L))
    expect_s3_class(res, "kolvantex")
    expect_true(all(is.finite(res$atem)), label = sprintf("seed %d", seed))
  }
})

test_that("running variables whose values cluster give the answer of the tied values", {
  # Whole numbers 1..k, each unit moved up by up to `jit` (a small fraction of
  # their spacing of 1), the same types and errors for every jit of a k: the
  # knots of every spline are those of the tied values within 2 jit, and the
  # jump is the tied answer to Monte Carlo error (tiny changes of these data
  # move these short chains by up to 2 posterior sds). Knots that the walk
  # places inside the clusters give posterior sds of 3 to 3000.
  knots <- function(res) {
    list(res$datls$Kcf[[1]][, 1], res$datls$Kcf[[2]][, 1], res$datls$Kfls$Knf[[1]],
         res$datls$Kfls$Kaf[[1]])
  }
  for (k in c(8, 10)) {
    tau <- if (k == 8) 5 else 6
    set.seed(k)
    whole <- sample(1:k, 1000, TRUE)
    u <- runif(1000)
    fit <- function(jit) {
      set.seed(1)
      sim <- kv_sim_types(whole + jit * u, tau, scale = (k - 1) / 2)
      kv_call(kv_args(sim, n0 = 300L, m = 1000L))
    }
    tied <- fit(0)
    sd <- tied$atesummary[1, "postsd"]
    for (jit in c(1e-4, 1e-3, 1e-2)) {
      lab <- sprintf("z on 1..%d plus U(0, %g), tau = %g", k, jit, tau)
      res <- fit(jit)
      a <- knots(res)
      b <- knots(tied)
      expect_identical(lengths(a), lengths(b), label = lab)
      if (identical(lengths(a), lengths(b)))
        expect_lte(max(abs(unlist(a) - unlist(b))), 2 * jit, label = lab)
      expect_lt(abs(res$atesummary[1, "postmean"] - tied$atesummary[1, "postmean"]), 2.5 * sd,
                label = lab)
      expect_lt(res$atesummary[1, "postsd"], 2.5 * sd, label = lab)
    }
  }
})

test_that("values that cluster run or are refused as the tied values they nearly are", {
  # The samples of the first test with each unit moved up by up to 0.001: the
  # same knots within 0.002 (a knot is a data value, or a grid position from
  # two of them), or the same refusal with the clusters counted where the
  # tied sample counts distinct values.
  grid <- expand.grid(k = c(8, 10, 12), at = c("on", "between", "low", "high"),
                      dist = c("gaussian", "student"), seed = 1:2, stringsAsFactors = FALSE)
  call <- function(sim, dist) {
    tryCatch(kv_call(kv_args(sim, distribution = dist, n0 = 10L, m = 20L)),
             error = function(e) conditionMessage(e))
  }
  refused <- 0
  for (i in seq_len(nrow(grid))) {
    g <- grid[i, ]
    tau <- switch(g$at, on = g$k / 2 + 1, between = g$k / 2 + 0.5, low = 3, high = g$k - 1)
    set.seed(g$seed)
    sim <- kv_sim_types(sample(1:g$k, 400, TRUE), tau, g$dist)
    lab <- sprintf("z on 1..%d plus U(0, 0.001), tau = %g, %s errors, seed %d", g$k, tau,
                   g$dist, g$seed)
    tied <- call(sim, g$dist)
    sim$z <- sim$z + runif(400, 0, 0.001)
    res <- call(sim, g$dist)
    if (is.character(tied)) {
      refused <- refused + 1
      expect_identical(res, as_clusters(tied), label = lab)
      next
    }
    expect_true(is.list(res), label = lab)
    if (!is.list(res)) next
    expect_true(is.finite(res$atesummary[1, "postmean"]), label = lab)
    for (side in 1:2) {
      a <- res$datls$Kcf[[side]][, 1]
      b <- tied$datls$Kcf[[side]][, 1]
      expect_identical(length(a), length(b), label = lab)
      if (length(a) == length(b)) expect_lte(max(abs(a - b)), 0.002, label = lab)
    }
  }
  expect_gt(refused, 0)
})

test_that("a continuous running variable beside a few distant values is not clustered", {
  # A bulk of continuous values and a few values far from it (outliers, a
  # missing-value code, a far top-code) are no clusters: the complier knots
  # above tau are those of the walk over the values as they are. Placed on as
  # clusters, the first, third and fourth samples would hold two values above
  # tau, too few for a spline piece, and the second would put its whole bulk
  # on [0, 1] on one knot.
  cases <- list(
    list(what = "a uniform bulk beside 30 values 40 away", seed = 5, tau = 0,
         z = function() c(runif(600, -1, 1), runif(30, 40, 40.5)),
         knots = c(0, 0.11978365774266422, 0.23956731548532845, 13.652824249654076,
                   40.479338117991574)),
    list(what = "a uniform bulk beside groups 40 and 80 away", seed = 6, tau = 0,
         z = function() c(runif(1500, -1, 1), runif(20, 40, 40.5), runif(20, 80, 80.5)),
         knots = c(0, 0.1140134126879275, 0.228026825375855, 26.984091210699024,
                   53.740155596022191, 80.496219981345348)),
    list(what = "ages with two decimals, 1% coded 999", seed = 7, tau = 65,
         z = function() {
           z <- round(runif(2000, 18, 90), 2)
           z[sample(2000, 20)] <- 999
           z
         },
         knots = c(65, 67.804, 70.608, 380.072, 999)),
    list(what = "a uniform bulk beside a code 99 for 5%", seed = 9, tau = 0.5,
         z = function() c(runif(800, 0, 1), rep(99, 40)),
         knots = c(0.5, 0.55746041175443684, 0.61492082350887367, 33.409947215672588, 99)))
  for (cs in cases) {
    set.seed(cs$seed)
    z <- cs$z()
    sim <- kv_sim_types(z, cs$tau, scale = diff(range(z)) / 2)
    set.seed(1)
    res <- tryCatch(kv_call(kv_args(sim, n0 = 200L, m = 400L)),
                    error = function(e) conditionMessage(e))
    expect_true(is.list(res), label = cs$what)
    if (!is.list(res)) next
    expect_equal(res$datls$Kcf[[2]][, 1], cs$knots, tolerance = 1e-12, label = cs$what)
  }
})

test_that("knots that the units identify: jitter, a few decimals and far bulks", {
  # Each sample against its reference (n0 = 200, m = 400, chain seed 1):
  # jittered whole numbers against the same whole numbers without the jitter,
  # whole numbers with ten records carrying decimals against the rounded
  # sample (the jump within 2 of the reference's posterior sds, the sd within
  # a factor of 2, or the reference's refusal with its values counted as
  # clusters), and continuous bulks far apart against the knots above tau and
  # the jump of the walk over their values, bit for bit. The walk over the
  # jittered or few-decimals values puts knots that only the jitter or the
  # decimals tell apart next to tau: jumps of -34 (sd 91) and -1 to 94 (sd
  # 60 to 400) at n0 = 500, m = 1000.
  simulate <- function(z, tau) kv_sim_types(z, tau, scale = max(1, diff(range(z)) / 2))
  fit <- function(sim) {
    set.seed(1)
    tryCatch(kv_call(kv_args(sim, n0 = 200L, m = 400L)), error = function(e) conditionMessage(e))
  }
  heavy <- function(n, vals, hv, share) ifelse(rbinom(n, 1, share) == 1, hv, sample(vals, n, TRUE))
  nearly <- list(
    list(what = "jittered whole numbers, a heavy value above tau", seed = 7001, tau = 5.5,
         z = function() c(sample(1:5, 500, TRUE), heavy(500, 6:10, 6, .75)) +
           runif(1000, 0, 1e-3), reference = floor),
    list(what = "jittered whole numbers, two values above tau", seed = 7005, tau = 5.5,
         z = function() c(sample(1:5, 500, TRUE), heavy(500, 7, 6, .72)) + runif(1000, 0, 1e-3),
         reference = floor),
    list(what = "whole numbers with ten decimals, seed 1", seed = 1, tau = 5.5,
         z = function() { z <- sample(1:10, 2000, TRUE); z[1:10] <- runif(10, 1, 10); z },
         reference = round),
    list(what = "whole numbers with ten decimals, seed 4", seed = 4, tau = 5.5,
         z = function() { z <- sample(1:10, 2000, TRUE); z[1:10] <- runif(10, 1, 10); z },
         reference = round))
  for (cs in nearly) {
    set.seed(cs$seed)
    sim <- simulate(cs$z(), cs$tau)
    res <- fit(sim)
    sim$z <- cs$reference(sim$z)
    tied <- fit(sim)
    if (is.character(tied)) {
      expect_identical(res, as_clusters(tied), label = cs$what)
      next
    }
    expect_true(is.list(res), label = cs$what)
    if (!is.list(res)) next
    sd <- tied$atesummary[1, "postsd"]
    expect_lt(abs(res$atesummary[1, "postmean"] - tied$atesummary[1, "postmean"]), 2 * sd,
              label = cs$what)
    expect_lt(res$atesummary[1, "postsd"], 2 * sd, label = cs$what)
    expect_gt(res$atesummary[1, "postsd"], sd / 2, label = cs$what)
  }
  bulks <- list(
    list(what = "a uniform bulk beside a far bulk", seed = 7009,
         z = function() c(runif(800, -1, 1), runif(700, 40, 41)),
         knots = c(0, 0.26780976820737135, 0.53561953641474269, 14.023302574797222,
                   40.998668651562184)),
    list(what = "three far bulks", seed = 7010,
         z = function() c(runif(500, -1, 1), runif(500, 40, 41), runif(500, 80, 81)),
         knots = c(0, 20.019271813612431, 40.038543627224861, 53.691869532751539,
                   80.998521343804896)))
  for (cs in bulks) {
    set.seed(cs$seed)
    sim <- simulate(cs$z(), 0)
    res <- fit(sim)
    expect_true(is.list(res), label = cs$what)
    if (!is.list(res)) next
    expect_equal(res$datls$Kcf[[2]][, 1], cs$knots, tolerance = 1e-14, label = cs$what)
  }
})

test_that("covariates that the model can tell from the running variable run", {
  set.seed(7)
  sim <- kv_sim(n = 400)
  for (w in list(sim$z + rnorm(400, sd = 1e-3), sim$z^2, sim$z * rnorm(400))) {
    sim$Wl <- cbind(w)
    res <- kv_call(kv_args(sim, n0 = 10L, m = 20L))
    expect_true(is.finite(res$atesummary[1, "postmean"]))
  }
})

test_that("jittered, repeated, rounded-apart and few-held values give the clean sample's answer", {
  # Each sample beside its clean one, with the same types and errors (n0 =
  # 200, m = 400, chain seed 1): the jump within 2 of the clean sample's
  # posterior sds, its sd within a factor of 2. The walk over the perturbed
  # values as they are, which cuts the values' tight groups next to tau or
  # places knots at values that a few units hold, misses every one of them.
  fit <- function(sim) {
    set.seed(1)
    kv_call(kv_args(sim, n0 = 200L, m = 400L))
  }
  half <- function(v) v + ifelse(v == max(v), -0.5, 0.5)
  cases <- list(
    list(what = "whole numbers 1-10 plus a jitter of 0.055", seed = 1, tau = 5.5,
         make = function(w) w + runif(1000, 0, 0.055)),
    list(what = "the same on another seed", seed = 2, tau = 5.5,
         make = function(w) w + runif(1000, 0, 0.055)),
    list(what = "R's jitter", seed = 3, tau = 5.5, make = function(w) jitter(w)),
    list(what = "half of the units 1e-6 higher", seed = 4, tau = 5.5,
         make = function(w) w + 1e-6 * rbinom(1000, 1, .5)),
    list(what = "years with noise of a few ulps", seed = 5, tau = 1995.5, shift = 1990,
         make = function(w) w + runif(1000, 0, 2 * 2^-42)),
    list(what = "tenths computed half as v / 10 and half as v * 0.1", seed = 1, tau = 0.55,
         values = 1:10, divide = 10,
         make = function(w) ifelse(runif(1000) < .5, w, (10 * w) * 0.1)),
    list(what = "a jitter of 1e-6 on whole numbers scaled by 1e-3 about 1e6", seed = 7,
         tau = 1e6 + 5.5e-3, scale = 1e-3, shift = 1e6,
         make = function(w) w + runif(1000, 0, 1e-6)),
    list(what = "5 units moved from 6 to tau = 5.5", seed = 8, tau = 5.5,
         make = function(w) { w[which(w == 6)[1:5]] <- 5.5; w }),
    list(what = "1% of the records moved to halves", seed = 9, tau = 5.5, n = 2000,
         make = function(w) { i <- sample(2000, 20); w[i] <- half(w)[i]; w }),
    list(what = "5% stray values", seed = 14, tau = 5.5,
         make = function(w) { i <- sample(1000, 50); w[i] <- runif(50, 1, 10); w }),
    list(what = "1% stray values, then a jitter of 1e-6", seed = 11, tau = 5.5,
         make = function(w) { i <- sample(1000, 10); w[i] <- runif(10, 1, 10);
                              w + runif(1000, 0, 1e-6) }),
    list(what = "0.5% stray values, then a jitter of 1e-3", seed = 12, tau = 5.5,
         make = function(w) { i <- sample(1000, 5); w[i] <- runif(5, 1, 10);
                              w + runif(1000, 0, 1e-3) }),
    list(what = "values 1-60, 60% at 30, a jitter of 1e-3", seed = 13, tau = 30.5, heavy = TRUE,
         make = function(w) w + runif(1000, 0, 1e-3)))
  for (cs in cases) {
    set.seed(cs$seed)
    n <- if (is.null(cs$n)) 1000 else cs$n
    w <- if (isTRUE(cs$heavy)) ifelse(runif(n) < .6, 30, sample(1:60, n, TRUE))
         else sample(if (is.null(cs$values)) 1:10 else cs$values, n, TRUE)
    if (!is.null(cs$divide)) w <- w / cs$divide
    if (!is.null(cs$scale)) w <- w * cs$scale
    if (!is.null(cs$shift)) w <- w + cs$shift
    z <- cs$make(w)
    scale <- max(1, diff(range(w)) / 2)
    # The same types and errors for both samples (fit sets the chain's seed).
    set.seed(cs$seed + 100)
    perturbed <- kv_sim_types(z, cs$tau, scale = scale)
    set.seed(cs$seed + 100)
    unperturbed <- kv_sim_types(w, cs$tau, scale = scale)
    res <- fit(perturbed)
    clean <- fit(unperturbed)
    m0 <- clean$atesummary[1, "postmean"]
    s0 <- clean$atesummary[1, "postsd"]
    expect_lt(abs(res$atesummary[1, "postmean"] - m0), 2 * s0, label = cs$what)
    expect_lt(res$atesummary[1, "postsd"], 2 * s0, label = cs$what)
    expect_gt(res$atesummary[1, "postsd"], s0 / 2, label = cs$what)
  }
})

test_that("continuous bulks beside far codes, a heavy code or far bulks keep the walk over their values", {
  # Samples that the placement on the values the units would hold refused or
  # gave too small a jump sd keep the walk's knots over the values as they
  # are, without a warning (n0 = 200, m = 400, chain seed 1). The last has a
  # complier mean of sin(3 z) plus the jump on its near bulk [-1, 0], which
  # the walk resolves; its clusters' placement (knots -81, -41 and 0) gives
  # 1.67 (0.06).
  fit <- function(sim, distribution = "gaussian") {
    set.seed(1)
    tryCatch(kv_call(kv_args(sim, distribution = distribution, n0 = 200L, m = 400L)),
             error = function(e) conditionMessage(e))
  }
  codes <- function(share, code) {
    z <- runif(2000, -1, 1)
    for (s in c(-1, 1)) {
      i <- sample(which(sign(z) == s), round(share * sum(sign(z) == s)))
      z[i] <- code * s
    }
    z
  }
  simulate <- function(z) kv_sim_types(z, 0, scale = max(1, diff(range(z)) / 2))
  bulks <- function() {
    z <- c(runif(300, -81, -80), runif(300, -41, -40), runif(300, -1, 0), runif(5000, 0, 1))
    type <- sample(c("c", "n", "a"), length(z), TRUE, prob = c(.5, .25, .25))
    x <- as.integer(type == "a" | (type == "c" & z >= 0))
    mu <- ifelse(type == "c", sin(3 * z) + (z >= 0),
                 ifelse(type == "n", kv_truth$gn(z / 41), kv_truth$ga(z / 41)))
    list(y = mu + 0.3 * rnorm(length(z)), x = x, z = z, Wl = NULL, Ws = NULL, tau = 0)
  }
  cases <- list(
    list(what = "codes 999 and -999 for 2% of either side", sim = function() simulate(codes(.02, 999)),
         piece = 1, knots = c(-999, -333.13637399387858, -0.20456099081784485,
                              -0.10228049540892242, 0)),
    list(what = "codes 99 and -99 for 0.5%", sim = function() simulate(codes(.005, 99)),
         piece = 2, knots = c(0, 0.10076673473231496, 0.20153346946462991, 33.13435564630975, 99)),
    list(what = "codes 999 and -999, Student-t errors", sim = function() simulate(codes(.02, 999)),
         distribution = "student", piece = 2,
         knots = c(0, 0.11250763507559894, 0.22501527015119788, 333.15001018010076, 999)),
    list(what = "40 units above tau beside a code 99 for 1,000",
         sim = function() simulate(c(runif(800, -1, 0), runif(40, 0, 1), rep(99, 1000))),
         piece = 2, knots = c(0, 0.22002440341748297, 0.3535857975948602, 0.55428335070610046,
                              0.81969831860624254, 99)),
    list(what = "a bulk at tau beside two far bulks", sim = bulks, piece = 1,
         knots = c(-80.986922424519435, -54.18953298125416, -27.392143537988886,
                   -0.59475409472361207, -0.29737704736180604, 0)))
  for (cs in cases) {
    set.seed(1)
    res <- fit(cs$sim(), if (is.null(cs$distribution)) "gaussian" else cs$distribution)
    expect_true(is.list(res), label = cs$what)
    if (!is.list(res)) next
    expect_equal(res$datls$Kcf[[cs$piece]][, 1], cs$knots, tolerance = 1e-14, label = cs$what)
    expect_null(attr(res$datls, "knotwarning"), label = cs$what)
  }
})

test_that("knots next to the threshold that the units hardly identify run with a warning", {
  # 200 continuous units above tau beside a code 99 for 1,000: no values the
  # units hold identify the piece above tau better than the walk over them,
  # whose value at tau its units hold only loosely (posterior sd 1.4). The
  # estimation runs with the walk's knots and a warning that names them and
  # says what the user can do; an ordinary sample does not warn.
  set.seed(1)
  z <- c(runif(800, -1, 0), runif(200, 0, 1), rep(99, 1000))
  sim <- kv_sim_types(z, 0, scale = max(1, diff(range(z)) / 2))
  a <- kv_args(sim, n0 = 50L, m = 100L)
  set.seed(1)
  expect_warning(res <- do.call(kolvantextqvlam0, a),
                 paste0("^the knots of the complier spline above tau next to the threshold \\(0, ",
                        "0.009820487 and 0.2153766\\) leave its value at tau, on which the jump ",
                        "rests, loosely identified by the units of z: its least-squares variance ",
                        "there is 351 times that of the mean of the 37 units within two knot ",
                        "intervals of tau.*round z to the values they stand for"))
  expect_equal(res$datls$Kcf[[2]][, 1],
               c(0, 0.009820487117394805, 0.21537659276509658, 0.43439796043094248,
                 0.7364969069021754, 99), tolerance = 1e-14)
  set.seed(2)
  b <- kv_args(kv_sim_types(sample(1:10, 1000, TRUE), 5.5), n0 = 50L, m = 100L)
  expect_no_warning(do.call(kolvantextqvlam0, b))
})

test_that("a few records off the grid of whole numbers give the clean sample's answer or the knot warning", {
  # Whole numbers with records that a merge, data entry or a conversion left
  # off their grid, each beside the same sample without them (the same types
  # and errors; n0 = 500, m = 1000, chain seed 1): the jump within 2 of the
  # clean sample's posterior sds (3 where records crossed tau), its sd within
  # a factor of 2. The knots that the walk places on the few records, below
  # the smallest whole number, between whole numbers or at tau, gave sds of
  # 2.5 to 45 times the clean ones. One record at tau on clean whole numbers
  # leaves five values above tau for five knot values, and runs with the knot
  # warning naming them.
  S <- function(z, tau, seed, errors = "gaussian") {
    set.seed(seed)
    n <- length(z)
    t <- sample(c("c", "n", "a"), n, TRUE, prob = c(.5, .25, .25))
    r <- z >= tau
    u <- (z - tau) / max(1, diff(range(z)) / 2)
    e <- if (errors == "gaussian") rnorm(n) else rt(n, 5)
    y <- ifelse(t == "c", .5 + .8 * u - .5 * u^2 + r,
                ifelse(t == "n", .2 + .5 * sin(2 * u), 1.5 + .3 * u)) + .3 * e
    list(y = y, x = as.integer(t == "a" | (t == "c" & r)), z = z, Wl = NULL, Ws = NULL, tau = tau)
  }
  fit <- function(sim, distribution) {
    set.seed(1)
    a <- kv_args(sim, distribution = distribution, n0 = 500L, m = 1000L)
    res <- withCallingHandlers(do.call(kolvantextqvlam0, a),
                               warning = function(w) invokeRestart("muffleWarning"))
    list(mean = unname(res$atesummary[1, "postmean"]), sd = unname(res$atesummary[1, "postsd"]),
         warned = !is.null(attr(res$datls, "knotwarning")))
  }
  twodecimals <- function(z, seed, share) {
    set.seed(seed)
    u <- runif(length(z)) < share
    z[u] <- z[u] + round(runif(sum(u), -.5, .5), 2)
    z
  }
  cases <- list(
    list(what = "a Likert scale with 3% two-decimal records, two below 1", tau = 5.5, seed = 78,
         clean = function() { set.seed(13316); sample(1:10, 1000, TRUE) },
         off = function(z) twodecimals(z, 15577, .03)),
    list(what = "class sizes with 5% of records carrying decimals", tau = 25, seed = 78,
         clean = function() { set.seed(12648); sample(10:45, 1000, TRUE, prob = dnorm(10:45, 28, 8)) },
         off = function(z) { set.seed(13818); u <- runif(1000) < .05; z[u] <- z[u] + runif(sum(u)); z }),
    list(what = "a Likert scale with 2% half points, one at tau", tau = 5.5, seed = 89,
         clean = function() { set.seed(123393); sample(1:10, 1000, TRUE) },
         off = function(z) { set.seed(124364); u <- runif(1000) < .02; z[u] <- z[u] + .5; z }),
    list(what = "the same with Student-t errors", tau = 5.5, seed = 89, errors = "student",
         clean = function() { set.seed(123393); sample(1:10, 1000, TRUE) },
         off = function(z) { set.seed(124364); u <- runif(1000) < .02; z[u] <- z[u] + .5; z }),
    list(what = "ages with 3% two-decimal records, a knot on one below 18", tau = 21, seed = 78,
         clean = function() { set.seed(11969); floor(runif(1000, 18, 31)) },
         off = function(z) twodecimals(z, 15577, .03)),
    list(what = "one record at tau", tau = 5.5, seed = 85, warns = TRUE,
         clean = function() { set.seed(1008); sample(1:10, 1000, TRUE) },
         off = function(z) { j <- sample(which(abs(z - 5.5) == .5), 1); z[j] <- 5.5; z }))
  for (cs in cases) {
    errors <- if (is.null(cs$errors)) "gaussian" else cs$errors
    zc <- cs$clean()
    z <- cs$off(zc)
    distribution <- if (errors == "gaussian") "gaussian" else "student"
    res <- fit(S(z, cs$tau, cs$seed, errors), distribution)
    clean <- fit(S(zc, cs$tau, cs$seed, errors), distribution)
    crossed <- sum((z >= cs$tau) != (zc >= cs$tau))
    near <- abs(res$mean - clean$mean) < (if (crossed > 1) 3 else 2) * clean$sd &&
      res$sd < 2 * clean$sd && res$sd > clean$sd / 2
    expect_true(near || isTRUE(cs$warns), label = cs$what)
    expect_identical(res$warned, isTRUE(cs$warns), label = cs$what)
  }
})

test_that("a type's cell on one cluster of a side gives the clean sample's answer, its knots reaching every unit", {
  # Jittered whole numbers 1..10 whose always-takers below tau = 5.5 hold
  # only the cluster at 5, or whose never-takers at or above it hold only the
  # cluster at 6: that side's knots start (or end) at the cluster's extreme
  # away from tau, as the clean sample's start at its one value, so that
  # every unit lies within them. Each sample beside the same sample without
  # the jitter (the same types and errors; n0 = 200, m = 400, chain seed 1):
  # the jump within 2 of the clean sample's posterior sds, its sd within a
  # factor of 2.
  fit <- function(sim) {
    force(sim)  # drawn before the chain's seed is set
    set.seed(1)
    res <- kv_call(kv_args(sim, n0 = 200L, m = 400L))
    for (x in 0:1) {
      knots <- res$datls$Kfls[[if (x == 0) "Knf" else "Kaf"]][[1]][, 1]
      expect_true(all(sim$z[sim$x == x] >= min(knots) & sim$z[sim$x == x] <= max(knots)))
    }
    res$atesummary[1, c("postmean", "postsd")]
  }
  cluster <- function(jitter, type) {
    set.seed(71)
    w <- sample(1:10, 1000, TRUE)
    t <- sample(c("c", "n", "a"), 1000, TRUE, prob = c(.5, .25, .25))
    if (type == "a") {
      t[w < 5.5 & t == "a"] <- "n"
      t[which(w == 5)[1:20]] <- "a"
    } else {
      t[w > 5.5 & t == "n"] <- "a"
      t[which(w == 6)[1:20]] <- "n"
    }
    u <- (w - 5.5) / 4.5
    y <- ifelse(t == "c", kv_truth$gc(u) + (w > 5.5),
                ifelse(t == "n", kv_truth$gn(u), kv_truth$ga(u))) + 0.3 * rnorm(1000)
    list(y = y, x = as.integer(t == "a" | (t == "c" & w > 5.5)), z = w + runif(1000, 0, jitter),
         Wl = NULL, Ws = NULL, tau = 5.5)
  }
  for (type in c("a", "n")) for (jitter in c(1e-6, 0.05)) {
    what <- sprintf("%s on one cluster, jitter %g", if (type == "a") "always-takers" else "never-takers",
                    jitter)
    clean <- fit(cluster(0, type))
    res <- fit(cluster(jitter, type))
    expect_lt(abs(res[1] - clean[1]), 2 * clean[2], label = what)
    expect_lt(res[2], 2 * clean[2], label = what)
    expect_gt(res[2], clean[2] / 2, label = what)
  }
  # Two units of a type just beside tau, inside the cluster next to it, the
  # rest of their side without that type: the cluster, a near tie with tau,
  # would take tau and leave the two outside the knots. With a jitter of a
  # thousandth, the knots of both types' splines are those of the same
  # sample without the jitter, within 2 jitters, and reach every unit (fit
  # checks it). Whole numbers with tau = 5.01 and the two treated units at 5
  # give 1.26 (0.12), and the jittered sample that answer. With tau = 5.999
  # and two untreated units at 6, knots a thousandth apart at tau, the
  # posterior has two modes: the sample gives -0.44 (0.14) without the jitter
  # and 0.10 (0.19) with it, for a true jump of 1: only the knots are
  # compared.
  corner <- function(jitter, tau, x, at) {
    set.seed(3)
    w <- sample(1:10, 1000, TRUE)
    sim <- kv_sim_types(w + runif(1000, 0, jitter), tau, scale = 4.5)
    here <- if (x == 1) sim$z < tau else sim$z >= tau
    sim$x[here] <- 1L - x
    two <- which(here)[1:2]
    sim$z[two] <- if (jitter > 0) at else round(at)
    sim$x[two] <- x
    sim
  }
  knots <- function(sim) {
    set.seed(1)
    res <- kv_call(kv_args(sim, n0 = 0L, m = 20L))
    c(res$datls$Kfls$Knf[[1]][, 1], res$datls$Kfls$Kaf[[1]][, 1])
  }
  for (cs in list(list(tau = 5.01, x = 1L, at = c(5.0001, 5.0006)),
                  list(tau = 5.999, x = 0L, at = c(6.0001, 6.0006)))) {
    what <- sprintf("two units beside tau = %g", cs$tau)
    clean <- corner(0, cs$tau, cs$x, cs$at)
    jittered <- corner(1e-3, cs$tau, cs$x, cs$at)
    a <- knots(clean)
    b <- knots(jittered)
    expect_identical(length(a), length(b), label = what)
    if (length(a) == length(b)) expect_lte(max(abs(a - b)), 2e-3, label = what)
    clean <- fit(clean)
    res <- fit(jittered)
    if (cs$tau > 5.5) next
    expect_lt(abs(res[1] - clean[1]), 2 * clean[2], label = what)
    expect_lt(res[2], 2 * clean[2], label = what)
    expect_gt(res[2], clean[2] / 2, label = what)
  }
})

test_that("values on two grids, beside a few far values or finer on one side of tau carry every spline", {
  # Counts kept one by one up to 60 and in tens beyond, ages in months up to
  # 23 and in years beyond, whole numbers beside a code 999 or beside two
  # entry errors ten times their size, whole years below tau and months above
  # it, days below tau and months of 30 days above it. A rung of their values
  # merges the fine grid into one wide group, or the body beside the far
  # values into one value: it repairs one loose spline and leaves the others,
  # which their values carry, without knots.
  # Each runs on the walk over its values, with the answer that the walk
  # gives (n0 = 500, m = 1000, chain seed 1; jump within 2 of that posterior
  # sd, sd within a factor of 2) and no knot warning.
  cases <- list(
    list(what = "counts then tens", seed = 500909, tau = 49.5, simseed = 500986,
         ref = c(0.806, 0.345), z = function() {
           v <- pmin(ceiling(exp(rnorm(1000, log(30), .9))), 400)
           ifelse(v > 60, 10 * round(v / 10), v)
         }),
    list(what = "months then years", seed = 532626, tau = 11.5, simseed = 532703,
         ref = c(1.189, 0.263), z = function() {
           m <- floor(runif(1000, 0, 72))
           ifelse(m < 24, m, 12 * floor(m / 12))
         }),
    list(what = "a code 999", seed = 1205980, tau = 61.5, simseed = 1205981,
         ref = c(0.597, 0.601), z = function() {
           z <- rbinom(300, 100, .6)
           z[sample(300, 1)] <- 999
           z
         }),
    list(what = "counts beside two entry errors", seed = 40635, tau = 60.5, simseed = 40636,
         ref = c(1.647, 0.856), z = function() {
           z <- rbinom(200, 100, .6)
           z[sample(200, 2)] <- 50 + 10 * runif(2, 50, 150)
           z
         }),
    list(what = "years then months", seed = 1800060, tau = 17, simseed = 1800061,
         ref = c(1.292, 0.328), z = function() {
           a <- runif(500, 14, 22)
           ifelse(a < 18, floor(a), floor(a * 12) / 12)
         }),
    list(what = "days then months", seed = 1800120, tau = 365, simseed = 1800121,
         ref = c(1.149, 0.149), z = function() {
           z <- sample(0:729, 2000, TRUE)
           ifelse(z >= 365, 365 + 30 * floor((z - 365) / 30), z)
         }))
  for (cs in cases) {
    set.seed(cs$seed)
    z <- cs$z()
    set.seed(cs$simseed)
    sim <- kv_sim_types(z, cs$tau, scale = max(1, diff(range(z)) / 2))
    set.seed(1)
    res <- kv_call(kv_args(sim, n0 = 500L, m = 1000L))
    expect_lt(abs(res$atesummary[1, "postmean"] - cs$ref[1]), 2 * cs$ref[2], label = cs$what)
    expect_lt(res$atesummary[1, "postsd"], 2 * cs$ref[2], label = cs$what)
    expect_gt(res$atesummary[1, "postsd"], cs$ref[2] / 2, label = cs$what)
    expect_null(attr(res$datls, "knotwarning"), label = cs$what)
  }
})

test_that("dates by month before a reform and by day after it carry the complier spline above tau", {
  # Dates over two years before a reform by month and from the reform on by
  # day (days relative to it; 40% on the first D days), tau at one of the
  # days. Each day is held by dozens of units: the days are values, as narrow
  # beside the months as whole numbers with a jitter of a ninth, and a rung
  # that merges them would leave the complier cell above tau on one value.
  # The spline piece above tau takes its knots at the days, and the jump is
  # the truth (1) within 2 posterior sds (n0 = 500, m = 1000, chain seed 1);
  # with a jitter of a millionth of a day the knots are the same to the
  # jitter and the jump the clean one within 2 of its sds.
  months <- as.numeric(seq(as.Date("2018-01-01"), as.Date("2019-12-01"), by = "month") -
                         as.Date("2020-01-01"))
  dates <- function(n, days) ifelse(runif(n) < .6, sample(months, n, TRUE), sample(0:(days - 1), n, TRUE))
  fit <- function(z, tau, seed) {
    force(z)
    set.seed(seed)
    sim <- kv_sim_types(z, tau, scale = max(1, diff(range(z)) / 2))
    set.seed(1)
    kv_call(kv_args(sim, n0 = 500L, m = 1000L))
  }
  cases <- list(list(seed = 530001, n = 1000, days = 5, tau = 2),
                list(seed = 530011, n = 3000, days = 4, tau = 1),
                list(seed = 530021, n = 1000, days = 6, tau = 3))
  for (cs in cases) {
    lab <- sprintf("%d days, tau = %g", cs$days, cs$tau)
    set.seed(cs$seed)
    z <- dates(cs$n, cs$days)
    clean <- fit(z, cs$tau, cs$seed + 1)
    above <- clean$datls$Kcf[[2]][, 1]
    expect_equal(above, seq(cs$tau, cs$days - 1), label = lab)
    expect_lt(abs(clean$atesummary[1, "postmean"] - 1), 2 * clean$atesummary[1, "postsd"], label = lab)
    set.seed(cs$seed + 2)
    jittered <- z + runif(cs$n, 0, 1e-6)
    res <- fit(jittered, cs$tau, cs$seed + 1)
    expect_identical(length(res$datls$Kcf[[2]][, 1]), length(above), label = lab)
    expect_lte(max(abs(res$datls$Kcf[[2]][, 1] - above)), 1e-6, label = lab)
    expect_lt(abs(res$atesummary[1, "postmean"] - clean$atesummary[1, "postmean"]),
              2 * clean$atesummary[1, "postsd"], label = lab)
  }
})

test_that("a type whose units on one side of tau sit at one value gets knots that reach them", {
  # Household sizes 1 to 9; the never-takers at or above tau = 4 all at 9,
  # or the always-takers below tau = 6 all at 1. The spline across the
  # threshold of that type ends at the one value, so that every unit lies
  # within its knots; the jump is the truth (1) within 3 posterior sds, the
  # same in other units of z (times 2.54, divided by 12, times 10, plus
  # 1000).
  household <- function(seed, tau, who) {
    set.seed(seed)
    z <- sample(1:9, 1000, TRUE, prob = c(.28, .33, .15, .13, .06, .03, .01, .005, .005))
    t <- sample(c("c", "n", "a"), 1000, TRUE, prob = c(.5, .25, .25))
    if (who == "n") z[t == "n" & z >= tau] <- max(z[z >= tau])
    if (who == "a") z[t == "a" & z < tau] <- min(z[z < tau])
    r <- z >= tau
    u <- (z - tau) / 4
    y <- ifelse(t == "c", kv_truth$gc(u) + r, ifelse(t == "n", kv_truth$gn(u), kv_truth$ga(u))) +
      .3 * rnorm(1000)
    list(y = y, x = as.integer(t == "a" | (t == "c" & r)), z = z, Wl = NULL, Ws = NULL, tau = tau)
  }
  units <- list(function(z) z, function(z) z * 2.54, function(z) z / 12, function(z) z * 10,
                function(z) z + 1000)
  for (cs in list(list(seed = 530031, tau = 4, who = "n"), list(seed = 530041, tau = 6, who = "a"))) {
    sim <- household(cs$seed, cs$tau, cs$who)
    jumps <- c()
    for (k in seq_along(units)) {
      moved <- sim
      moved$z <- units[[k]](sim$z)
      moved$tau <- units[[k]](sim$tau)
      set.seed(1)
      res <- kv_call(kv_args(moved, n0 = 500L, m = 1000L))
      lab <- sprintf("%s at one value, units %d", cs$who, k)
      for (x in 0:1) {
        knots <- res$datls$Kfls[[if (x == 0) "Knf" else "Kaf"]][[1]][, 1]
        u <- moved$z[moved$x == x]
        expect_true(all(u >= min(knots) & u <= max(knots)), label = lab)
      }
      jumps <- rbind(jumps, res$atesummary[1, c("postmean", "postsd")])
      expect_lt(abs(jumps[k, 1] - 1), 3 * jumps[k, 2], label = lab)
    }
    expect_lt(max(abs(sweep(jumps, 2, jumps[1, ]))), 1e-6)
  }
})

test_that("a few records off the grid of values too few for a spline piece are refused as those values", {
  # Counts of children (0 to 8) with tau = 2: the complier cell below tau
  # holds two values, too few for its spline piece. With 2% of the records
  # carrying decimals the walk places the piece on the few records between
  # them, which identify nothing (each may be drawn as any type): the sample
  # is refused as the clean one, counting the two values that units share.
  call <- function(sim) {
    set.seed(1)
    tryCatch(kv_call(kv_args(sim, n0 = 10L, m = 20L)), error = function(e) conditionMessage(e))
  }
  for (seed in 1:2) {
    set.seed(seed)
    sim <- kv_sim_types(pmin(rpois(1000, 1.8), 8), 2, scale = 4)
    clean <- call(sim)
    set.seed(seed + 10)
    u <- runif(1000) < .02
    sim$z[u] <- sim$z[u] + runif(sum(u))
    expect_match(clean, "at 2 distinct values of z, too few for the complier spline below tau")
    expect_identical(call(sim), sub("2 distinct values", "2 shared values", clean))
  }
})

test_that("a near segment a rounding wide repeats no knot", {
  # Whole numbers 1..10, half of them converted to feet and back, a few ulps
  # off; tau = 6, a value. The cell above tau holds 6 and 6 + 1 ulp, and its
  # 0.2-quantile is the latter: the walk's near segment is one ulp wide and
  # places tau twice, which no spline basis takes. The sample runs as its
  # whole numbers do.
  set.seed(2)
  w <- sample(1:10, 1000, TRUE)
  z <- w
  i <- sample(1000, 500)
  z[i] <- (z[i] / 0.3048) * 0.3048
  fit <- function(z) {
    set.seed(7)
    sim <- kv_sim_types(z, 6, scale = 4.5)
    set.seed(1)
    kv_call(kv_args(sim, n0 = 200L, m = 400L))
  }
  res <- fit(z)
  clean <- fit(w)
  expect_true(all(diff(res$datls$Kcf[[2]][, 1]) > 0))
  expect_lt(abs(res$atesummary[1, "postmean"] - clean$atesummary[1, "postmean"]),
            2 * clean$atesummary[1, "postsd"])
})

test_that("a rounding is one value: round trips and jitters recorded to decimals get their clean twin's outcome", {
  # Whole numbers with the example's types and errors (the twin), and the
  # same units with their values through feet and back (on half of the
  # records), or with a jitter of 0.1% or 1% of the spacing recorded to 4 or
  # 3 decimals. Where the twin is refused (two values at or above tau), so
  # is the perturbed sample, its values counted as clusters; where it runs,
  # the perturbed sample gives its answer (the jump within 2 of the twin's
  # posterior sds, the sd within a factor of 2) on its knots moved by at most
  # twice the largest move of a unit. Every unit lies within its spline's
  # knots.
  fit <- function(sim) {
    set.seed(1)
    tryCatch(kv_call(kv_args(sim, n0 = 500L, m = 1000L)), error = function(e) conditionMessage(e))
  }
  knots <- function(res) {
    list(res$datls$Kcf[[1]][, 1], res$datls$Kcf[[2]][, 1], res$datls$Kfls$Knf[[1]][, 1],
         res$datls$Kfls$Kaf[[1]][, 1])
  }
  feet <- function(z) { i <- runif(length(z)) < .5; z[i] <- z[i] / 0.3048 * 0.3048; z }
  cases <- list(
    list(what = "1 to 6 through feet and back, tau 4.5", n = 400, tau = 4.5, seed = 1,
         gen = function(n) sample(1:6, n, TRUE), move = feet),
    list(what = "1 to 8 with a jitter of 0.1% to 4 decimals, tau 7", n = 400, tau = 7, seed = 2,
         gen = function(n) sample(1:8, n, TRUE),
         move = function(z) z + round(runif(length(z), 0, 1e-3), 4)),
    list(what = "1 to 8 with a jitter of 1% to 3 decimals, tau 6.5", n = 400, tau = 6.5, seed = 3,
         gen = function(n) sample(1:8, n, TRUE),
         move = function(z) z + round(runif(length(z), 0, 1e-2), 3)),
    list(what = "scores by ten with a jitter of 0.1% to 3 decimals, tau 85", n = 1000, tau = 85,
         seed = 4, gen = function(n) 10 * round(pmin(100, pmax(0, rnorm(n, 60, 20))) / 10),
         move = function(z) z + round(runif(length(z), 0, 1e-2), 3)),
    list(what = "ages 18 to 30 with a jitter of 0.1% to 5 decimals, tau 21", n = 1000, tau = 21,
         seed = 5, gen = function(n) floor(runif(n, 18, 31)),
         move = function(z) z + round(runif(length(z), 0, 1e-3), 5)),
    list(what = "Likert 1 to 7 with a jitter of 1% to 3 decimals, tau 4", n = 1000, tau = 4,
         seed = 6, gen = function(n) sample(1:7, n, TRUE, prob = c(1, 2, 3, 4, 3, 2, 1)),
         move = function(z) z + round(runif(length(z), 0, 1e-2), 3)),
    # The never-takers at or above tau all at the largest household size.
    list(what = "household sizes, never-takers above tau at one value, a jitter of 1e-6",
         n = 1000, tau = 4, seed = 7, types = "n",
         gen = function(n) sample(1:9, n, TRUE, prob = c(.28, .33, .15, .13, .06, .03, .01, .005, .005)),
         move = function(z) z + runif(length(z), 0, 1e-6)))
  for (cs in cases) {
    set.seed(cs$seed)
    z <- cs$gen(cs$n)
    sim <- kv_sim_types(z, cs$tau, scale = diff(range(z)) / 2)
    if (identical(cs$types, "n")) {
      # the never-takers' units at or above tau moved to the largest value
      moved <- sim$type == "n" & z >= cs$tau
      z[moved] <- max(z)
      sim <- within(sim, {
        z[moved] <- max(z)
        y[moved] <- kv_truth$gn((max(z) - tau) / (diff(range(z)) / 2)) + 0.3 * rnorm(sum(moved))
      })
    }
    moved <- sim
    set.seed(cs$seed + 10)
    moved$z <- cs$move(z)
    twin <- fit(sim)
    res <- fit(moved)
    if (is.character(twin)) {
      expect_identical(res, as_clusters(twin), label = cs$what)
      next
    }
    expect_true(is.list(res), label = cs$what)
    if (!is.list(res)) next
    a <- knots(res)
    b <- knots(twin)
    expect_identical(lengths(a), lengths(b), label = cs$what)
    if (identical(lengths(a), lengths(b)))
      expect_lte(max(abs(unlist(a) - unlist(b))), 2 * max(abs(moved$z - z)), label = cs$what)
    for (k in seq_along(a)) {
      u <- list(moved$z[moved$z < cs$tau & moved$x == 0], moved$z[moved$z >= cs$tau & moved$x == 1],
                moved$z[moved$x == 0], moved$z[moved$x == 1])[[k]]
      expect_true(all(u >= min(a[[k]]) & u <= max(a[[k]])), label = cs$what)
    }
    m <- res$atesummary[1, c("postmean", "postsd")]
    t <- twin$atesummary[1, c("postmean", "postsd")]
    expect_lt(abs(m[1] - t[1]), 2 * t[2], label = cs$what)
    expect_lt(m[2], 2 * t[2], label = cs$what)
    expect_gt(m[2], t[2] / 2, label = cs$what)
  }
})

test_that("a rounding is one value in any units and origin", {
  # The first and third samples of the last test in z times 2.54, divided by
  # 12 and plus 1000: refused as their twin in every unit (its two values
  # counted as clusters, or as distinct values where the new units merge
  # the round trip's values again).
  feet <- function(z) { i <- runif(length(z)) < .5; z[i] <- z[i] / 0.3048 * 0.3048; z }
  units <- list(function(z) z * 2.54, function(z) z / 12, function(z) z + 1000)
  for (cs in list(list(seed = 1, tau = 4.5, k = 6, move = feet),
                  list(seed = 3, tau = 6.5, k = 8,
                       move = function(z) z + round(runif(length(z), 0, 1e-2), 3)))) {
    set.seed(cs$seed)
    z <- sample(1:cs$k, 400, TRUE)
    sim <- kv_sim_types(z, cs$tau, scale = diff(range(z)) / 2)
    set.seed(cs$seed + 10)
    w <- cs$move(z)
    for (u in units) {
      moved <- sim
      moved$z <- u(w)
      moved$tau <- u(cs$tau)
      set.seed(1)
      expect_error(kv_call(kv_args(moved, n0 = 10L, m = 20L)),
                   paste0("holds [0-9]+ units at 2 (clusters of nearly equal|distinct) values ",
                          "of z, .*: no knot count"))
    }
  }
})

test_that("a value on the grid of the others is a value however few units hold it", {
  # Income at bracket midpoints (5,000, 15,000, ..., 95,000; 125,000,
  # 175,000 and 250,000), tau 30,000: the cell below tau holds the lowest
  # bracket (16 units beside 102 at 15,000), which lies on the grid of the
  # next ones and carries the complier spline below tau with them: knots
  # 5,000, 15,000 and tau, the truth within 2 posterior sds. With tau at
  # 45,000 and the same bracket held by 2 units beside 85, the cell has
  # values enough without it, and the knots over the others, the bracket
  # taken to them, fix the spline more tightly.
  income <- function(n, med) {
    y <- rlnorm(n, log(med), 0.6)
    br <- c(seq(0, 1e5, 1e4), 1.5e5, 2e5, Inf)
    mid <- c(seq(5000, 95000, 1e4), 125000, 175000, 250000)
    mid[findInterval(y, br)]
  }
  fit <- function(z, tau, seed) {
    set.seed(seed)
    sim <- kv_sim_types(z, tau, scale = 50000)
    set.seed(1)
    kv_call(kv_args(sim, n0 = 500L, m = 1000L))
  }
  set.seed(571001)
  res <- fit(income(1000, 42000), 30000, 571101)
  expect_equal(res$datls$Kcf[[1]][, 1], c(5000, 15000, 30000))
  expect_lt(abs(res$atesummary[1, "postmean"] - 1), 2 * res$atesummary[1, "postsd"])
  set.seed(571002)
  z <- income(2000, 55000)
  z[z == 5000] <- 15000
  z[1:2] <- 5000
  res <- fit(z, 45000, 571102)
  expect_equal(res$datls$Kcf[[1]][, 1], c(5000, 25000, 45000))
  expect_lt(abs(res$atesummary[1, "postmean"] - 1), 2 * res$atesummary[1, "postsd"])
})

test_that("times of day filling the days after a reform are values", {
  # Dates by month over two years before a reform and, for 40% of the
  # units, a day and time of day in the first three days after it; tau at
  # the reform or a day after it. The times fill a window a tenth as wide
  # as the months' spacing, beside months held exactly (or to a thousandth of
  # a day): they carry the complier spline above tau (knots at tau and in
  # the window), and the jump is the truth within 3 posterior sds.
  months <- as.numeric(seq(as.Date("2018-01-01"), as.Date("2019-12-01"), by = "month") -
                         as.Date("2020-01-01"))
  for (cs in list(list(seed = 572001, n = 1000, tau = 0, jitter = 0),
                  list(seed = 572011, n = 2000, tau = 1, jitter = 0),
                  list(seed = 572001, n = 1000, tau = 0, jitter = 1e-3))) {
    set.seed(cs$seed)
    b <- runif(cs$n) < .6
    z <- ifelse(b, sample(months, cs$n, TRUE), sample(0:2, cs$n, TRUE) + runif(cs$n))
    z <- z + runif(cs$n, 0, cs$jitter)
    set.seed(cs$seed + 100)
    sim <- kv_sim_types(z, cs$tau, scale = 365)
    set.seed(1)
    res <- kv_call(kv_args(sim, n0 = 500L, m = 1000L))
    above <- res$datls$Kcf[[2]][, 1]
    lab <- sprintf("tau %g, jitter %g", cs$tau, cs$jitter)
    expect_gte(length(above), 4, label = lab)
    expect_true(all(above >= cs$tau & above < 3), label = lab)
    expect_lt(abs(res$atesummary[1, "postmean"] - 1), 3 * res$atesummary[1, "postsd"], label = lab)
  }
})

# Each perturbed sample beside its twin (the same units, types and errors
# at the values as they were meant; n0 = 500, m = 1000, chain seed 1): the
# twin's refusal, its values counted as clusters, or its answer (the jump
# within 2 of the twin's posterior sds, the sd within a factor of 2), with
# every unit within its spline's knots.
twin_fit <- function(sim) {
  force(sim)
  set.seed(1)
  res <- tryCatch(withCallingHandlers(kv_call(kv_args(sim, n0 = 500L, m = 1000L)),
                                      warning = function(w) invokeRestart("muffleWarning")),
                  error = function(e) conditionMessage(e))
  if (is.character(res)) return(res)
  d <- res$datls
  right <- sim$z >= sim$tau
  units <- list(sim$z[!right & sim$x == 0], sim$z[right & sim$x == 1], sim$z[sim$x == 0],
                sim$z[sim$x == 1])
  knots <- list(d$Kcf[[1]][, 1], d$Kcf[[2]][, 1], d$Kfls$Knf[[1]][, 1], d$Kfls$Kaf[[1]][, 1])
  list(knots = knots, warning = attr(d, "knotwarning"),
       within = all(mapply(function(u, k) all(u >= min(k) & u <= max(k)), units, knots)),
       jump = unname(res$atesummary[1, c("postmean", "postsd")]))
}
# A refusal after records below tau took its side says how many moved.
moved_note <- paste0(" \\(counted after [0-9]+ records? of z below tau, the farthest [0-9.e-]+ ",
                     "below it, (was|were) taken as tau \\([^)]*\\), as the value they stand for\\)$")
as_twin <- function(res, twin, what) {
  if (is.character(twin))
    return(expect_identical(sub(moved_note, "", res), as_clusters(twin), label = what))
  expect_true(is.list(res), label = what)
  if (!is.list(res)) return(invisible())
  expect_true(res$within, label = what)
  expect_lt(abs(res$jump[1] - twin$jump[1]), 2 * twin$jump[2], label = what)
  expect_lt(res$jump[2], 2 * twin$jump[2], label = what)
  expect_gt(res$jump[2], twin$jump[2] / 2, label = what)
}
# Whether a sample and its partner both ran, every unit of the sample within
# its spline's knots (expected).
both_ran <- function(res, partner, what) {
  expect_true(is.list(res) && is.list(partner), label = what)
  if (!is.list(res) || !is.list(partner)) return(FALSE)
  expect_true(res$within, label = what)
  TRUE
}
# The twin's knots, each moved by at most `by`.
same_knots <- function(res, twin, by, what) {
  if (!is.list(res)) return(invisible())
  expect_identical(lengths(res$knots), lengths(twin$knots), label = what)
  if (identical(lengths(res$knots), lengths(twin$knots)))
    expect_lte(max(abs(unlist(res$knots) - unlist(twin$knots))), by, label = what)
}

test_that("near values are read from the values next to them, and records at tau stand for tau", {
  feet <- function(z, share = 0.5) {
    i <- runif(length(z)) < share
    z[i] <- z[i] / 0.3048 * 0.3048
    z
  }
  # 1. A quarter of Likert answers (or ages) recorded as a code 999, their
  # outcomes following the true answer: a round trip of half the records
  # through feet, or a jitter of 1e-3 recorded to 4 decimals, blurs the code
  # as it blurs the answers; the answers are still the values they were.
  for (cs in list(list(values = 1:7, tau = 4.5), list(values = 18:40, tau = 29.5))) {
    set.seed(101)
    zt <- sample(cs$values, 1000, TRUE)
    set.seed(201)
    d <- kv_sim_types(zt, cs$tau, scale = 3)
    z <- zt
    z[runif(1000) < .25] <- 999
    d$z <- z
    d$x <- as.integer(d$type == "a" | (d$type == "c" & z >= cs$tau))
    twin <- twin_fit(d)
    set.seed(301)
    moves <- list(feet = feet(z), jitter = z + round(runif(1000, 0, 1e-3), 4))
    for (m in names(moves)) {
      what <- sprintf("values %g to %g with a code 999, %s", min(cs$values), max(cs$values), m)
      moved <- d
      moved$z <- moves[[m]]
      res <- twin_fit(moved)
      as_twin(res, twin, what)
      same_knots(res, twin, 2e-3, what)
    }
  }
  # 2. Dates by year before a reform and by day on the first week after it,
  # half of the days a year later (whole days or with a time of day): the
  # days are values whether or not the follow-up week is there; its twin
  # folds the follow-up onto the first week.
  years <- as.numeric(seq(as.Date("2010-01-01"), as.Date("2019-01-01"), by = "year") -
                        as.Date("2020-01-01"))
  for (time in c(FALSE, TRUE)) {
    set.seed(401)
    coarse <- runif(1000) < .6
    z <- ifelse(coarse, sample(years, 1000, TRUE),
                sample(0:6, 1000, TRUE) + 365 * (runif(1000) < .5)) + time * !coarse * runif(1000)
    folded <- ifelse(z >= 365, z - 365, z)
    set.seed(501)
    sim <- kv_sim_types(z, 0, scale = 365)
    set.seed(501)
    twin <- kv_sim_types(folded, 0, scale = 365)
    as_twin(twin_fit(sim), twin_fit(twin),
            sprintf("a follow-up week a year later, time of day %s", time))
  }
  # 3. Jittered whole numbers (a symmetric jitter of 2.6% or 3.5% of the
  # spacing, recorded to 3 or 4 decimals or at full precision) whose twin
  # holds one or two values on a side, or whose values straddle tau: one
  # outcome whatever the decimals, and no spline takes knots inside the
  # records of one value.
  ladder <- list(
    list(what = "1 to 10 at tau 9.5, 2.6% to 3 decimals", values = 1:10, n = 400, tau = 9.5,
         w = 0.026, d = 3),
    list(what = "Likert 1 to 7 at tau 6.5, 2.6% to 4 decimals", values = 1:7, n = 1000,
         tau = 6.5, w = 0.026, d = 4),
    list(what = "1 to 10 at tau 3, 3.5%", values = 1:10, n = 1000, tau = 3, w = 0.035, d = NA),
    list(what = "ages 18 to 40 at tau 38, 2.6%", values = 18:40, n = 400, tau = 38, w = 0.026,
         d = NA),
    list(what = "ages 18 to 40 at tau 38, 5%", values = 18:40, n = 400, tau = 38, w = 0.05,
         d = NA, seed = 3))
  for (cs in ladder) {
    seed <- if (is.null(cs$seed)) 0 else cs$seed
    set.seed(601 + seed)
    w <- sample(cs$values, cs$n, TRUE)
    set.seed(701 + seed)
    sim <- kv_sim_types(w, cs$tau, scale = diff(range(w)) / 2)
    twin <- twin_fit(sim)
    set.seed(801 + seed)
    u <- runif(cs$n, -cs$w / 2, cs$w / 2)
    sim$z <- w + if (is.na(cs$d)) u else round(u, cs$d)
    res <- twin_fit(sim)
    as_twin(res, twin, cs$what)
    # A refusal of the sample whose records about tau took its side counts
    # them, true of the sample as recorded.
    if (is.character(res)) {
      crossed <- sum(sim$z < cs$tau & w == cs$tau)
      if (crossed > 0) expect_match(res, sprintf("counted after %d records of z below tau", crossed),
                                    label = cs$what)
    }
    if (is.list(res))
      for (k in res$knots)
        expect_false(any(diff(k) < 2 * cs$w & abs(k[-1] - round(k[-1])) < cs$w), label = cs$what)
    # The records of a value at tau stand for tau, and the complier piece
    # above it takes the twin's knots.
    if (cs$tau == round(cs$tau) && is.list(res))
      same_knots(list(knots = res$knots[2]), list(knots = twin$knots[2]), cs$w, cs$what)
  }
  # 4. Dates by month before a reform and by day on the three days after it,
  # 2% of the records carrying decimals: the months with a few strays beside
  # them are no blur, so the days beside them are values, as in the clean
  # dates.
  months <- as.numeric(seq(as.Date("2018-01-01"), as.Date("2019-12-01"), by = "month") -
                         as.Date("2020-01-01"))
  set.seed(3)
  z <- ifelse(runif(5000) < .6, sample(months, 5000, TRUE), sample(0:2, 5000, TRUE))
  set.seed(13)
  u <- runif(5000) < .02
  zd <- z
  zd[u] <- zd[u] + runif(sum(u))
  set.seed(23)
  sim <- kv_sim_types(zd, 0, scale = 365)
  set.seed(23)
  as_twin(twin_fit(sim), twin_fit(kv_sim_types(z, 0, scale = 365)),
          "dates with 2% of records carrying decimals")
  # 5. Records a rounding below tau: household sizes with tau at 4, every
  # record through feet and back (4 comes back as 3.9999999999999996) or a
  # symmetric jitter of 1e-3 recorded to 4 decimals (3.9995 and up).
  household <- function(n) sample(1:9, n, TRUE, prob = c(.28, .33, .15, .13, .06, .03, .01, .005, .005))
  set.seed(901)
  w <- household(1500)
  set.seed(902)
  sim <- kv_sim_types(w, 4, scale = 4)
  twin <- twin_fit(sim)
  set.seed(903)
  for (m in list(list(what = "every record through feet", z = feet(w, 1)),
                 list(what = "a jitter to 4 decimals", z = w + round(runif(1500, -5e-4, 5e-4), 4)))) {
    moved <- sim
    moved$z <- m$z
    res <- twin_fit(moved)
    as_twin(res, twin, m$what)
    same_knots(res, twin, 1e-3, m$what)
  }
  # Every record a few ulps below its value, tau at 6, where one never-taker
  # holds a larger value: the records of 6 are tau's before the cells are
  # counted, and the sample runs as its twin.
  set.seed(912)
  w <- household(400)
  set.seed(913)
  sim <- kv_sim_types(w, 6, scale = 4)
  twin <- twin_fit(sim)
  sim$z <- w * (1 - 4 * .Machine$double.eps)
  expect_lt(sum(sim$z >= 6 & sim$x == 0), 2)
  res <- twin_fit(sim)
  as_twin(res, twin, "a few ulps below")
  same_knots(res, twin, 1e-12, "a few ulps below")
})

test_that("a rounding is one value in any origin, and nothing far from tau changes the reading next to it", {
  # 1. Roundings that leave some values exact, on half of the records: the
  # clean twin's outcome (n0 = 500, m = 1000, chain seed 1).
  FC2 <- function(z) round((z - 32) * 5 / 9, 2) * 9 / 5 + 32
  single <- function(z) readBin(writeBin(as.double(z), raw(), size = 4), "double", size = 4,
                                n = length(z))
  partial <- list(
    list(what = "Likert answers through Celsius (5 stays exact), tau 6", tau = 6, f = FC2,
         gen = function(n) sample(1:7, n, TRUE, prob = c(1, 2, 3, 4, 3, 2, 1))),
    list(what = "Likert answers through Celsius, tau 4 (its records at 3.992 stand for tau)",
         tau = 4, f = FC2, gen = function(n) sample(1:7, n, TRUE, prob = c(1, 2, 3, 4, 3, 2, 1))),
    list(what = "household sizes through Celsius, tau 6", tau = 6, f = FC2,
         gen = function(n) sample(1:8, n, TRUE, prob = c(25, 32, 17, 14, 7, 3, 1.5, .5))),
    list(what = "brackets through pounds at 1 decimal (0 stays exact), tau 1.5", tau = 1.5,
         f = function(z) round(z / 0.45359237, 1) * 0.45359237,
         gen = function(n) sample(c(0, 1, 2, 5, 10, 20, 50), n, TRUE)),
    list(what = "tenths in single precision (halves stay exact), tau 37.25", tau = 37.25,
         f = single, gen = function(n) round(rnorm(n, 37, .5), 1)))
  for (cs in partial) {
    set.seed(1301)
    zc <- cs$gen(2000)
    set.seed(1302)
    sim <- kv_sim_types(zc, cs$tau, scale = max(1, diff(range(zc)) / 2))
    twin <- twin_fit(sim)
    h <- runif(2000) < .5
    sim$z <- ifelse(h, cs$f(zc), zc)
    res <- twin_fit(sim)
    as_twin(res, twin, cs$what)
    # No spline has two knots a rounding apart, the moved records read as
    # they were recorded.
    sp <- min(diff(sort(unique(zc))))
    if (is.list(res)) for (k in res$knots) expect_gt(min(diff(k)), 0.025 * sp, label = cs$what)
  }

  # 2. Whole numbers, half of the records through feet and back: as recorded,
  # centred at tau, moved by 1000 and centred in centimetres, the knots are
  # the recorded ones moved, and no two knots lie a rounding apart.
  set.seed(1311)
  w <- sample(1:10, 1000, TRUE)
  set.seed(1312)
  sim <- kv_sim_types(w, 6, scale = 4.5)
  h <- runif(1000) < .5
  z <- ifelse(h, w / 0.3048 * 0.3048, w)
  origins <- list(recorded = function(v) v, centred = function(v) v - 6,
                  "plus 1000" = function(v) v + 1000,
                  "centred in centimetres" = function(v) 2.54 * (v - 6))
  recorded <- NULL
  for (o in names(origins)) {
    f <- origins[[o]]
    moved <- sim
    moved$z <- f(z)
    moved$tau <- f(6)
    res <- twin_fit(moved)
    expect_true(is.list(res), label = o)
    if (!is.list(res)) next
    for (k in res$knots) expect_gt(min(diff(k)), 0.025 * (f(1) - f(0)), label = o)
    if (is.null(recorded)) {
      recorded <- res
      next
    }
    same_knots(res, list(knots = lapply(recorded$knots, f)), 1e-9 * abs(f(10)), o)
    expect_equal(res$jump, recorded$jump, tolerance = 1e-6, label = o)
  }

  # 3. Far codes (a quarter of the records at 998 or 999, or at -999 to -997
  # and 997 to 999), and a far continuous tail of 300 units: the values next
  # to tau are read as without them, so the complier piece on the side away
  # from them keeps its partner's knots (codes on both sides: its answer).
  likert <- function(n) sample(1:7, n, TRUE, prob = c(1, 2, 3, 4, 3, 2, 1))
  added <- list(
    list(what = "Likert answers with codes 998 and 999", tau = 4.5, gen = likert, piece = 1,
         far = function(n) sample(998:999, n, TRUE)),
    list(what = "a continuous margin with codes 998 and 999", tau = 0, piece = 1,
         gen = function(n) runif(n, -1, 1), far = function(n) sample(998:999, n, TRUE)),
    list(what = "a continuous margin with codes on both sides", tau = 0, piece = 0,
         gen = function(n) runif(n, -1, 1), far = function(n) sample(c(-999:-997, 997:999), n, TRUE)),
    list(what = "jittered whole numbers beside a far tail", tau = 5.5, piece = 1,
         gen = function(n) sample(1:10, n, TRUE) + runif(n, 0, 0.01),
         far = function(n) runif(n, 10, 100)))
  for (cs in added) {
    set.seed(1321)
    zt <- cs$gen(1000)
    set.seed(1322)
    sim <- kv_sim_types(zt, cs$tau, scale = 3)
    far <- if (grepl("tail", cs$what)) seq_len(1000) > 700 else runif(1000) < .25
    if (grepl("tail", cs$what)) {
      zt[far] <- cs$far(sum(far))
    }
    partner <- twin_fit(list(y = sim$y[!far], x = sim$x[!far], z = zt[!far], tau = cs$tau))
    sim$z <- zt
    if (!grepl("tail", cs$what)) sim$z[far] <- cs$far(sum(far))
    res <- twin_fit(sim)
    expect_true(is.list(partner) && is.list(res), label = cs$what)
    if (!is.list(res) || !is.list(partner)) next
    expect_true(res$within, label = cs$what)
    # Codes on both sides join both cells: the answer is the partner's.
    if (cs$piece > 0)
      expect_identical(res$knots[[cs$piece]], partner$knots[[cs$piece]], label = cs$what)
    else
      as_twin(res, partner, cs$what)
    expect_lt(abs(res$jump[1] - 1), 3 * res$jump[2], label = cs$what)
  }

  # 4. Two values that many units share at each whole number (half of the
  # units 0.1 below it), treatment by the value recorded: every record keeps
  # its side of tau, silently. A jitter of 5% about tau, no set of values,
  # takes tau's side with a warning that counts the records moved.
  set.seed(1331)
  w <- sample(1:10, 1000, TRUE) - 0.1 * (runif(1000) < .5)
  set.seed(1332)
  sim <- kv_sim_types(w, 6, scale = 4.5)
  set.seed(1)
  res <- kv_call(kv_args(sim, n0 = 10L, m = 20L))
  cells <- res$datls$Nf
  expect_equal(c(cells), c(table(factor(w >= 6, c(FALSE, TRUE)), factor(sim$x, 0:1))))
  expect_null(attr(res$datls, "knotwarning"))
  set.seed(1341)
  w <- sample(18:40, 400, TRUE)
  set.seed(1342)
  sim <- kv_sim_types(w, 38, scale = 11)
  sim$z <- w + runif(400, -0.025, 0.025)
  below <- sum(sim$z < 38 & w == 38)
  set.seed(1)
  res <- kv_call(kv_args(sim, n0 = 10L, m = 20L))
  expect_match(attr(res$datls, "knotwarning"),
               sprintf("^%d records of z below tau, the farthest 0\\.0[0-9]+ below it, were taken as tau \\(38\\)",
                       below))
})

test_that("messages are true of the sample: a value on the grid, cents and roundings", {
  fit <- function(sim) {
    force(sim)
    set.seed(1)
    res <- tryCatch(kv_call(kv_args(sim, n0 = 10L, m = 20L)), error = function(e) conditionMessage(e))
    if (is.character(res)) res else list(knots = res$datls$Kcf, warning = attr(res$datls, "knotwarning"))
  }
  # Income at bracket midpoints, the lowest bracket (5,000) thin beside the
  # next one and on their grid: no knot warning, and none with cents added.
  income <- function(n, med) {
    y <- rlnorm(n, log(med), 0.6)
    br <- c(seq(0, 1e5, 1e4), 1.5e5, 2e5, Inf)
    mid <- c(seq(5000, 95000, 1e4), 125000, 175000, 250000)
    mid[findInterval(y, br)]
  }
  set.seed(1101)
  z <- income(2000, 30000)
  set.seed(1111)
  sim <- kv_sim_types(z, 30000, scale = 50000)
  clean <- fit(sim)
  expect_null(clean$warning)
  expect_equal(clean$knots[[1]][, 1], c(5000, 15000, 30000))
  set.seed(1121)
  sim$z <- z + round(runif(2000, 0, 0.99), 2)
  cents <- fit(sim)
  expect_null(cents$warning)
  expect_equal(cents$knots[[1]][, 1], clean$knots[[1]][, 1], tolerance = 1e-4)
  # One record at tau on whole numbers warns about its knots; rounded, the
  # same sample warns in the same words but for the digits of z.
  set.seed(1008)
  z <- sample(1:10, 1000, TRUE)
  z[sample(which(abs(z - 5.5) == .5), 1)] <- 5.5
  set.seed(85)
  sim <- kv_sim_types(z, 5.5, scale = 4.5)
  digits <- function(w) gsub("[0-9][0-9.e+-]*", "#", w)
  warned <- fit(sim)$warning
  expect_match(warned, "^the knots of the complier spline above tau")
  set.seed(9)
  for (moved in list(feet = { i <- runif(1000) < .5; zf <- z; zf[i] <- z[i] / 0.3048 * 0.3048; zf },
                     jitter = z + round(runif(1000, 0, 1e-3), 4))) {
    sim$z <- moved
    expect_identical(digits(fit(sim)$warning), digits(warned))
  }
  # Only the records of 8 change in a round trip through centimetres: the
  # cell below tau that holds 7 and 8 is refused as its twin is.
  set.seed(1201)
  z <- sample(7:10, 400, TRUE)
  set.seed(1202)
  sim <- kv_sim_types(z, 8.5, scale = 1.5)
  twin <- fit(sim)
  expect_match(twin, "holds [0-9]+ units at 2 distinct values of z")
  i <- runif(400) < .5
  sim$z[i] <- z[i] / 2.54 * 2.54
  expect_identical(fit(sim), as_clusters(twin))
})

test_that("nothing far from tau decides anything next to it", {
  sim <- function(z, tau, seed) {
    set.seed(seed)
    kv_sim_types(z, tau, scale = max(1, diff(range(z)) / 2))
  }
  without <- function(s, i) list(y = s$y[-i], x = s$x[-i], z = s$z[-i], tau = s$tau)
  # 1. Far records (a typo, a fill value for a missing record): the sample
  # without them, its knots over the body and the farthest record as an end
  # knot; the answer of that partner.
  far <- list(
    list(what = "five fill values 1e20 among whole numbers", n = 1000, tau = 6,
         gen = function(n) sample(1:10, n, TRUE), at = 1:5, fill = 1e20),
    list(what = "five single-precision fills 9.96921e36", n = 1000, tau = 6,
         gen = function(n) sample(1:10, n, TRUE), at = 1:5, fill = 9.96921e36),
    list(what = "five fills at -1e30", n = 1000, tau = 6,
         gen = function(n) sample(1:10, n, TRUE), at = 1:5, fill = -1e30),
    list(what = "one typo at 1.2e15, tau 5", n = 1000, tau = 5,
         gen = function(n) sample(1:10, n, TRUE), at = 1, fill = 1.2e15),
    list(what = "uniform values and a typo at 1.2e12", n = 1000, tau = 0.5,
         gen = function(n) runif(n), at = 1, fill = 1.2e12),
    list(what = "whole numbers 0 to 200 with three typos about 1e12", n = 1500, tau = 100,
         gen = function(n) sample(0:200, n, TRUE), at = 1:3, fill = c(-1.3e12, 1.2e12, -1.4e12)),
    list(what = "whole numbers with 4% coded 99999", n = 1000, tau = 5.5,
         gen = function(n) sample(1:10, n, TRUE), at = 1:40, fill = 99999),
    list(what = "whole numbers with 4% coded 9999", n = 1000, tau = 5.5,
         gen = function(n) sample(1:10, n, TRUE), at = 1:40, fill = 9999))
  for (cs in far) {
    set.seed(2101)
    z <- cs$gen(cs$n)
    s <- sim(z, cs$tau, 2102)
    partner <- twin_fit(without(s, cs$at))
    s$z[cs$at] <- cs$fill
    res <- twin_fit(s)
    if (!both_ran(res, partner, cs$what)) next
    for (p in 1:2) {
      k <- res$knots[[p]]
      body <- k[k >= min(partner$knots[[p]]) & k <= max(partner$knots[[p]])]
      expect_identical(body, partner$knots[[p]], label = cs$what)
      expect_true(all(k[!k %in% body] %in% cs$fill), label = cs$what)
    }
    as_twin(res, partner, cs$what)
  }

  # 2. Far codes that carry the body's jitter, and a far jittered block
  # beside records a hundredth below tau: the complier piece away from them
  # keeps its partner's knots, no record moves and the answer is the
  # partner's.
  blocks <- list(
    list(what = "a continuous margin, codes 998 and 999, every record jittered", tau = 0,
         gen = function(n) runif(n, -1, 1), share = .05, codes = 998:999, jitter = 1e-3),
    list(what = "a continuous margin, codes -99 and 99, every record jittered", tau = 0,
         gen = function(n) runif(n, -1, 1), share = .1, codes = c(-99, 99), jitter = 1e-3),
    list(what = "Likert answers, codes 777 to 999, jittered to 4 decimals", tau = 4.5,
         gen = function(n) sample(1:7, n, TRUE), share = .2, codes = c(777, 888, 999),
         jitter = 1e-3, digits = 4))
  for (cs in blocks) {
    set.seed(2201)
    w <- cs$gen(1000)
    coded <- runif(1000) < cs$share
    s <- sim(w, cs$tau, 2202)
    s$z[coded] <- sample(cs$codes, sum(coded), TRUE)
    s$z <- s$z + runif(1000, 0, cs$jitter)
    if (!is.null(cs$digits)) s$z <- round(s$z, cs$digits)
    s$x <- as.integer(s$type == "a" | (s$type == "c" & s$z >= cs$tau))
    partner <- twin_fit(without(s, which(coded)))
    res <- twin_fit(s)
    expect_true(is.list(res), label = cs$what)
    if (!is.list(res) || !is.list(partner)) next
    if (all(cs$codes > cs$tau)) expect_identical(res$knots[[1]], partner$knots[[1]], label = cs$what)
    as_twin(res, partner, cs$what)
  }
  set.seed(2301)
  w <- c(rep(c(5.99, 6), each = 15), sample(1:10, 270, TRUE))
  alone <- sim(w, 6, 2302)
  block <- 100 + sample(1:10, 700, TRUE) + runif(700, -0.01, 0.01)
  s <- sim(c(w, block), 6, 2303)
  s$y[1:300] <- alone$y
  s$x[1:300] <- alone$x
  set.seed(1)
  moved <- kv_call(kv_args(s, n0 = 10L, m = 20L))$datls
  expect_equal(c(moved$Nf), c(table(factor(s$z >= 6, c(FALSE, TRUE)), factor(s$x, 0:1))))
  res <- twin_fit(s)
  partner <- twin_fit(alone)
  expect_identical(res$knots[[1]], partner$knots[[1]])
  as_twin(res, partner, "a far jittered block")

  # 3. A jitter within a rounding on one side of tau, beside a continuous
  # stretch, or a little wider than a rounding where the clean values hold
  # two values on a side: the clean twin's knots (up to the jitter) and
  # answer, or its refusal.
  jittered <- list(
    list(what = "whole numbers jittered above tau only", tau = 5.5, n = 800,
         gen = function(n) sample(1:10, n, TRUE),
         f = function(z, tau) z + (z > tau) * runif(length(z), 0, 1e-3), by = 1e-3),
    list(what = "whole numbers jittered below tau only", tau = 5.5, n = 800,
         gen = function(n) sample(1:10, n, TRUE),
         f = function(z, tau) z + (z < tau) * runif(length(z), 0, 5e-3), by = 5e-3),
    list(what = "jittered whole numbers beside a stretch two spacings above them", tau = 9.5,
         n = 1000, gen = function(n) ifelse(seq_len(n) <= 300, runif(n, 12, 22), sample(1:10, n, TRUE)),
         f = function(z, tau) z + (z == round(z)) * runif(length(z), 0, 0.01), by = NA),
    list(what = "Likert answers, half through kilometres at 1 decimal, tau 6", tau = 6, n = 1000,
         gen = function(n) sample(1:7, n, TRUE),
         f = function(z, tau) { i <- runif(length(z)) < .5; z[i] <- round(z[i] * 1.609344, 1) / 1.609344; z }),
    list(what = "brackets, half through Celsius at 1 decimal, tau 1.5", tau = 1.5, n = 2000,
         gen = function(n) sample(c(0, 1, 2, 5, 10, 20, 50), n, TRUE),
         f = function(z, tau) { i <- runif(length(z)) < .5; z[i] <- round((z[i] - 32) * 5 / 9, 1) * 9 / 5 + 32; z }),
    list(what = "whole numbers with a jitter of 3%, tau 9", tau = 9, n = 1000,
         gen = function(n) sample(1:10, n, TRUE), f = function(z, tau) z + runif(length(z), 0, 0.03)))
  for (cs in jittered) {
    set.seed(2401)
    w <- cs$gen(cs$n)
    s <- sim(w, cs$tau, 2402)
    twin <- twin_fit(s)
    s$z <- cs$f(w, cs$tau)
    res <- twin_fit(s)
    as_twin(res, twin, cs$what)
    if (!is.null(cs$by) && !is.na(cs$by)) same_knots(res, twin, cs$by, cs$what)
  }
  # Jittered whole numbers whose records of 1 touch a continuous stretch on
  # [-9, 1] (tau 1.5), or whose records of 10 touch one on [10, 20] (tau
  # 10; 1,000 units, and 600 whose stretch begins with gaps that an uneven
  # draw leaves): the records at the stretch are one value, no knot lies
  # inside them, each complier piece has its twin's knots, and the piece
  # below tau keeps them up to the jitter where they lie on jittered values.
  touching <- list(list(ends = c(-9, 1), tau = 1.5, n = 1000, seeds = c(18446, 32841, 41175), by = 1e-9),
                   list(ends = c(10, 20), tau = 10, n = 1000, seeds = c(19599, 32887, 41221), by = 0.011),
                   list(ends = c(10, 20), tau = 10, n = 600, seeds = c(18547, 31548, 39644), by = 0.011))
  for (cs in touching) {
    what <- sprintf("jittered whole numbers touching a stretch on [%g, %g], %d units",
                    cs$ends[1], cs$ends[2], cs$n)
    set.seed(cs$seeds[1])
    whole <- runif(cs$n) < .7
    w <- ifelse(whole, sample(1:10, cs$n, TRUE), runif(cs$n, cs$ends[1], cs$ends[2]))
    set.seed(cs$seeds[2])
    s <- kv_sim_types(w, cs$tau, scale = max(1, diff(range(w)) / 2))
    twin <- twin_fit(s)
    set.seed(cs$seeds[3])
    s$z <- w + whole * runif(cs$n, 0, 0.01)
    res <- twin_fit(s)
    as_twin(res, twin, what)
    if (!is.list(res) || !is.list(twin)) next
    expect_identical(lengths(res$knots[1:2]), lengths(twin$knots[1:2]), label = what)
    at <- cs$ends[which.min(abs(cs$ends - cs$tau))]  # the value the stretch touches
    inside <- unlist(res$knots[1:2])
    expect_false(any(inside > at & inside < at + 0.01), label = what)
    if (length(res$knots[[1]]) == length(twin$knots[[1]]))
      expect_lte(max(abs(res$knots[[1]] - twin$knots[[1]])), cs$by, label = what)
  }
})

# The samples of the tests below: the example's types on z, the outcome
# functions on z's own scale.
sim_on <- function(z, tau, seed) {
  set.seed(seed)
  kv_sim_types(z, tau, scale = max(1, diff(range(z)) / 2))
}

test_that("a mass point holding most of the units leaves the values beside it in the body", {
  fahrenheit <- function(z) ((z * 9 / 5 + 32) - 32) * 5 / 9
  # A mass point holding 94% of the units at 0 beside whole numbers 1 to
  # 10: the values beside it are the body, as exact, jittered or through
  # Fahrenheit on half of them, and so are they beside the mass jittered by
  # a millionth; the exact sample's answer, every unit within its knots.
  set.seed(2501)
  w <- sample(1:10, 500, TRUE)
  half <- seq_along(w) <= 250
  exact <- sim_on(c(rep(0, 7500), w), 6, 2502)
  twin <- twin_fit(exact)
  rest <- list("the rest through Fahrenheit on half" = c(rep(0, 7500), ifelse(half, fahrenheit(w), w)),
               "the rest jittered by a hundredth" = c(rep(0, 7500), w + runif(500, -0.01, 0.01)),
               "the mass jittered by a millionth" = c(runif(7500, 0, 1e-6), w))
  for (what in names(rest)) {
    s <- exact
    s$z <- rest[[what]]
    as_twin(twin_fit(s), twin, what)
  }
})

test_that("a fill value on more than a sixteenth of the records is far", {
  # Far at any share below half of the records, its records the end knot of
  # the splines that reach them, the knots over the body and the answer
  # those of the sample without them.
  filled <- list(
    list(what = "whole numbers with 9.96921e36 on 6.5%", tau = 5, n = 800,
         gen = function(n) sample(1:10, n, TRUE), share = .065, fill = 9.96921e36),
    list(what = "whole numbers with -1e30 on 6.5%", tau = 5, n = 800,
         gen = function(n) sample(1:10, n, TRUE), share = .065, fill = -1e30),
    list(what = "scores with 1e15 on 7%", tau = 50, n = 1000,
         gen = function(n) pmin(100, pmax(0, round(rnorm(n, 60, 15)))), share = .07, fill = 1e15),
    list(what = "vote margins with 99999999999 on a fifth", tau = 0, n = 1000,
         gen = function(n) round(runif(n, -1, 1), 5), share = .2, fill = 99999999999))
  for (cs in filled) {
    set.seed(2601)
    s <- sim_on(cs$gen(cs$n), cs$tau, 2602)
    at <- seq_len(round(cs$share * cs$n))
    s$z[at] <- cs$fill
    s$x[at] <- as.integer(s$type[at] == "a" | (s$type[at] == "c" & cs$fill >= cs$tau))
    partner <- twin_fit(list(y = s$y[-at], x = s$x[-at], z = s$z[-at], tau = s$tau))
    res <- twin_fit(s)
    if (!both_ran(res, partner, cs$what)) next
    for (p in 1:2) {
      k <- res$knots[[p]]
      expect_identical(k[k != cs$fill], partner$knots[[p]], label = cs$what)
    }
    as_twin(res, partner, cs$what)
  }
})

test_that("strays among jittered values leave each value one value", {
  # Every record of whole numbers or Likert answers plus a jitter of 1% of
  # the spacing, and one record in 100 drawn anywhere over the range: each
  # jittered value is one value, whatever strays lie beside it, and the
  # knots and the answer are those of the records rounded.
  strays <- list(list(what = "whole numbers 1 to 10 with strays", tau = 5.5, k = 10, seed = 1),
                 list(what = "whole numbers 1 to 10 with other strays", tau = 5.5, k = 10, seed = 2),
                 list(what = "Likert answers with strays", tau = 4.5, k = 7, seed = 7))
  for (cs in strays) {
    set.seed(cs$seed)
    z <- sample(1:cs$k, 1000, TRUE) + runif(1000, 0, 0.01)
    i <- seq(1, 1000, by = 100)
    z[i] <- runif(length(i), 1, cs$k)
    set.seed(cs$seed + 50)
    s <- kv_sim_types(round(z), cs$tau, scale = (cs$k - 1) / 2)
    twin <- twin_fit(s)
    s$z <- z
    res <- twin_fit(s)
    as_twin(res, twin, cs$what)
    same_knots(res, twin, 0.01, cs$what)
  }
})

test_that("prices a cent below whole amounts are values of their own", {
  # Prices 1 to 20 with 30% of the records a cent below a whole amount, tau
  # 5 (4.99 is below it): two values a cent apart that many units hold are
  # two values, each record keeps its side of tau and the complier piece
  # below it rests on each price below tau.
  set.seed(2801)
  p <- sample(1:20, 1500, TRUE)
  z <- ifelse(runif(1500) < .3, p - 0.01, p)
  s <- sim_on(z, 5, 2802)
  set.seed(1)
  d <- kv_call(kv_args(s, n0 = 10L, m = 20L))$datls
  expect_equal(c(d$Nf), c(table(factor(z >= 5, c(FALSE, TRUE)), factor(s$x, 0:1))))
  expect_equal(d$Kcf[[1]][, 1], c(0.99, 1.99, 2.99, 3.99, 5))
})

test_that("a refusal after records a few ulps below tau took its side says so", {
  set.seed(3001)
  w <- sample(1:10, 300, TRUE)
  s <- sim_on(w, 6, 3002)
  below <- which(w == 5 & s$x == 1)
  s$x[s$z < 6 & s$x == 1] <- 0L
  s$x[below[1:2]] <- 1L
  s$z[below[1:2]] <- 6 - 4e-15
  expect_error(kv_call(kv_args(s, n0 = 10L, m = 20L)),
               paste0("no unit has z < tau and x = 1: .*", moved_note))
})

test_that("a few records beyond a wide gap decide nothing next to tau", {
  # Typos or a small cluster beyond a gap a thousand times the body or more,
  # however many (14, 15 or 16) and however spread: far, the end knot of the
  # splines that reach them, the knots over the body those of the sample
  # without them and its answer.
  set.seed(3101)
  unif <- sim_on(runif(2000, -1, 1), 0, 3102)
  set.seed(3103)
  whole <- sim_on(sample(1:10, 1000, TRUE), 5, 3104)
  set.seed(3105)
  whole2 <- sim_on(sample(1:10, 2000, TRUE), 5.5, 3106)
  cases <- list(
    list(what = "15 typos in (1e12, 1e13) beside a uniform margin", s = unif, k = 15,
         z = function(k) runif(k, 1e12, 1e13)),
    list(what = "14 typos in (1e12, 1e13) beside a uniform margin", s = unif, k = 14,
         z = function(k) runif(k, 1e12, 1e13)),
    list(what = "16 records near -18,000 over a thousandth of the gap beside whole numbers",
         s = whole, k = 16, z = function(k) -18000 - runif(k, 0, 20)),
    list(what = "8 records at 1e6 + 10 and 7 at 1e6 + 1010 beside whole numbers", s = whole2,
         k = 15, z = function(k) rep(1e6 + c(10, 1010), c(8, 7))))
  for (cs in cases) {
    s <- cs$s
    at <- seq_len(cs$k)
    set.seed(3107)
    s$z[at] <- cs$z(cs$k)
    partner <- twin_fit(list(y = s$y[-at], x = s$x[-at], z = s$z[-at], tau = s$tau))
    res <- twin_fit(s)
    if (!both_ran(res, partner, cs$what)) next
    body <- range(partner$knots)
    for (p in 1:2) {
      k <- res$knots[[p]]
      expect_identical(k[k >= body[1] & k <= body[2]], partner$knots[[p]], label = cs$what)
    }
    as_twin(res, partner, cs$what)
  }
})

test_that("a tail whose gaps grow sets no noise on the values next to tau", {
  # Whole numbers 1 to 10 with ten records at 10 x 30^j (j = 1 to 10, up to
  # 5.9e15), every gap under a thousand times what lies inside it: the
  # tail is part of the body, but the values next to tau stay values.
  set.seed(3201)
  s <- sim_on(sample(1:10, 1000, TRUE), 5, 3202)
  at <- 1:10
  s$z[at] <- 10 * 30^(1:10)
  partner <- twin_fit(list(y = s$y[-at], x = s$x[-at], z = s$z[-at], tau = s$tau))
  res <- twin_fit(s)
  if (both_ran(res, partner, "a tail at 10 x 30^j")) {
    expect_identical(res$knots[[1]], partner$knots[[1]])
    as_twin(res, partner, "a tail at 10 x 30^j")
  }
})

test_that("tau in a small block far from most of the units says that the jump rests on the block", {
  # Ages 18 to 40 for 95% of the units and a block at 100,000 to 100,010,
  # tau inside the block: the ages lie ten thousand times the block's width
  # away and are far, each spline that reaches them takes 18 as its end
  # knot, the knots over the block are the block's alone, and the estimator
  # says that the jump rests on the block.
  set.seed(3301)
  s <- sim_on(c(sample(18:40, 1897, TRUE), sample(100000:100010, 103, TRUE)), 100005, 3302)
  block <- s$z >= 1e5
  alone <- twin_fit(list(y = s$y[block], x = s$x[block], z = s$z[block], tau = s$tau))
  res <- twin_fit(s)
  if (!both_ran(res, alone, "tau in a small block")) return()
  expect_match(res$warning, paste0("^tau lies among 103 units of z from 100000 to 100010, and the ",
                                   "other 1897 \\(from 18 to 40\\) lie beyond a gap .* the jump ",
                                   "rests on the 103 units about tau alone"))
  expect_null(alone$warning)
  for (p in 1:2) expect_identical(res$knots[[p]][res$knots[[p]] >= 1e5], alone$knots[[p]])
})

test_that("the larger part of a sample beyond a wide gap is far at every distance", {
  # Tau in a block of 800 whole numbers 1e5 to 1e10 above 1,200 whole
  # numbers 1 to 10, or whole numbers 1 to 10 with codes 99999997 to
  # 99999999 on 55% of the records: the sample runs as tau's part alone,
  # on its knots, with one answer at every distance.
  set.seed(3401)
  rest <- sample(1:10, 1200, TRUE)
  blocks <- sample(0:10, 800, TRUE)
  fits <- lapply(c(1e5, 1e10), function(at) {
    s <- sim_on(c(rest, at + blocks), at + 5, 3402)
    alone <- twin_fit(list(y = s$y[-(1:1200)], x = s$x[-(1:1200)], z = s$z[-(1:1200)] - at,
                           tau = 5))
    res <- twin_fit(s)
    if (both_ran(res, alone, at)) {
      expect_equal(res$knots[[2]] - at, alone$knots[[2]], tolerance = 1e-5, scale = 1,
                   label = at)
      as_twin(res, alone, at)
      expect_match(res$warning, "^tau lies among 800 units of z", label = at)
    }
    res
  })
  if (is.list(fits[[1]]) && is.list(fits[[2]]))
    expect_equal(fits[[1]]$jump, fits[[2]]$jump, tolerance = 0.01, scale = 1)
  set.seed(3403)
  w <- sample(1:10, 1500, TRUE)
  s <- sim_on(w, 5, 3404)
  coded <- runif(1500) < .55
  s$z[coded] <- sample(99999997:99999999, sum(coded), TRUE)
  partner <- twin_fit(list(y = s$y[!coded], x = s$x[!coded], z = s$z[!coded], tau = 5))
  res <- twin_fit(s)
  if (both_ran(res, partner, "codes on 55%"))
    for (p in 1:2) expect_identical(res$knots[[p]][res$knots[[p]] <= 10], partner$knots[[p]])
})

test_that("a heap at tau through arithmetic's noise reads as the exact heap", {
  # 600 of 1,000 units at tau, recorded a few ulps off or through a unit
  # round trip, beside whole numbers or tenths: the exact heap's answer,
  # centred at tau or not.
  eps <- .Machine$double.eps
  set.seed(3501)
  w <- c(rep(5, 600), sample(c(1:4, 6:10), 400, TRUE))
  exact <- sim_on(w, 5, 3502)
  twin <- twin_fit(exact)
  for (origin in c(0, 5)) {
    s <- exact
    s$z <- c(5 * (1 + sample(-2:2, 600, TRUE) * eps), w[-(1:600)]) - origin
    s$tau <- 5 - origin
    res <- twin_fit(s)
    if (!both_ran(res, twin, origin)) next
    expect_equal(res$jump, twin$jump, label = origin)
  }
  set.seed(3503)
  w <- c(rep(0.7, 600), sample(1:10, 400, TRUE) / 10)
  exact <- sim_on(w, 0.7, 3504)
  s <- exact
  s$z[1:600] <- c(((w[1:150] * 9 / 5 + 32) - 32) * 5 / 9, w[151:300] / 2.54 * 2.54,
                  w[301:450] * 1.1 / 1.1, w[451:600] + 0.1 - 0.1)
  res <- twin_fit(s)
  twin <- twin_fit(exact)
  if (both_ran(res, twin, "round trips")) expect_equal(res$jump, twin$jump)
})

test_that("a typo beyond a far block at tau stays far", {
  # Tau in a block of 100 records over (1e6, 1e6 + 100), 1,000 whole numbers
  # 1 to 10 below it and one typo at 1e12 above: the complier piece above
  # tau keeps the block's knots and ends at the typo.
  set.seed(3601)
  block <- 1e6 + runif(100, 0, 100)
  s <- sim_on(c(sample(1:10, 1000, TRUE), block), 1e6 + 50, 3602)
  typo <- which(s$x[1:1000] == 1)[1]  # treated: the typo joins the complier cell above tau
  s$z[typo] <- 1e12
  res <- twin_fit(s)
  alone <- twin_fit(list(y = s$y[-(1:1000)], x = s$x[-(1:1000)], z = s$z[-(1:1000)], tau = s$tau))
  if (both_ran(res, alone, "a typo beyond a far block"))
    expect_identical(res$knots[[2]], c(alone$knots[[2]], 1e12))
})
