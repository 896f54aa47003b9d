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

# Bad inputs. Each row names the case, changes a valid argument list (a list
# of replacement values, NULL included, or a function of the list giving
# them) and gives a fragment of the message of the R error that must follow;
# an optional fourth element names the covariate case of the valid list
# ("neither" when absent).

# The units `keep` of an argument list: the data vectors and the rows of the
# covariate matrices.
kv_keep <- function(a, keep) {
  out <- lapply(a[c("y", "x", "z")], `[`, keep)
  if (!is.null(a$Wl)) out$Wl <- a$Wl[keep, , drop = FALSE]
  if (!is.null(a$Ws)) out$Ws <- a$Ws[keep, , drop = FALSE]
  out
}
# All units but those of the cell (side, treatment) beyond its first k.
kv_thin <- function(a, above, treated, k) {
  cell <- which((a$z >= a$tau) == above & (a$x == 1) == treated)
  kv_keep(a, setdiff(seq_along(a$y), cell[-seq_len(k)]))
}

kv_bad <- list(
  # The R types and lengths of the arguments, in the entry's order of conversion.
  list("m of length 2, checked before anything else",
       list(m = c(200L, 200L), y = NULL), "expecting a single value"),
  list("m of length 2 names m", list(m = c(200L, 200L)),
       "m must be a single number, not 2 values (expecting a single value)"),
  list("m NULL", list(m = NULL), "expecting a single value"),
  list("y NULL", list(y = NULL), "not compatible with requested type"),
  list("y NULL names y", list(y = NULL),
       "y must be a numeric vector, not NULL (not compatible with requested type)"),
  list("y a character vector", function(a) list(y = as.character(a$y)),
       "not compatible with requested type"),
  list("y a factor", function(a) list(y = factor(round(a$y))),
       "y must be a numeric vector, not a factor"),
  list("y complex", function(a) list(y = a$y + 0i), "y must be a numeric vector, not a complex vector"),
  list("x a list", function(a) list(x = as.list(a$x)), "not compatible with requested type"),
  list("x a factor", function(a) list(x = factor(a$x)), "x must be a numeric vector, not a factor"),
  list("distribution a number", list(distribution = 1), "expecting a string"),
  list("distribution a number names it", list(distribution = 1),
       "distribution must be a character string, not a numeric vector (expecting a string)"),
  list("distribution of length 2", list(distribution = c("gaussian", "gaussian")),
       "expecting a single value"),
  list("tau NULL", list(tau = NULL), "expecting a single value"),
  list("tau of length 2", list(tau = c(0, 1)), "tau must be a single number, not 2 values"),
  list("tau a string", list(tau = "0"), "not compatible with requested type"),
  list("n0 a list", list(n0 = list(100L)), "n0 must be a number, not a list"),
  list("s2meanc empty", list(s2meanc = numeric(0)),
       "s2meanc must be a single number, not an empty value (expecting a single value)"),
  list("s2sdn complex", list(s2sdn = 1 + 0i), "s2sdn must be a number, not a complex vector"),
  list("alpha NULL", list(alpha = NULL), "not compatible with requested type"),
  list("alpha a factor", list(alpha = factor(c(1, 1, 1))), "alpha must be a numeric vector, not a factor"),
  list("lamscalen a character vector", list(lamscalen = c("1", "1")),
       "lamscalen must be a numeric vector, not a character vector"),
  list("b0a a list", function(a) list(b0a = as.list(a$b0a)), "b0a must be a numeric vector, not a list"),
  list("p complex", list(p = c(0.8, 0.2) + 0i), "p must be a numeric vector, not a complex vector"),
  list("mz a factor", list(mz = factor(c(4, 4))), "mz must be a numeric vector of knot counts, not a factor"),
  list("mzna NULL", list(mzna = NULL), "not compatible with requested type"),
  list("mzna NULL names mzna", list(mzna = NULL), "mzna must be a 2 x 2 numeric matrix of knot counts, not NULL"),
  list("mzna not a matrix", list(mzna = c(4L, 4L, 4L, 4L)), "not a matrix"),
  list("mzna a character matrix", list(mzna = matrix("4", 2, 2)),
       "not compatible with requested type"),
  list("mzna a complex matrix", list(mzna = matrix(4 + 0i, 2, 2)),
       "mzna must be a 2 x 2 numeric matrix of knot counts, not a complex matrix"),
  list("Wl a data frame", function(a) list(Wl = as.data.frame(matrix(rnorm(2 * length(a$y)), ncol = 2))),
       "not compatible with requested type"),
  list("Wl a data frame names Wl",
       function(a) list(Wl = as.data.frame(matrix(rnorm(2 * length(a$y)), ncol = 2))),
       "Wl must be a numeric matrix with one row per unit, not a data frame"),
  list("Wl a plain vector", function(a) list(Wl = rnorm(length(a$y))), "not a matrix"),
  list("Wl an empty list", list(Wl = list()), "not compatible with requested type"),
  list("Wl NA", list(Wl = NA), "not a matrix"),
  list("Wl complex", function(a) list(Wl = matrix(rnorm(2 * length(a$y)) + 0i, ncol = 2)),
       "Wl must be a numeric matrix with one row per unit, not a complex matrix"),
  list("Ws given without mzw",
       function(a) list(Ws = matrix(runif(length(a$y)), ncol = 1), mzw = NULL),
       "not compatible with requested type"),
  list("mzw not a matrix",
       function(a) list(Ws = matrix(runif(length(a$y)), ncol = 1), mzw = c(5L, 4L, 6L)),
       "not a matrix"),
  list("Wl and Ws both bad: Wl is reported",
       function(a) list(Wl = data.frame(w = a$y), Ws = a$y),
       "Wl must be a numeric matrix"),
  list("Student-t without nu", list(distribution = "student", nu = NULL),
       "not compatible with requested type"),
  list("Student-t with nu a string", list(distribution = "t", nu = "5"),
       "not compatible with requested type"),
  list("Student-t with nu a factor", list(distribution = "t", nu = factor(5)),
       "nu must be a number, not a factor"),
  list("Student-t with zero-length nu", list(distribution = "t", nu = numeric(0)),
       "expecting a single value"),
  list("'Gaussian' is not gaussian: nu is needed",
       list(distribution = "Gaussian", nu = NULL),
       "not compatible with requested type"),

  # Sizes: one value per unit; the lengths the design gives the settings.
  list("no units", list(y = numeric(0), x = integer(0), z = numeric(0)), "y is empty"),
  list("x shorter than z", function(a) list(x = a$x[-1]),
       "x must have one value per unit, as y (300 units); it has 299"),
  list("y shorter than x", function(a) list(y = a$y[-1]),
       "x must have one value per unit, as y (299 units); it has 300"),
  list("z longer than y", function(a) list(z = c(a$z, 0)), "z must have one value per unit"),
  list("Wl with fewer rows than units", list(Wl = matrix(rnorm(10), 5, 2)),
       "Wl must have one row per unit, as y (300 units); it has 5 rows"),
  list("Wl with more rows than units", function(a) list(Wl = rbind(a$Wl, a$Wl[1:20, ])),
       "Wl must have one row per unit, as y (300 units); it has 320 rows", "linear"),
  list("Ws with fewer rows than units", function(a) list(Ws = a$Ws[-1, ]),
       "Ws must have one row per unit", "spline"),
  list("Wl without columns", function(a) list(Wl = matrix(0, length(a$y), 0)), "Wl has no columns"),
  list("p of length 3", list(p = c(0.8, 0.2, 0.5)),
       "p must hold probabilities between 0 and 1, both ends excluded: two of them"),
  list("mz of length 1", list(mz = 4L), "mz must hold 2 knot counts"),
  list("mzdel empty", list(mzdel = integer(0)), "mzdel must hold 2 knot counts"),
  list("mzna 3 x 3", list(mzna = matrix(4L, 3, 3)), "mzna must be a 2 x 2 matrix of knot counts"),
  list("mzna with one row", list(mzna = matrix(4L, 1, 2)), "it is 1 x 2"),
  list("mzna with one column", list(mzna = matrix(4L, 2, 1)), "it is 2 x 1"),
  list("mzw with a row per type", function(a) list(mzw = t(a$mzw)),
       "mzw must be a 2 x 3 matrix of knot counts", "spline"),
  list("b0c too short", function(a) list(b0c = a$b0c[1:3]),
       "b0c must hold 4 prior means of the complier coefficients (4 for the two spline pieces); it has 3"),
  list("b0n longer than the design", function(a) list(b0n = c(a$b0n, 0)),
       "b0n must hold 3 prior means of the never-taker coefficients"),
  list("b0c without the means of the Wl columns", function(a) list(b0c = a$b0c[1:4]),
       "b0c must hold 6 prior means of the complier coefficients (4 for the two spline pieces, 2 for the columns of Wl)",
       "linear"),
  list("b0a without the means of a Ws spline term", function(a) list(b0a = a$b0a[-length(a$b0a)]),
       "b0a must hold 7 prior means", "spline"),
  list("smoothness scales of the wrong length", list(lamscalec = 1),
       "lamscalec must hold 2 values, one per complier smoothness block"),
  list("smoothness prior sd of the wrong length", list(lamstsdn = c(1, 1, 1)),
       "lamstsdn must hold 2 values, one per never-taker smoothness block"),
  list("a smoothness mean missing for a Ws block", function(a) list(lamstmeana = a$lamstmeana[-1]),
       "lamstmeana must hold 4 values", "spline"),
  list("alpha with 4 entries", list(alpha = c(1, 1, 1, 1)), "alpha must hold 3 Dirichlet parameters"),
  list("alpha with 2 entries", list(alpha = c(1, 1)), "alpha must hold 3 Dirichlet parameters"),

  # Values.
  list("x with NA", function(a) list(x = replace(a$x, 3, NA)),
       "x must hold only 0 (not treated) or 1 (treated); x[3] is NA"),
  list("x with -1 and 2", function(a) list(x = replace(a$x, 3:4, c(-1L, 2L))), "x[3] is -1"),
  list("x with a fraction", function(a) list(x = replace(as.double(a$x), 7, 0.5)), "x[7] is 0.5"),
  list("NaN in the outcome", function(a) list(y = replace(a$y, 5, NaN)),
       "y must hold finite numbers; y[5] is NaN"),
  list("the outcome times 1e150", function(a) list(y = a$y * 1e150),
       "y must hold finite numbers of magnitude at most 1e+50 (rescale it)"),
  list("NaN in the running variable",
       function(a) list(z = replace(a$z, which(a$z < a$tau & a$x == 0)[1], NaN)),
       "z must hold finite numbers"),
  # Values near both ends of the doubles are refused before they are read.
  list("z near both ends of the doubles",
       function(a) list(z = replace(a$z, 1:2, c(-1e308, 1e308))),
       "z must hold finite numbers of magnitude at most 1e+50 (rescale it); z[1] is -1e+308"),
  list("tau NaN", list(tau = NaN), "tau must be a finite number"),
  list("tau infinite", list(tau = Inf), "tau must be a finite number"),
  list("NA in Wl", function(a) list(Wl = replace(a$Wl, 4, NA)),
       "Wl must hold finite numbers; Wl[4, 1] is NA", "linear"),
  list("NaN in Ws", function(a) list(Ws = replace(a$Ws, 302, NaN)),
       "Ws must hold finite numbers; Ws[2, 2] is NaN", "spline"),
  list("a missing quantile probability", list(p = c(0.8, NA)),
       "p must hold probabilities between 0 and 1"),
  list("left quantile probability 1", list(p = c(1, 0.2)), "p[1] is 1"),
  list("right quantile probability 0", list(p = c(0.8, 0)), "p[2] is 0"),
  list("knot count in z of 1", list(mz = c(1L, 4L)),
       "mz must hold knot counts of at least 2 (a grid of knots far from tau needs two points); mz[1] is 1"),
  list("no knots close to tau", list(mzdel = c(3L, 0L)), "mzdel[2] is 0"),
  list("a fractional knot count", list(mz = c(4.7, 4)),
       "mz must hold whole non-negative numbers of knots (at most 2147483647); mz[1] is 4.7"),
  list("a missing knot count", list(mzdel = c(3L, NA)), "mzdel[2] is NA"),
  list("a knot count beyond the int range", list(mz = c(4, 1e10)), "mz[2] is 1e+10"),
  list("negative knot count for never-takers", list(mzna = matrix(-3L, 2, 2)),
       "mzna must hold whole non-negative numbers of knots (at most 2147483647); mzna[1, 1] is -3"),
  list("a fractional knot count for never-takers", list(mzna = matrix(c(4, 4.7, 4, 4), 2, 2)),
       "mzna[2, 1] is 4.7"),
  list("one knot below tau for always-takers", list(mzna = matrix(c(4L, 4L, 1L, 4L), 2, 2)),
       "mzna[1, 2] must be at least 2"),
  list("no knot above tau for never-takers", list(mzna = matrix(c(4L, 0L, 4L, 4L), 2, 2)),
       "mzna[2, 1] must be at least 1"),
  list("a missing Ws knot count", function(a) list(mzw = replace(a$mzw, 3, NA)),
       "mzw must hold whole non-negative numbers of knots (at most 2147483647); mzw[1, 2] is NA", "spline"),
  list("a negative Ws knot count", function(a) list(mzw = replace(a$mzw, 4, -3L)), "mzw[2, 2] is -3",
       "spline"),
  list("a prior mean NaN", function(a) list(b0n = replace(a$b0n, 1, NaN)),
       "b0n must hold finite numbers"),
  list("a prior mean of 1e300", function(a) list(b0c = replace(a$b0c, 2, 1e300)),
       "b0c must hold finite numbers of magnitude at most 1e+50"),
  list("variance prior sd 0", list(s2sdc = 0), "s2sdc must be a positive finite number"),
  list("variance prior mean NaN", list(s2meanc = NaN), "s2meanc must be a positive finite number"),
  list("variance prior mean negative", list(s2meana = -1),
       "s2meana must be a positive finite number between 1e-50 and 1e+50 (the prior mean of the always-takers' error variance); it is -1"),
  list("variance prior sd infinite", list(s2sdn = Inf), "s2sdn must be a positive finite number"),
  list("variance prior sd of 1e-300", list(s2sda = 1e-300), "s2sda must be a positive finite number between 1e-50"),
  list("smoothness prior sd 0", list(lamstsdn = c(1, 0)),
       "lamstsdn must hold positive finite numbers"),
  list("smoothness prior mean 0", list(lamstmeanc = c(0, 1)), "lamstmeanc[1] is 0"),
  list("negative smoothness scale", list(lamscalec = c(-1, 1)),
       "lamscalec must hold positive finite numbers"),
  list("smoothness scale of 1e300", list(lamscalea = c(1, 1e300)), "lamscalea[2] is 1e+300"),
  list("a zero Dirichlet parameter", list(alpha = c(0, 1, 1)),
       "alpha must hold positive finite numbers"),
  list("a negative Dirichlet parameter", list(alpha = c(-1, 1, 1)),
       "alpha must hold positive finite numbers"),
  list("a Dirichlet parameter of 1e-300", list(alpha = c(1e-300, 1, 1)),
       "alpha must hold positive finite numbers between 0.001 and 1e+10"),
  list("a Dirichlet parameter of 1e11", list(alpha = c(1, 1e11, 1)), "alpha[2] is 1e+11"),
  list("a missing Dirichlet parameter", list(alpha = c(1, NA, 1)), "alpha[2] is NA"),
  list("Student-t with nu 0", list(distribution = "t", nu = 0),
       "nu must be a positive finite number"),
  list("Student-t with nu NaN", list(distribution = "t", nu = NaN),
       "nu must be a positive finite number"),
  list("Student-t with nu 1e-8", list(distribution = "t", nu = 1e-8),
       "nu must be a positive finite number between 0.1 and 1e+10"),
  list("Student-t with nu infinite", list(distribution = "t", nu = Inf), "nu must be a positive finite number"),
  list("m = 19", list(m = 19L), "m, the number of retained draws, must be at least 20"),
  list("m = 0", list(m = 0L), "m, the number of retained draws, must be at least 20"),
  list("m negative", list(m = -5L), "m, the number of retained draws, must be at least 20"),
  list("m NA", list(m = NA_integer_),
       "m, the number of retained draws, is NA (missing): give a whole number of at least 20"),
  list("n0 negative", list(n0 = -5L), "n0, the number of burn-in iterations, must not be negative"),
  list("n0 NA", list(n0 = NA),
       "n0, the number of burn-in iterations, is NA (missing): give a whole number of at least 0"),
  list("m beyond the int range", list(m = 1e10),
       "m must be a whole number of iterations of at most 2147483647; it is 1e+10"),
  list("n0 beyond the int range", list(n0 = 3e9),
       "n0 must be a whole number of iterations of at most 2147483647; it is 3e+09"),

  # Data the model cannot take.
  list("every unit below the threshold", function(a) list(tau = max(a$z) + 1),
       "every unit lies below tau"),
  list("every unit at or above the threshold", function(a) list(tau = min(a$z)),
       "every unit lies at or above tau"),
  list("a single unit", function(a) kv_keep(a, 1), "every unit lies"),
  list("no treated unit above the threshold",
       function(a) list(x = replace(a$x, a$z >= a$tau, 0L)), "no unit has z >= tau and x = 1"),
  list("no always-taker below the threshold",
       function(a) list(x = replace(a$x, a$z < a$tau, 0L)), "no unit has z < tau and x = 1"),
  list("no never-taker above the threshold",
       function(a) list(x = replace(a$x, a$z >= a$tau, 1L)), "no unit has z >= tau and x = 0"),
  list("no untreated unit below the threshold",
       function(a) list(x = replace(a$x, a$z < a$tau, 1L)), "no unit has z < tau and x = 0"),
  list("one never-taker above the threshold", function(a) kv_thin(a, TRUE, FALSE, 1),
       "only 1 unit has z >= tau and x = 0: the never-takers' spline in z needs at least 2 such units"),
  list("one always-taker below the threshold", function(a) kv_thin(a, FALSE, TRUE, 1),
       "only 1 unit has z < tau and x = 1"),
  list("three compliers' units above the threshold", function(a) kv_thin(a, TRUE, TRUE, 3),
       "the complier cell (z >= tau, x = 1) holds 3 units at 3 distinct values of z, too few for the complier spline above tau with mz[2] = 4 knots far from tau and mzdel[2] = 3 close to it"),
  list("eight units left of the threshold untreated", function(a) kv_thin(a, FALSE, FALSE, 8),
       "the complier cell (z < tau, x = 0) holds 8 units"),
  list("tiny sample", function(a) kv_keep(a, 1:10), "only 1 unit has z >= tau and x = 0"),
  list("Wl column 2 constant", function(a) list(Wl = cbind(a$Wl[, 1], 1)),
       "Wl column 2 is constant (it duplicates the intercept)", "linear"),
  list("Wl column 2 zero", function(a) list(Wl = cbind(a$Wl[, 1], 0)), "Wl column 2 is constant",
       "linear"),
  list("Wl columns collinear", function(a) list(Wl = cbind(a$Wl[, 1], 2 * a$Wl[, 1])),
       "Wl columns 1 and 2 are collinear", "linear"),
  list("Wl columns collinear with the intercept", function(a) list(Wl = cbind(a$Wl[, 1], 1 - 2 * a$Wl[, 1])),
       "Wl columns 1 and 2 are collinear (allowing for the intercept)", "both"),
  list("Wl column 2 the treatment", function(a) list(Wl = cbind(a$Wl[, 1], a$x)),
       "Wl column 2 is constant among the units with x = 0 (it duplicates the intercept of the never-takers)",
       "linear"),
  list("Ws column 2 constant", function(a) list(Ws = cbind(a$Ws[, 1], 0.5)),
       "Ws column 2 is constant (it duplicates the intercept)", "spline"),
  list("Ws columns collinear", function(a) list(Ws = cbind(a$Ws[, 1], 2 * a$Ws[, 1] + 0.1)),
       "Ws columns 1 and 2 are collinear", "spline"),
  list("a Ws column equal to a Wl column", function(a) list(Ws = cbind(a$Ws[, 1], a$Wl[, 2])),
       "Wl column 2 and Ws column 2 are collinear", "both"),
  list("a Ws spline column with 3 values", function(a) list(Ws = cbind(round(a$Ws[, 1]), a$Ws[, 2])),
       "Ws column 1 takes 3 distinct values among the units that can be compliers; the compliers' spline in it has mzw[1, 1] = 5 knots",
       "spline"),
  list("a Ws spline column constant among the treated",
       function(a) list(Ws = cbind(ifelse(a$x == 1, 0.3, a$Ws[, 1]), a$Ws[, 2])),
       "Ws column 1 takes only 1 distinct value among the units with x = 1; the always-takers' spline in it has mzw[1, 3] = 6 knots",
       "spline"),
  # Covariates that repeat the running variable or the threshold: each type's
  # function of z already holds them.
  list("a Wl column equal to z", function(a) list(Wl = cbind(a$Wl[, 1], a$z)),
       "Wl column 2 repeats the complier spline pieces below and above tau among the units that can be compliers (z < tau with x = 0, z >= tau with x = 1): to rounding it is a linear combination of them (the complier function of z already holds every linear function of z and a jump at tau); leave the column out",
       "linear"),
  list("a Wl column linear in z", function(a) list(Wl = cbind(2 * a$z + 1, a$Wl[, 2])),
       "Wl column 1 repeats the complier spline pieces below and above tau", "both"),
  list("Wl columns z and z^2", function(a) list(Wl = cbind(a$z, a$z^2)),
       "Wl column 1 repeats the complier spline pieces below and above tau", "linear"),
  list("a Wl column marking z >= tau", function(a) list(Wl = cbind(a$Wl[, 1], a$z >= a$tau)),
       "Wl column 2 repeats the complier spline piece above tau among the units that can be compliers",
       "linear"),
  list("a Wl column equal to another plus z", function(a) list(Wl = cbind(a$Wl[, 1], a$Wl[, 1] - a$z)),
       "Wl column 2 repeats the complier spline pieces below and above tau and Wl column 1 among the units that can be compliers",
       "both"),
  list("a Wl column equal to z among the untreated only",
       function(a) list(Wl = cbind(ifelse(a$x == 0, a$z, a$Wl[, 1]), a$Wl[, 2])),
       "Wl column 1 repeats the never-takers' intercept and spline in z among the units with x = 0: to rounding it is a linear combination of them (the never-taker function of z already holds every linear function of z); leave the column out",
       "linear"),
  list("a Ws spline column equal to z", function(a) list(Ws = cbind(a$z, a$Ws[, 2])),
       "Ws column 1 repeats the complier spline pieces below and above tau", "spline"),
  list("a Ws column equal to z that the compliers take linearly",
       function(a) list(Ws = cbind(a$Ws[, 1], a$z)),
       "Ws column 2 repeats the complier spline pieces below and above tau", "both"),
  list("a linear Ws column zero among the untreated",
       function(a) list(Ws = cbind(a$Ws[, 1], ifelse(a$x == 0, 0, a$Ws[, 2])), mzw = matrix(c(5L, 3L), 2, 3)),
       "Ws column 2 is zero among the units with x = 0: the never-takers cannot use it", "spline")
)

