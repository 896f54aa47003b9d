# The designs of the start-value Monte Carlo (bench/startmodes.R), which the
# calibration of the log marginal likelihood (bench/marginal.R) runs too; the
# simulators of tests/testthat/helper-sim.R must be loaded first.

# The separated design with covariates: shapes unlike kv_sim_apart's; nwl
# linear covariates (effects 0.4, -0.3), nws spline covariates (0.4 sin(2 w)).
sim_apart_cov <- function(n, nwl, nws, errors) {
  z <- runif(n, -1, 1)
  type <- sample(c("c", "n", "a"), n, replace = TRUE, prob = c(0.5, 0.25, 0.25))
  right <- z >= 0
  x <- as.integer(type == "a" | (type == "c" & right))
  ate <- -0.8
  mu <- ifelse(type == "c", 2 + sin(1.5 * z) + ate * right,
               ifelse(type == "n", -1 + 0.8 * z^2, 5 - 0.5 * z))
  Wl <- Ws <- NULL
  if (nwl > 0) {
    Wl <- matrix(rnorm(nwl * n), n, nwl)
    mu <- mu + drop(Wl %*% c(0.4, -0.3)[seq_len(nwl)])
  }
  if (nws > 0) {
    Ws <- matrix(runif(n * nws, -1, 1), n, nws)
    mu <- mu + rowSums(0.4 * sin(2 * Ws))
  }
  eps <- if (errors == "gaussian") rnorm(n) else rt(n, 5)
  list(y = mu + 0.3 * eps, x = x, z = z, Wl = Wl, Ws = Ws, tau = 0, ate = ate, type = type)
}

designs <- list(
  "apart" = list(share = 0.6, dist = "gaussian", sim = function(n) kv_sim_apart(n)),
  "apart-lin-t" = list(share = 0.5, dist = "student",
                       sim = function(n) sim_apart_cov(n, 2, 0, "student")),
  "apart-spline" = list(share = 0.5, dist = "gaussian",
                        sim = function(n) sim_apart_cov(n, 0, 1, "gaussian")),
  "apart-both-t" = list(share = 0.5, dist = "student",
                        sim = function(n) sim_apart_cov(n, 1, 1, "student")),
  "overlap" = list(share = 0.5, dist = "gaussian", sim = function(n) kv_sim(n)),
  "overlap-both-t" = list(share = 0.5, dist = "student",
                          sim = function(n) kv_sim(n, errors = "student", nwl = 2, nws = 2))
)


# The example's types on whole numbers: n values of `values` drawn uniformly
# with seed `seed`, threshold tau, functions of (z - tau) over half the range
# of z (bench/marginal.R's whole-number samples).
whole <- function(seed, values, n, tau) {
  set.seed(seed)
  z <- sample(values, n, TRUE)
  kv_sim_types(z, tau, scale = diff(range(z)) / 2)
}
