# Complete estimations through the module's entry: the result list, its
# agreement with independent computations from the returned draws and data,
# reproducibility under R's seed, coverage of a known jump, and the R errors
# of bad inputs.

kv_cases <- c("neither", "linear", "spline", "both")
kv_dists <- c("gaussian", "student")

kv_resnames <- c("estimationmethod", "datls", "datintls", "atesummary", "atem", "datgls",
                 "thetasummaryls", "thetamls", "priormsdls", "logmargls")
kv_postcols <- c("postmean", "postsd", "postmedian", "lower", "upper", "ineff")
kv_priorcols <- c("priormean", "priorsd")
kv_labels <- c(" VARNE-OSTWICK (2013) APPROACH ", " g0(z) and g1(z) by CUBIC SPLINES ",
               " O-U REGULARIZATION PRIOR ", " DISTRIBUTION = ", " DISCONTINUITY POINT tau = ",
               " QUANTILE PROBABILITIES = (", " QUANTILES (z0p,z1p) = (",
               " NUMBER OF KNOTS FAR FROM tau mz = (", " NUMBER OF KNOTS CLOSE to tau mztau = (",
               " LAMBDA POSTERIOR MEAN = (", " SAMPLE SIZE = ")
kv_datls_head <- c("y", "x", "zsf", "ysf", "xsf", "tau")
kv_datls_tail <- c("Bnf", "Baf", "z0p", "z1p", "del", "mz", "mzdel", "Kcf", "Kfls")
kv_datls_names <- list(
  both = c(kv_datls_head, "Bz", "Bzf", "Wsf", kv_datls_tail, "indzxf", "Nf"),
  spline = c(kv_datls_head, "Wsf", "Bz", "Bzf", "Bwf", kv_datls_tail, "Nf"),
  linear = c(kv_datls_head, "Wsf", "Bz", "Bzf", "Bwf", kv_datls_tail, "Nf"),
  neither = c(kv_datls_head, "Wsf", "Bz", "Bzf", kv_datls_tail, "indzxf", "Nf"))
kv_theta <- c("betac", "betan", "betaa", "s2c", "s2n", "s2a", "lamc", "lamn", "lama")

# One estimation per covariate case and error distribution, run once and
# shared by the tests below.
kv_run <- local({
  cache <- list()
  function(case, dist) {
    key <- paste(case, dist)
    if (is.null(cache[[key]])) {
      seed <- 100 * match(case, kv_cases) + match(dist, kv_dists)
      set.seed(seed)
      args <- kv_case_args(case, dist)
      set.seed(seed)
      cache[[key]] <<- list(args = args, seed = seed, res = kv_call(args))
    }
    cache[[key]]
  }
})

# A coda chain as a plain matrix of draws.
kv_plain <- function(chain) {
  x <- unclass(chain)
  attr(x, "mcpar") <- NULL
  x
}

kv_ncells <- function(cells) matrix(as.integer(lengths(cells)), 2, 2)

# Log-likelihood of the type model at the posterior means, from the exported
# cell data and designs: a two-component mixture in the mixed cells, one
# weighted density in the pure cells.
kv_loglik <- function(res, args, Bcf) {
  d <- res$datls
  th <- lapply(res$thetamls, kv_plain)
  bc <- colMeans(th$betac); bn <- colMeans(th$betan); ba <- colMeans(th$betaa)
  sc <- mean(th$s2c); sn <- mean(th$s2n); sa <- mean(th$s2a)
  q <- colMeans(th$qm)
  dens <- if (args$distribution == "gaussian") {
    function(y, mu, s2) dnorm(y, mu, sqrt(s2))
  } else {
    function(y, mu, s2) dt((y - mu) / sqrt(s2), args$nu[1]) / sqrt(s2)
  }
  y <- lapply(d$ysf, as.vector)
  sum(log(q[1] * dens(y$ys00, Bcf$c00 %*% bc, sc) + q[2] * dens(y$ys00, d$Bnf$Bn00 %*% bn, sn))) +
    sum(log(q[2] * dens(y$ys10, d$Bnf$Bn10 %*% bn, sn))) +
    sum(log(q[3] * dens(y$ys01, d$Baf$Ba01 %*% ba, sa))) +
    sum(log(q[1] * dens(y$ys11, Bcf$c11 %*% bc, sc) + q[3] * dens(y$ys11, d$Baf$Ba11 %*% ba, sa)))
}

