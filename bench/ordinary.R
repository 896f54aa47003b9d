# Ordinary running variables (ordinaryshapes of bench/valuesets.R) at 300 to
# 10,000 units, with no covariate (the g-prior form of the spline blocks) and
# with one linear covariate (the Ornstein-Uhlenbeck form, z in units in
# which its knot gaps are of order 1: bench/valuesets.R's ouunit): the refusals, the
# knot warnings and the looseness at tau of every placement the fits keep.
#
#   Rscript bench/ordinary.R [seeds] [cores] [lib]
#
# Defaults: data seeds 1 and 2, 2 R processes, the package in ./.rlib. Every
# sample has the example's types (bench/valuesets.R's simtypes) and is fitted
# with 20 draws, which gives its knots, its refusal or its knot warning. The
# looseness is computed here from the knots each fit returns, as the
# estimator defines it: the least-squares variance of the spline's value at
# tau (the complier piece's end value; the never-takers' or always-takers'
# value there), per unit of error variance, on the units of its cells that
# identify it (leaving out the runs of neighbouring values whose units, five
# times over, are at most those of the value on either side of it, or of the
# one inside the range for a run at an end of it), times those units within
# two knot intervals of tau. Per shape the table gives the samples, the refusals, the
# warnings and the range and median of the looseness of the complier pieces
# and of the splines across the threshold; the last lines, the same over the
# continuous running variables and over those with few distinct values.
args <- commandArgs(trailingOnly = TRUE)
arg <- function(i, default) if (length(args) >= i) args[i] else default
seeds <- eval(parse(text = arg(1, "1:2")))
cores <- as.integer(arg(2, 2))
lib <- normalizePath(arg(3, ".rlib"), mustWork = TRUE)
suppressPackageStartupMessages({
  library(parallel)
  library(kolvantex, lib.loc = lib)
})
source("tests/testthat/helper-sim.R")
source("bench/valuesets.R")
few <- c("tenths", "dates", "whole 1-10", "whole 1-20", "ages", "years", "Likert 1-7", "class sizes",
         "scores", "hours", "grid of 5", "halves", "counts", "zero-inflated counts")

jobs <- list()
for (shape in names(ordinaryshapes)) for (n in c(300, 1000, 3000, 10000))
  for (form in c("g-prior", "O-U")) for (seed in seeds) {
    set.seed(100000 * seed + 1000 * match(shape, names(ordinaryshapes)) + n %% 997)
    z <- ordinaryshapes[[shape]]$gen(n)
    unit <- if (form == "O-U") ouunit(z) else 1
    sim <- simtypes(z / unit, ordinaryshapes[[shape]]$tau / unit, seed,
                    if (form == "O-U") "wl" else "base")
    jobs[[length(jobs) + 1]] <- list(shape = shape, n = n, form = form, seed = seed, sim = sim)
  }

fit <- function(job) {
  set.seed(1)
  out <- NULL
  warned <- FALSE
  capture.output(out <- tryCatch(
    withCallingHandlers(kv_call(kv_args(job$sim, n0 = 0L, m = 20L)),
                        warning = function(w) invokeRestart("muffleWarning")),
    error = function(e) conditionMessage(e)))
  if (is.character(out)) return(list(refused = out))
  d <- out$datls
  list(knots = list(d$Kcf[[1]][, 1], d$Kcf[[2]][, 1], d$Kfls$Knf[[1]][, 1], d$Kfls$Kaf[[1]][, 1]),
       warned = !is.null(attr(d, "knotwarning")))
}
invisible(fit(jobs[[1]]))
results <- mclapply(jobs, fit, mc.cores = cores)

# Units per distinct value (ascending) -> whether each value's records are
# idle: a run of neighbouring values whose units, five times over, are at
# most those of the value on either side of it (of the one inside the range,
# for a run at an end of it).
idle <- function(held) {
  G <- length(held)
  out <- logical(G)
  most <- max(held)
  for (j in seq_len(G)) {
    a <- j
    b <- j
    units <- held[j]
    while (!out[j] && 5 * units <= most && (a > 1 || b < G)) {
      below <- a == 1 || 5 * units <= held[a - 1]
      above <- b == G || 5 * units <= held[b + 1]
      if (below && above) out[a:b] <- TRUE
      if (!below) {
        a <- a - 1
        units <- units + held[a]
      }
      if (!above) {
        b <- b + 1
        units <- units + held[b]
      }
    }
  }
  out
}