kv_bad_base <- local({
  base <- list()
  for (case in kv_cases) {
    set.seed(41)
    base[[case]] <- kv_case_args(case, n = 300, m = 40L, n0 = 20L)
  }
  base
})

test_that("bad inputs end as R errors with their messages and R carries on", {
  args <- kv_bad_base$neither
  set.seed(42)
  first <- kv_call(args)
  for (row in kv_bad) {
    case <- if (length(row) > 3) row[[4]] else "neither"
    bad <- kv_modify(kv_bad_base[[case]], row[[2]])
    expect_length(bad, 34)
    expect_error(kv_call(bad), row[[3]], fixed = TRUE, info = row[[1]])
    expect_error(do.call(kolvantextqvlam0, bad), row[[3]], fixed = TRUE, info = row[[1]])
  }
  # After all those failures a valid call behaves like the first one, and no
  # refusal drew a random number.
  set.seed(42)
  expect_identical(kv_call(args), first)
})

test_that("numbers in another R form are taken as the numbers they are", {
  args <- kv_bad_base$neither
  args$n0 <- 5L
  args$m <- 20L
  set.seed(43)
  ref <- kv_call(args)
  # A logical treatment, whole-number doubles for the knot counts.
  other <- kv_modify(args, list(x = args$x == 1, mz = as.double(args$mz), mzdel = c(3, 3),
                                mzna = matrix(4, 2, 2)))
  set.seed(43)
  expect_identical(kv_call(other), ref)
})