kv_check_result <- function(res, args) {
  case <- kv_case(args$Wl, args$Ws)
  n <- length(args$y)
  m <- args$m
  cells <- kv_cells(args$x, args$z, args$tau)
  N <- lengths(cells)
  ord <- unlist(cells, use.names = FALSE)

  expect_identical(class(res), "kolvantex")
  expect_identical(names(res), kv_resnames)
  expect_identical(res$estimationmethod, kv_labels)

  # Prepared data: cells in the order (0,0), (1,0), (0,1), (1,1).
  d <- res$datls
  expect_identical(names(d), kv_datls_names[[case]])
  expect_identical(dim(d$y), c(n, 1L))
  expect_identical(as.vector(d$y), args$y[ord])
  expect_identical(d$x, matrix(as.integer(args$x[ord]), ncol = 1))
  expect_identical(d$Nf, kv_ncells(cells))
  expect_identical(names(d$zsf), paste0("zs", names(cells)))
  expect_identical(names(d$ysf), paste0("ys", names(cells)))
  expect_identical(dim(d$xsf), c(2L, 2L))
  expect_null(names(d$xsf))
  for (k in seq_along(cells)) {
    expect_identical(as.vector(d$zsf[[k]]), args$z[cells[[k]]])
    expect_identical(as.vector(d$ysf[[k]]), args$y[cells[[k]]])
    expect_identical(d$xsf[[k]], matrix(as.integer(args$x[cells[[k]]]), ncol = 1))
  }
  expect_identical(d$tau, args$tau)
  expect_identical(d$mz, matrix(args$mz, ncol = 1))
  expect_identical(d$mzdel, matrix(args$mzdel, ncol = 1))
  expect_identical(dim(d$del), c(2L, 1L))
  expect_equal(d$z0p, args$tau - d$del[1])
  expect_equal(d$z1p, args$tau + d$del[2])

  kf <- d$Kfls
  expect_identical(names(kf), c("kcf", "Kcf", "knf", "Knf", "kaf", "Kaf"))
  kcf <- as.vector(kf$kcf); knf <- as.vector(kf$knf); kaf <- as.vector(kf$kaf)
  lay <- kv_layout(args$Wl, args$Ws, args$mzw)
  expect_identical(c(length(kcf), length(knf), length(kaf)), as.integer(lay$blocks))
  expect_identical(c(knf[1], kaf[1]), rep(1L + if (is.null(args$Wl)) 0L else ncol(args$Wl), 2))
  # The complier pieces keep every knot; the left one ends and the right one
  # starts at the threshold.
  expect_null(dim(d$Kcf))
  expect_length(d$Kcf, 2)
  expect_identical(dim(kf$Kcf), c(2L + if (is.null(args$Ws)) 0L else ncol(args$Ws), 1L))
  expect_identical(unname(d$Kcf), unname(kf$Kcf[1:2]))
  expect_identical(lengths(d$Kcf), kcf[1:2])
  expect_identical(c(tail(as.vector(d$Kcf[[1]]), 1), as.vector(d$Kcf[[2]])[1]), rep(args$tau, 2))
  expect_identical(length(kf$Knf), length(knf) - 1L)

  expect_identical(dim(d$Bz), c(N[["00"]] + N[["11"]], sum(kcf[1:2])))
  expect_identical(names(d$Bzf), paste0("Bz", names(cells)))
  expect_identical(lapply(d$Bzf, dim),
                   list(Bz00 = c(N[["00"]], sum(kcf[1:2])), Bz10 = c(0L, 0L), Bz01 = c(0L, 0L),
                        Bz11 = c(N[["11"]], sum(kcf[1:2]))))
  expect_identical(rbind(d$Bzf$Bz00, d$Bzf$Bz11), d$Bz)
  expect_identical(lapply(d$Bnf, nrow),
                   list(Bn00 = N[["00"]], Bn10 = N[["10"]], Bn01 = 0L, Bn11 = 0L))
  expect_identical(lapply(d$Baf, nrow),
                   list(Ba00 = 0L, Ba10 = 0L, Ba01 = N[["01"]], Ba11 = N[["11"]]))
  expect_identical(ncol(d$Bnf$Bn10), sum(knf))
  expect_identical(ncol(d$Baf$Ba01), sum(kaf))

  if (case %in% c("spline", "both")) {
    expect_identical(names(d$Wsf), paste0("Ws", names(cells)))
    for (k in seq_along(cells))
      expect_identical(d$Wsf[[k]], args$Ws[cells[[k]], , drop = FALSE])
  } else {
    expect_identical(d$Wsf, list())
  }
  if (case == "linear") {
    # Only Wl given: its complier rows form the covariate design.
    expect_identical(d$Bwf$Bw00, args$Wl[cells[["00"]], , drop = FALSE])
    expect_identical(d$Bwf$Bw11, args$Wl[cells[["11"]], , drop = FALSE])
  }
  if (case == "spline") {
    expect_identical(lapply(d$Bwf, dim),
                     list(Bw00 = c(N[["00"]], sum(kcf[-(1:2)])), Bw10 = c(0L, 0L),
                          Bw01 = c(0L, 0L), Bw11 = c(N[["11"]], sum(kcf[-(1:2)]))))
  }
  if (case %in% c("both", "neither")) {
    expect_identical(names(d$indzxf), paste0("indzx", names(cells)))
    for (k in seq_along(cells))
      expect_identical(d$indzxf[[k]], matrix(as.double(cells[[k]] - 1L), ncol = 1))
  }

  # Settings.
  di <- res$datintls
  expect_identical(names(di), c("n", "n0", "p", "m", "kcf", "knf", "kaf"))
  expect_identical(di$n, as.integer(n))
  expect_identical(di$n0, args$n0)
  expect_identical(di$m, m)
  expect_identical(di$p, matrix(args$p, ncol = 1))
  expect_identical(di$kcf, kf$kcf)
  expect_identical(di$knf, kf$knf)
  expect_identical(di$kaf, kf$kaf)

  # Draws: coda chains of m rows, one column per parameter.
  ch <- res$thetamls
  th <- lapply(ch, kv_plain)
  ts <- res$thetasummaryls
  expect_identical(names(th), c(kv_theta, "qm"))
  expect_identical(names(ts), c(kv_theta, "q"))
  widths <- c(sum(kcf), sum(knf), sum(kaf), 1, 1, 1, length(kcf), length(knf), length(kaf), 3)
  for (j in seq_along(th)) {
    expect_s3_class(ch[[j]], "mcmc")
    expect_identical(attr(ch[[j]], "mcpar"), c(1, m, 1))
    expect_identical(dim(th[[j]]), as.integer(c(m, widths[j])))
    expect_identical(dim(ts[[j]]), as.integer(c(widths[j], 6)))
    expect_identical(colnames(ts[[j]]), kv_postcols)
    expect_null(rownames(ts[[j]]))
    expect_equal(unname(ts[[j]][, "postmean"]), unname(colMeans(th[[j]])))
    expect_equal(unname(ts[[j]][, "postsd"]), unname(apply(th[[j]], 2, sd)))
  }
  expect_true(all(th$s2c > 0) && all(th$s2n > 0) && all(th$s2a > 0))
  expect_true(all(th$lamc > 0) && all(th$lamn > 0) && all(th$lama > 0))
  expect_equal(unname(rowSums(th$qm)), rep(1, m))

  # The treatment effect is the jump of the complier function at the
  # threshold: first knot value of the right piece minus last of the left.
  expect_s3_class(res$atem, "mcmc")
  expect_identical(dim(res$atem), c(m, 1L))
  ate <- as.vector(kv_plain(res$atem))
  expect_equal(ate, unname(th$betac[, kcf[1] + 1] - th$betac[, kcf[1]]))
  s <- res$atesummary
  expect_identical(dim(s), c(1L, 6L))
  expect_identical(colnames(s), kv_postcols)
  expect_equal(unname(s[1, ]),
               c(mean(ate), sd(ate), median(ate), unname(quantile(ate, c(0.025, 0.975))),
                 m / unname(coda::effectiveSize(ate))))

  # Regression functions: means and sds over the draws at the units.
  g <- res$datgls
  expect_identical(names(g), c("ghat", "gsd", "gnhat", "gnsd", "gahat", "gasd"))
  G <- d$Bz %*% t(th$betac[, seq_len(sum(kcf[1:2])), drop = FALSE])
  expect_equal(as.vector(g$ghat), rowMeans(G))
  expect_equal(as.vector(g$gsd), sqrt(pmax(rowMeans(G^2) - rowMeans(G)^2, 0)), tolerance = 1e-6)
  zcols <- knf[1] + seq_len(knf[2])
  Gn <- rbind(d$Bnf$Bn00, d$Bnf$Bn10)[, zcols, drop = FALSE] %*% t(th$betan[, zcols, drop = FALSE])
  expect_equal(as.vector(g$gnhat), rowMeans(Gn))
  expect_equal(as.vector(g$gnsd), sqrt(pmax(rowMeans(Gn^2) - rowMeans(Gn)^2, 0)), tolerance = 1e-6)
  zcols <- kaf[1] + seq_len(kaf[2])
  Ga <- rbind(d$Baf$Ba01, d$Baf$Ba11)[, zcols, drop = FALSE] %*% t(th$betaa[, zcols, drop = FALSE])
  expect_equal(as.vector(g$gahat), rowMeans(Ga))

  # Priors.
  pr <- res$priormsdls
  expect_identical(names(pr), c(kv_theta, "q", "beta0rc_", "beta0rn_", "beta0ra_", "A0c_",
                                "A0invc_", "A0n_", "A0invn_", "A0a_", "A0inva_"))
  for (j in 1:10) expect_identical(colnames(pr[[j]]), kv_priorcols)
  expect_equal(unname(pr$lamc), cbind(args$lamstmeanc, args$lamstsdc) / args$lamscalec)
  expect_equal(unname(pr$lamn), cbind(args$lamstmeann, args$lamstsdn) / args$lamscalen)
  expect_equal(unname(pr$lama), cbind(args$lamstmeana, args$lamstsda) / args$lamscalea)
  expect_identical(unname(pr$s2c), cbind(args$s2meanc, args$s2sdc))
  expect_identical(unname(pr$s2a), cbind(args$s2meana, args$s2sda))
  a <- args$alpha
  expect_equal(unname(pr$q), cbind(a / sum(a), sqrt(a * (sum(a) - a) / (sum(a)^2 * (sum(a) + 1)))))
  expect_identical(pr$beta0rc_, matrix(pr$betac[, "priormean"], ncol = 1))
  expect_identical(dim(pr$A0c_), rep(sum(kcf), 2))
  expect_equal(pr$A0c_ %*% pr$A0invc_, diag(sum(kcf)), tolerance = 1e-6)
  expect_equal(pr$A0n_ %*% pr$A0invn_, diag(sum(knf)), tolerance = 1e-6)
  # Coefficient sd: block covariance times the variance prior mean over the
  # block's smoothness prior mean.
  lamblock <- rep(args$lamstmeanc / args$lamscalec, kcf)
  expect_equal(unname(pr$betac[, "priorsd"]), sqrt(diag(pr$A0c_) * args$s2meanc / lamblock))

  # Marginal likelihood pieces.
  lm <- res$logmargls
  expect_identical(names(lm), c("distribution", "nuval", "logmarg", "loglik", "priors2",
                                "priorbeta", "priorlamst", "priorq", "pdfbs2q", "pdflamst", "nse"))
  expect_identical(lm$distribution, args$distribution)
  if (args$distribution == "gaussian") {
    expect_identical(lm$nuval, NA_real_)
  } else {
    expect_identical(lm$nuval, as.double(args$nu[1]))
  }
  for (j in 3:11) {
    expect_type(lm[[j]], "double")
    expect_length(lm[[j]], 1)
    expect_true(is.finite(lm[[j]]))
  }
  expect_gt(lm$nse, 0)
  expect_equal(lm$logmarg, lm$loglik + lm$priorbeta + lm$priors2 + lm$priorlamst + lm$priorq -
                 (lm$pdflamst + lm$pdfbs2q))
  # Prior ordinates at the posterior means, from the draws.
  ig <- function(s2, mean, sd) {
    al <- mean^2 / sd^2 + 2
    shape <- al; scale <- mean * (al - 1)
    shape * log(scale) - lgamma(shape) - (shape + 1) * log(s2) - scale / s2
  }
  expect_equal(lm$priors2, ig(mean(th$s2c), args$s2meanc, args$s2sdc) +
                 ig(mean(th$s2n), args$s2meann, args$s2sdn) + ig(mean(th$s2a), args$s2meana, args$s2sda))
  qstar <- colMeans(th$qm)
  expect_equal(lm$priorq, lgamma(sum(a)) - sum(lgamma(a)) + sum((a - 1) * log(qstar)))
  lamst <- function(draws, scale, mean, sd)
    sum(dgamma(colMeans(draws) * scale, shape = mean^2 / sd^2, rate = mean / sd^2, log = TRUE))
  expect_equal(lm$priorlamst, lamst(th$lamc, args$lamscalec, args$lamstmeanc, args$lamstsdc) +
                 lamst(th$lamn, args$lamscalen, args$lamstmeann, args$lamstsdn) +
                 lamst(th$lama, args$lamscalea, args$lamstmeana, args$lamstsda))
  if (case != "both") {
    Bcf <- if (case == "neither") list(c00 = d$Bzf$Bz00, c11 = d$Bzf$Bz11)
           else list(c00 = cbind(d$Bzf$Bz00, d$Bwf$Bw00), c11 = cbind(d$Bzf$Bz11, d$Bwf$Bw11))
    expect_equal(lm$loglik, kv_loglik(res, args, Bcf))
  }
}

