# Simulated fuzzy regression-discontinuity data from the three-type model and
# complete argument lists for the estimator.
#
# Units are compliers (treated exactly when z >= tau), never-takers (never
# treated) and always-takers (always treated). Each type has its own smooth
# outcome function of the running variable z; the complier function jumps by
# `ate` at the threshold, which is the treatment effect the estimator reports.
# Covariates, when asked for, shift every type's outcome by the same amount:
# linearly for the columns of Wl, through a smooth curve for those of Ws.

kv_truth <- list(
  gc = function(z) 0.5 + 0.8 * z - 0.5 * z^2,
  gn = function(z) 0.2 + 0.5 * sin(2 * z),
  ga = function(z) 1.5 + 0.3 * z,
  wl = c(0.5, -0.3, 0.2),
  ws = function(w) 0.4 * sin(2 * w)
)

kv_sim <- function(n = 300, tau = 0, ate = 1, q = c(0.5, 0.25, 0.25),
                   errors = c("gaussian", "student"), nu = 5, sd = 0.3,
                   nwl = 0, nws = 0) {
  errors <- match.arg(errors)
  z <- runif(n, tau - 1, tau + 1)
  type <- sample(c("c", "n", "a"), n, replace = TRUE, prob = q)
  right <- z >= tau
  x <- as.integer(type == "a" | (type == "c" & right))
  zc <- z - tau
  mu <- ifelse(type == "c", kv_truth$gc(zc) + ate * right,
               ifelse(type == "n", kv_truth$gn(zc), kv_truth$ga(zc)))
  Wl <- Ws <- NULL
  if (nwl > 0) {
    Wl <- matrix(rnorm(n * nwl), n, nwl)
    mu <- mu + drop(Wl %*% kv_truth$wl[seq_len(nwl)])
  }
  if (nws > 0) {
    Ws <- matrix(runif(n * nws, -1, 1), n, nws)
    mu <- mu + rowSums(kv_truth$ws(Ws))
  }
  eps <- if (errors == "gaussian") rnorm(n) else rt(n, nu)
  list(y = mu + sd * eps, x = x, z = z, Wl = Wl, Ws = Ws, tau = tau, ate = ate,
       type = type)
}

# The example's types on a given running variable z with threshold tau:
# compliers, never-takers and always-takers in shares q (50/25/25% unless
# given), their functions (kv_truth) of (z - tau) / scale, the complier
# function jumping by ate at tau, errors sd times standard normal or
# Student-t (nu) draws.
kv_sim_types <- function(z, tau, errors = "gaussian", scale = 1, nu = 5, sd = 0.3, ate = 1,
                         q = c(0.5, 0.25, 0.25)) {
  n <- length(z)
  type <- sample(c("c", "n", "a"), n, replace = TRUE, prob = q)
  right <- z >= tau
  x <- as.integer(type == "a" | (type == "c" & right))
  u <- (z - tau) / scale
  mu <- ifelse(type == "c", kv_truth$gc(u) + ate * right,
               ifelse(type == "n", kv_truth$gn(u), kv_truth$ga(u)))
  eps <- if (errors == "gaussian") rnorm(n) else rt(n, nu)
  list(y = mu + sd * eps, x = x, z = z, Wl = NULL, Ws = NULL, tau = tau, ate = ate, type = type)
}

# Prior means taken by one covariate term: a spline term (more than 4 knots)
# has two free knot values, a linear term one coefficient.
kv_nmean <- function(knots) sum(ifelse(knots > 4, 2L, 1L))

# The covariate case named by which matrices are given.
kv_case <- function(Wl, Ws) {
  if (!is.null(Wl) && !is.null(Ws)) "both"
  else if (!is.null(Ws)) "spline"
  else if (!is.null(Wl)) "linear"
  else "neither"
}

