# Example: estimate the effect of a treatment at a threshold from simulated
# fuzzy regression-discontinuity data.
#
#   make install && Rscript tools/example.R
#
# Units are compliers (treated exactly when the running variable z reaches the
# threshold), never-takers and always-takers. The complier outcome function
# jumps by `ate` at the threshold; the estimator reports the posterior of that
# jump and the log marginal likelihood of the model.
.libPaths(c(".rlib", .libPaths()))
suppressPackageStartupMessages(library(kolvantex))

set.seed(12345)
n <- 2000
tau <- 0
ate <- 1
z <- runif(n, -1, 1)
type <- sample(c("complier", "never", "always"), n, replace = TRUE, prob = c(0.5, 0.25, 0.25))
x <- as.integer(type == "always" | (type == "complier" & z >= tau))
y <- ifelse(type == "complier", 0.5 + 0.8 * z - 0.5 * z^2 + ate * (z >= tau),
            ifelse(type == "never", 0.2 + 0.5 * sin(2 * z), 1.5 + 0.3 * z)) +
  rnorm(n, sd = 0.3)

# Without covariates each type's function has two coefficient blocks: the
# compliers a spline piece on each side of the threshold, the never-takers and
# always-takers an intercept and one spline across the threshold. Each block
# gets a smoothness prior (mean, sd) and a scale.
blocks <- 2
one <- rep(1, blocks)
cat("Running the sampler (progress lines follow) ...\n")
t0 <- proc.time()[["elapsed"]]
fit <- kolvantextqvlam0(
  y = y, x = x, z = z, Wl = NULL, Ws = NULL, tau = tau,
  p = c(0.8, 0.2),                 # quantiles ending the near-threshold knot segments
  mz = c(4L, 4L), mzdel = c(3L, 3L),  # knot grid counts far from / close to tau
  mzna = matrix(4L, 2, 2),         # never-/always-taker knots left and right of tau
  mzw = NULL,
  b0c = rep(mean(y), 4),           # two free knot values per complier piece
  b0n = c(mean(y), 0, 0), b0a = c(mean(y), 0, 0),  # intercept, two free knot values
  lamstmeanc = one, lamstsdc = one, lamstmeann = one, lamstsdn = one,
  lamstmeana = one, lamstsda = one,
  lamscalec = one, lamscalen = one, lamscalea = one,
  s2meanc = 0.2, s2sdc = 0.2, s2meann = 0.2, s2sdn = 0.2, s2meana = 0.2, s2sda = 0.2,
  alpha = c(1, 1, 1), distribution = "gaussian", nu = NULL,
  n0 = 1000L, m = 4000L)
elapsed <- proc.time()[["elapsed"]] - t0

cat("\nTrue jump at the threshold:", ate, "\n")
cat("Posterior summary of the treatment effect (atesummary):\n")
print(fit$atesummary)
cat("\nType probabilities (compliers, never-takers, always-takers):\n")
print(fit$thetasummaryls$q[, c("postmean", "lower", "upper")])
cat("\nLog marginal likelihood:", format(fit$logmargls$logmarg, digits = 8),
    " numerical standard error:", format(fit$logmargls$nse, digits = 4), "\n")
cat(sprintf("Sample size %d, %d burn-in and %d retained draws, %.1f s\n",
            fit$datintls$n, fit$datintls$n0, fit$datintls$m, elapsed))