for (case in kv_cases) for (dist in kv_dists) local({
  case <- case
  dist <- dist
  test_that(sprintf("an estimation with covariates '%s' and %s errors returns the full result", case, dist), {
    run <- kv_run(case, dist)
    kv_check_result(run$res, run$args)
  })
})

test_that("the R function, the entry and repeated calls agree under one seed", {
  run <- kv_run("spline", "student")
  set.seed(run$seed)
  again <- kv_call(run$args)
  expect_identical(again, run$res)
  set.seed(run$seed)
  viaR <- do.call(kolvantextqvlam0, run$args)
  expect_identical(viaR, run$res)
  set.seed(run$seed + 1)
  other <- kv_call(run$args)
  expect_false(identical(as.vector(other$atem), as.vector(run$res$atem)))
})

test_that("the call advances R's generator and leaves it consistent", {
  args <- kv_run("neither", "gaussian")$args
  set.seed(7)
  before <- runif(1)
  set.seed(7)
  kv_call(args)
  after <- runif(1)
  expect_false(before == after)
  # The draws continue R's stream: the same call again, then the same uniform.
  set.seed(7)
  kv_call(args)
  expect_identical(runif(1), after)
})

test_that("the settings reach the result: scales, alpha, Student-t degrees of freedom", {
  set.seed(31)
  sim <- kv_sim(n = 300)
  args <- kv_args(sim, lamscale = 2)
  args$alpha <- c(2, 3, 4)
  args$lamstmeanc <- c(1, 3)
  args$lamstsdc <- c(2, 0.5)
  set.seed(32)
  res <- kv_call(args)
  kv_check_result(res, args)
  # Scales of 2 halve both columns of the smoothness prior tables.
  expect_equal(unname(res$priormsdls$lamc), cbind(c(0.5, 1.5), c(1, 0.25)))
  expect_equal(unname(res$priormsdls$lamn), matrix(0.5, 2, 2))

  # Every distribution string but "gaussian" selects Student-t errors and is
  # returned unchanged; only the first element of nu is used.
  args$distribution <- "Gaussian "
  args$nu <- c(7L, 3L)
  set.seed(33)
  tres <- kv_call(args)
  expect_identical(tres$logmargls$distribution, "Gaussian ")
  expect_identical(tres$logmargls$nuval, 7)
  args$nu <- 7
  set.seed(33)
  expect_identical(kv_call(args), tres)

  # Counts are coerced as R coerces: a burn-in of 20.9 is 20, a double
  # knot-count matrix an integer one.
  args$n0 <- 20L
  args$m <- 30L
  set.seed(34)
  ref <- kv_call(args)
  args$n0 <- 20.9
  args$mzna <- matrix(4, 2, 2)
  set.seed(34)
  res <- kv_call(args)
  expect_identical(res$datintls$n0, 20L)
  expect_identical(res, ref)
})