# Number of coefficient blocks of the complier, never-taker and always-taker
# functions, and the lengths of their prior mean vectors.
#   neither: compliers (left, right); others (intercept, spline in z)
#   linear:  compliers (left, right, Wl); others (intercept with Wl, spline in z)
#   spline:  compliers (left, right, one per Ws column);
#            others (intercept, spline in z, one per Ws column)
#   both:    compliers (left, right, Wl, one per Ws column);
#            others (intercept with Wl, spline in z, one per Ws column)
kv_layout <- function(Wl, Ws, mzw = NULL) {
  h <- if (is.null(Wl)) 0L else ncol(Wl)
  s <- if (is.null(Ws)) 0L else ncol(Ws)
  cov <- if (s > 0) vapply(1:3, function(t) kv_nmean(mzw[, t]), 0) else c(0, 0, 0)
  list(blocks = c(c = 2 + (h > 0) + s, n = 2 + s, a = 2 + s),
       means = c(c = 4 + h + cov[1], n = 1 + h + 2 + cov[2], a = 1 + h + 2 + cov[3]))
}

# A complete, valid argument list for kolvantextqvlam0, in the entry's order.
kv_args <- function(sim, distribution = "gaussian", nu = if (distribution == "gaussian") NULL else 5,
                    n0 = 100L, m = 200L, mzw = NULL, lamscale = 1) {
  Wl <- sim$Wl
  Ws <- sim$Ws
  if (!is.null(Ws) && is.null(mzw)) {
    # Alternate spline and linear terms across types and columns, so both
    # kinds of covariate term occur.
    mzw <- matrix(c(5L, 4L, 6L), ncol(Ws), 3, byrow = TRUE)
    if (ncol(Ws) > 1) mzw[2, ] <- c(3L, 5L, 5L)
  }
  lay <- kv_layout(Wl, Ws, mzw)
  ybar <- mean(sim$y)
  # Compliers: the two free knot values of each piece at the outcome mean,
  # covariate terms at 0; never- and always-takers: intercept at the mean.
  b0c <- c(rep(ybar, 4), numeric(lay$means[["c"]] - 4))
  b0n <- c(ybar, numeric(lay$means[["n"]] - 1))
  b0a <- c(ybar, numeric(lay$means[["a"]] - 1))
  lm <- function(t) rep(1, lay$blocks[[t]])
  list(y = sim$y, x = sim$x, z = sim$z, Wl = Wl, Ws = Ws, tau = sim$tau,
       p = c(0.8, 0.2), mz = c(4L, 4L), mzdel = c(3L, 3L),
       mzna = matrix(4L, 2, 2), mzw = mzw,
       b0c = b0c, b0n = b0n, b0a = b0a,
       lamstmeanc = lm("c"), lamstsdc = lm("c"),
       lamstmeann = lm("n"), lamstsdn = lm("n"),
       lamstmeana = lm("a"), lamstsda = lm("a"),
       lamscalec = lamscale * lm("c"), lamscalen = lamscale * lm("n"),
       lamscalea = lamscale * lm("a"),
       s2meanc = 0.2, s2sdc = 0.2, s2meann = 0.2, s2sdn = 0.2, s2meana = 0.2, s2sda = 0.2,
       alpha = c(1, 1, 1), distribution = distribution, nu = nu,
       n0 = as.integer(n0), m = as.integer(m))
}

# Simulated data and arguments for one of the four covariate cases.
kv_case_args <- function(case = c("neither", "linear", "spline", "both"),
                         distribution = "gaussian", n = 300, ...) {
  case <- match.arg(case)
  errors <- if (distribution == "gaussian") "gaussian" else "student"
  sim <- kv_sim(n = n, errors = errors,
                nwl = if (case %in% c("linear", "both")) 2 else 0,
                nws = if (case %in% c("spline", "both")) 2 else 0)
  kv_args(sim, distribution = distribution, ...)
}

# The entry called directly, arguments by position.
kv_call <- function(args) {
  stopifnot(length(args) == 34)
  do.call(.Call, c(list("kolvantex_kolvantextqvlam0"), unname(args), list(PACKAGE = "kolvantex")))
}