test_that("a failure after sampling leaves R's generator advanced and returns nothing", {
  args <- kv_modify(kv_bad_base$neither, list(m = 20L, n0 = 5L))
  set.seed(5)
  fresh <- runif(1)
  # Without coda the summaries fail once the sampler has run.
  suppressWarnings(detach("package:coda", force = TRUE))
  on.exit(suppressPackageStartupMessages(library(coda)))
  set.seed(5)
  res <- tryCatch(kv_call(args), error = function(e) conditionMessage(e))
  expect_identical(res, "cannot convert to environment")
  expect_false(runif(1) == fresh)
  # A failure before any draw leaves the generator where it was.
  set.seed(5)
  expect_error(kv_call(kv_modify(args, list(mzna = NULL))), "not compatible with requested type")
  expect_identical(runif(1), fresh)
})

test_that("an R error met in the entry reaches R as that error", {
  args <- kv_case_args("neither", n = 150, n0 = 10L, m = 20L)
  set.seed(5)
  first <- kv_call(args)
  # R's generator state cannot be read: R's own error (or, with warn = 2, its
  # warning) leaves the entry as it is.
  old <- get(".Random.seed", envir = globalenv())
  on.exit(assign(".Random.seed", old, envir = globalenv()))
  assign(".Random.seed", c(10403L, 1L), envir = globalenv())
  expect_error(kv_call(args), "'.Random.seed' has wrong length", fixed = TRUE)
  local({
    assign(".Random.seed", "x", envir = globalenv())
    oldwarn <- options(warn = 2)
    on.exit(options(oldwarn))
    expect_error(kv_call(args), "'.Random.seed' is not an integer vector", fixed = TRUE)
  })
  assign(".Random.seed", old, envir = globalenv())
  set.seed(5)
  expect_identical(kv_call(args)$atem, first$atem)
})