test_that("the 95% interval of the treatment effect covers a known jump", {
  set.seed(2024)
  sim <- kv_sim(n = 1500, ate = 1.2, sd = 0.25)
  args <- kv_args(sim, n0 = 500, m = 1500)
  set.seed(2025)
  res <- kv_call(args)
  s <- res$atesummary
  expect_lt(s[1, "lower"], sim$ate)
  expect_gt(s[1, "upper"], sim$ate)
  expect_lt(abs(s[1, "postmean"] - sim$ate), 3 * s[1, "postsd"])
  # The type probabilities are recovered as well.
  expect_equal(unname(res$thetasummaryls$q[, "postmean"]), c(0.5, 0.25, 0.25), tolerance = 0.15)
})

# Bad inputs. Each row changes a valid argument list (a list of replacement
# values, NULL included, or a function of the list giving them) and names the
# message of the R error that must follow (a substring).
kv_modify <- function(args, change) {
  if (is.function(change)) change <- change(args)
  args[names(change)] <- change
  args
}

kv_bad <- list(
  list("m of length 2, checked before anything else",
       list(m = c(200L, 200L), y = NULL), "expecting a single value"),
  list("m NULL", list(m = NULL), "expecting a single value"),
  list("y NULL", list(y = NULL), "not compatible with requested type"),
  list("y a character vector", function(a) list(y = as.character(a$y)),
       "not compatible with requested type"),
  list("x a list", function(a) list(x = as.list(a$x)), "not compatible with requested type"),
  list("distribution a number", list(distribution = 1), "expecting a string"),
  list("distribution of length 2", list(distribution = c("gaussian", "gaussian")),
       "expecting a single value"),
  list("tau NULL", list(tau = NULL), "expecting a single value"),
  list("tau of length 2", list(tau = c(0, 1)), "expecting a single value"),
  list("tau a string", list(tau = "0"), "not compatible with requested type"),
  list("n0 a list", list(n0 = list(100L)), "not compatible with requested type"),
  list("s2meanc empty", list(s2meanc = numeric(0)), "expecting a single value"),
  list("alpha NULL", list(alpha = NULL), "not compatible with requested type"),
  list("mzna NULL", list(mzna = NULL), "not compatible with requested type"),
  list("mzna not a matrix", list(mzna = c(4L, 4L, 4L, 4L)), "not a matrix"),
  list("mzna a character matrix", list(mzna = matrix("4", 2, 2)),
       "not compatible with requested type"),
  list("Wl a data frame", function(a) list(Wl = as.data.frame(matrix(rnorm(2 * length(a$y)), ncol = 2))),
       "not compatible with requested type"),
  list("Wl a plain vector", function(a) list(Wl = rnorm(length(a$y))), "not a matrix"),
  list("Wl an empty list", list(Wl = list()), "not compatible with requested type"),
  list("Wl NA", list(Wl = NA), "not a matrix"),
  list("Ws given without mzw",
       function(a) list(Ws = matrix(runif(length(a$y)), ncol = 1), mzw = NULL),
       "not compatible with requested type"),
  list("mzw not a matrix",
       function(a) list(Ws = matrix(runif(length(a$y)), ncol = 1), mzw = c(5L, 4L, 6L)),
       "not a matrix"),
  list("Wl and Ws both bad: Wl is reported",
       function(a) list(Wl = data.frame(w = a$y), Ws = a$y),
       "not compatible with requested type"),
  list("Student-t without nu", list(distribution = "student", nu = NULL),
       "not compatible with requested type"),
  list("Student-t with nu a string", list(distribution = "t", nu = "5"),
       "not compatible with requested type"),
  list("Student-t with zero-length nu", list(distribution = "t", nu = numeric(0)),
       "expecting a single value"),
  list("'Gaussian' is not gaussian: nu is needed",
       list(distribution = "Gaussian", nu = NULL),
       "not compatible with requested type"),
  list("mz of length 1", list(mz = 4L), "Mat::operator(): index out of bounds"),
  list("mzdel empty", list(mzdel = integer(0)), "Mat::operator(): index out of bounds"),
  list("b0c too short", function(a) list(b0c = a$b0c[1:3]),
       "Col::rows(): indices out of bounds or incorrectly used"),
  list("left quantile probability 1 leaves no near segment",
       list(p = c(1, 0.2)), "Mat::operator(): index out of bounds"),
  list("x shorter than z", function(a) list(x = a$x[-1]), "subtraction"),
  list("y shorter than x", function(a) list(y = a$y[-1]), "Mat::elem(): index out of bounds"),
  list("tau NaN", list(tau = NaN), "tau must be a finite number"),
  list("no treated unit above the threshold",
       function(a) list(x = replace(a$x, a$z >= a$tau, 0L)), "min(): object has no elements"),
  list("no always-taker below the threshold",
       function(a) list(x = replace(a$x, a$z < a$tau, 0L)), "object has no elements"),
  list("no never-taker above the threshold",
       function(a) list(x = replace(a$x, a$z >= a$tau, 1L)), "object has no elements"),
  list("NaN in the running variable",
       function(a) list(z = replace(a$z, which(a$z < a$tau & a$x == 0)[1], NaN)),
       "z must hold finite numbers"),
  list("m = 19", list(m = 19L), "m, the number of retained draws, must be at least 20"),
  list("m = 0", list(m = 0L), "m, the number of retained draws, must be at least 20"),
  list("m negative", list(m = -5L), "m, the number of retained draws, must be at least 20"),
  list("m NA", list(m = NA_integer_), "m, the number of retained draws, must be at least 20"),
  list("n0 negative", list(n0 = -5L), "n0, the number of burn-in iterations, must not be negative"),
  list("n0 NA", list(n0 = NA), "n0, the number of burn-in iterations, must not be negative"),
  list("NaN in the outcome", function(a) list(y = replace(a$y, 5, NaN)),
       "y must hold finite numbers"),
  list("a zero Dirichlet parameter", list(alpha = c(0, 1, 1)),
       "alpha must hold positive finite numbers"),
  list("a negative Dirichlet parameter", list(alpha = c(-1, 1, 1)),
       "alpha must hold positive finite numbers"),
  list("Student-t with nu 0", list(distribution = "t", nu = 0),
       "nu must be a positive finite number"),
  list("Student-t with nu NaN", list(distribution = "t", nu = NaN),
       "nu must be a positive finite number"),
  list("variance prior sd 0", list(s2sdc = 0), "s2sdc must be a positive finite number"),
  list("variance prior mean NaN", list(s2meanc = NaN), "s2meanc must be a positive finite number"),
  list("smoothness prior sd 0", list(lamstsdn = c(1, 0)),
       "lamstsdn must hold positive finite numbers"),
  list("negative smoothness scale", list(lamscalec = c(-1, 1)),
       "lamscalec must hold positive finite numbers"),
  list("a missing quantile probability", list(p = c(0.8, NA)),
       "p must hold probabilities between 0 and 1"),
  list("a prior mean NaN", function(a) list(b0n = replace(a$b0n, 1, NaN)),
       "b0n must hold finite numbers"),
  list("tiny sample", function(a) lapply(a[c("y", "x", "z")], `[`, 1:10),
       "Mat::operator(): index out of bounds"),
  list("knot count in z of 1", list(mz = c(1L, 4L)), "Mat::operator(): index out of bounds"),
  list("negative knot count for never-takers", list(mzna = matrix(-3L, 2, 2)),
       "must be at least 0"),
  list("alpha with 4 entries", list(alpha = c(1, 1, 1, 1)), "addition"),
  list("alpha with 2 entries", list(alpha = c(1, 1)),
       "Mat::operator(): index out of bounds"),
  list("smoothness scales of the wrong length", list(lamscalec = 1),
       "element-wise division"),
  list("smoothness prior sd of the wrong length", list(lamstsdn = c(1, 1, 1)),
       "element-wise division"),
  list("mzna with one row", list(mzna = matrix(4L, 1, 2)),
       "Mat::operator(): index out of bounds"),
  list("mzna with one column", list(mzna = matrix(4L, 2, 1)),
       "Mat::col(): index out of bounds"),
  list("Wl with fewer rows than units", list(Wl = matrix(rnorm(10), 5, 2)),
       "Mat::elem(): index out of bounds")
)