# Positions of the units of the four cells, in cell order (0,0), (1,0), (0,1),
# (1,1) (side of the threshold, then treatment received), input order within.
kv_cells <- function(x, z, tau) {
  side <- as.integer(z >= tau)
  trt <- as.integer(x > 0)
  list("00" = which(side == 0 & trt == 0), "10" = which(side == 1 & trt == 0),
       "01" = which(side == 0 & trt == 1), "11" = which(side == 1 & trt == 1))
}

# A sample whose three types lie well apart: 60% compliers (1 + 0.5 z -
# 0.25 z^2, plus the jump at tau = 0), 20% never-takers (-1.5 + 0.3 z), 20%
# always-takers (4 + 0.3 z), noise sd 0.3 (normal, or Student-t with nu
# degrees of freedom scaled by sd), z uniform on (-1, 1); with nwl > 0 linear
# covariates shift every type's outcome as in kv_sim.
kv_sim_apart <- function(n = 1000, ate = 1, sd = 0.3, errors = c("gaussian", "student"),
                         nu = 5, nwl = 0) {
  errors <- match.arg(errors)
  z <- runif(n, -1, 1)
  type <- sample(c("c", "n", "a"), n, replace = TRUE, prob = c(0.6, 0.2, 0.2))
  right <- z >= 0
  x <- as.integer(type == "a" | (type == "c" & right))
  mu <- ifelse(type == "c", 1 + 0.5 * z - 0.25 * z^2 + ate * right,
               ifelse(type == "n", -1.5 + 0.3 * z, 4 + 0.3 * z))
  Wl <- NULL
  if (nwl > 0) {
    Wl <- matrix(rnorm(n * nwl), n, nwl)
    mu <- mu + drop(Wl %*% kv_truth$wl[seq_len(nwl)])
  }
  eps <- if (errors == "gaussian") rnorm(n, sd = sd) else sd * rt(n, nu)
  list(y = mu + eps, x = x, z = z, Wl = Wl, Ws = NULL, tau = 0, ate = ate, type = type)
}

# A running variable with a long right tail and the threshold in it: z
# log-normal(0, 1.5) and tau = 5, so that about 14% of the units lie at or
# above it; the example's types (50/25/25%) and functions of u = (z - tau) /
# scale (kv_truth), so that the complier function bends far over the tail.
# Chains on such samples can lose the compliers.
kv_sim_skew <- function(n = 1000, scale = 8, errors = c("gaussian", "student"), nu = 5,
                        sd = 0.3) {
  errors <- match.arg(errors)
  kv_sim_types(rlnorm(n, 0, 1.5), 5, errors, scale, nu, sd)
}

# An argument list with some arguments replaced: change is a list of
# replacement values (NULL included) or a function of the list giving them.
kv_modify <- function(args, change) {
  if (is.function(change)) change <- change(args)
  args[names(change)] <- change
  args
}

# The R-object regression entries are reached through their type-decorated
# symbols.
kv_regsymbol <- function(name) {
  switch(name,
    gaussreg = "_Z8gaussregP7SEXPRECS0_S0_S0_S0_S0_S0_S0_",
    gaussregsn = "_Z10gaussregsnP7SEXPRECS0_S0_S0_S0_S0_S0_S0_")
}

# The Gaussian and skew-normal regression entries, called as R calls them.
regentry <- function(name) getNativeSymbolInfo(kv_regsymbol(name), "kolvantex")

regdata <- function() {
  set.seed(61)
  X <- cbind(1, rnorm(60))
  list(X = X, y = drop(X %*% c(2, -1)) + abs(rnorm(60)) + rnorm(60, 0, 0.3))
}

# A valid argument list of a regression entry and its call.
reg_args <- function(entry) {
  d <- regdata()
  p <- if (entry == "gaussregsn") 3 else 2
  list(y = d$y, X = d$X, b0 = numeric(p), B0 = diag(10, p), s2mean = 0.5, s2sd = 0.5,
       n0 = 10, m = 20)
}
reg_call <- function(entry, a) do.call(.Call, c(list(regentry(entry)), unname(a)))