# The spline basis in knot-value form at x, as the package builds it: on
# each knot interval the cubic Hermite interpolant of the two knot values and
# slopes, the slopes a fixed linear map of the values (interior rows of the
# slope system weighting each secant by the share of the other gap, end rows
# setting the second derivative to zero).
basis <- function(x, knots) {
  m <- length(knots)
  h <- diff(knots)
  A <- C <- matrix(0, m, m)
  A[1, 1:2] <- c(2, 1)
  C[1, 1:2] <- c(-1, 1) / h[1]
  A[m, (m - 1):m] <- c(1, 2)
  C[m, (m - 1):m] <- c(-1, 1) / h[m - 1]
  for (i in seq_len(m - 2) + 1) {
    w <- h[i - 1] / (h[i - 1] + h[i])
    A[i, (i - 1):(i + 1)] <- c(w, 2, 1 - w)
    C[i, (i - 1):(i + 1)] <- c(-w / h[i - 1], w / h[i - 1] - (1 - w) / h[i], (1 - w) / h[i])
  }
  S <- solve(A, 3 * C)
  Phi <- Psi <- matrix(0, length(x), m)
  for (j in 2:m) {
    H <- h[j - 1]
    u <- x - knots[j - 1]
    w <- x - knots[j]
    inside <- x >= knots[j - 1] & x <= knots[j]
    l <- inside & (x < knots[j] | j == 2)
    r <- inside & (x < knots[j] | j == m)
    Phi[l, j - 1] <- 2 / H^3 * (u[l] + H / 2) * w[l]^2
    Psi[l, j - 1] <- u[l] * w[l]^2 / H^2
    Phi[r, j] <- -2 / H^3 * u[r]^2 * (w[r] - H / 2)
    Psi[r, j] <- u[r]^2 * w[r] / H^2
  }
  Phi + Psi %*% S
}

# The looseness at tau of the spline on these knots over the units z: the
# variance of its value at the knot `at` (an index), times the units within
# two knot intervals of it; infinite where the units do not identify it (an
# eigenvalue of the cross-product on a unit diagonal within rounding of the
# largest).
looseness <- function(z, knots, at) {
  B <- basis(z, knots)
  G <- crossprod(B)
  d <- sqrt(diag(G))
  if (any(d == 0)) return(Inf)
  e <- eigen(G / tcrossprod(d), symmetric = TRUE)
  if (min(e$values) <= ncol(G) * .Machine$double.eps * max(e$values)) return(Inf)
  v <- sum((crossprod(e$vectors, (seq_along(d) == at) / d))^2 / e$values)
  m <- length(knots)
  v * sum(z >= knots[max(1, at - 2)] & z <= knots[min(m, at + 2)])
}

rows <- lapply(seq_along(jobs), function(k) {
  job <- jobs[[k]]
  r <- results[[k]]
  if (!is.null(r$refused)) return(data.frame(shape = job$shape, refused = TRUE, warned = FALSE,
                                             piece = NA, across = NA))
  s <- job$sim
  runs <- rle(sort(s$z))
  keep <- s$z %in% runs$values[!idle(runs$lengths)]
  tau <- s$tau
  right <- s$z >= tau
  pieces <- c(looseness(s$z[keep & !right & s$x == 0], r$knots[[1]], length(r$knots[[1]])),
              looseness(s$z[keep & right & s$x == 1], r$knots[[2]], 1))
  across <- vapply(0:1, function(x) looseness(s$z[keep & s$x == x], r$knots[[3 + x]],
                                              match(tau, r$knots[[3 + x]])), 0)
  data.frame(shape = job$shape, refused = FALSE, warned = r$warned, piece = pieces, across = across)
})
tab <- do.call(rbind, rows)

span <- function(v) {
  v <- v[!is.na(v)]
  if (!length(v)) return(sprintf("%21s", "-"))
  sprintf("%6.1f to %6.1f (%5.1f)", min(v), max(v), median(v))
}
cat(sprintf("Ordinary running variables, data seeds %s: %d samples at 300 to 10,000 units, both prior forms\n",
            paste(range(seeds), collapse = "-"), length(jobs)))
cat(sprintf("%-22s %7s %7s %6s  %-23s %-23s\n", "shape", "samples", "refused", "warned",
            "looseness, pieces", "looseness, across"))
line <- function(label, x, samples) {
  cat(sprintf("%-22s %7d %7d %6d  %-23s %-23s\n", label, samples,
              sum(!duplicated(x$sample) & x$refused), sum(!duplicated(x$sample) & x$warned),
              span(x$piece), span(x$across)))
}
tab$sample <- rep(seq_along(jobs), vapply(rows, nrow, 1L))
for (shape in names(ordinaryshapes))
  line(shape, tab[tab$shape == shape, ], sum(vapply(jobs, function(j) j$shape == shape, TRUE)))
isfew <- tab$shape %in% few
line("continuous", tab[!isfew, ], sum(vapply(jobs, function(j) !(j$shape %in% few), TRUE)))
line("few values", tab[isfew, ], sum(vapply(jobs, function(j) j$shape %in% few, TRUE)))