test_that("bad inputs end as R errors with their messages and R carries on", {
  set.seed(41)
  args <- kv_args(kv_sim(n = 300), m = 40L, n0 = 20L)
  set.seed(42)
  first <- kv_call(args)
  for (row in kv_bad) {
    bad <- kv_modify(args, row[[2]])
    expect_length(bad, 34)
    expect_error(kv_call(bad), row[[3]], fixed = TRUE, info = row[[1]])
    expect_error(do.call(kolvantextqvlam0, bad), row[[3]], fixed = TRUE, info = row[[1]])
  }
  # After all those failures a valid call behaves like the first one.
  set.seed(42)
  expect_identical(kv_call(args), first)
})

test_that("a failure during sampling leaves R's generator advanced and returns nothing", {
  set.seed(41)
  # Two type probabilities: the start value is drawn, then the first type
  # draw stops on the short probability vector.
  args <- kv_modify(kv_args(kv_sim(n = 300), m = 20L, n0 = 5L), list(alpha = c(1, 1)))
  set.seed(5)
  fresh <- runif(1)
  set.seed(5)
  res <- tryCatch(kv_call(args), error = function(e) conditionMessage(e))
  expect_identical(res, "Mat::operator(): index out of bounds")
  expect_false(runif(1) == fresh)
  # A failure before any draw leaves the generator where it was.
  set.seed(5)
  expect_error(kv_call(kv_modify(args, list(mzna = NULL))), "not compatible with requested type")
  expect_identical(runif(1), fresh)
})

test_that("an R error raised while converting an argument reaches R as that error", {
  args <- kv_case_args("neither", n = 150, n0 = 10L, m = 20L)
  old <- options(warn = 2)
  on.exit(options(old))
  # Coercing 1e10 to an integer warns; with warn = 2 the warning is an error.
  expect_error(kv_call(kv_modify(args, list(x = c(args$x[-1], 1e10)))),
               "NAs introduced by coercion to integer range")
  options(old)
  set.seed(5); first <- kv_call(args)
  set.seed(5); expect_identical(kv_call(args)$atem, first$atem)
})
