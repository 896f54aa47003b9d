# The regression entries are reached through their type-decorated symbols.
regentry <- function(name) {
  sym <- switch(name,
    gaussreg = "_Z8gaussregP7SEXPRECS0_S0_S0_S0_S0_S0_S0_",
    gaussregsn = "_Z10gaussregsnP7SEXPRECS0_S0_S0_S0_S0_S0_S0_")
  getNativeSymbolInfo(sym, "kolvantex")
}

regdata <- function() {
  set.seed(61)
  X <- cbind(1, rnorm(60))
  list(X = X, y = drop(X %*% c(2, -1)) + abs(rnorm(60)) + rnorm(60, 0, 0.3))
}

test_that("the Gaussian and skew-normal entries return their summary lists", {
  d <- regdata()
  set.seed(1)
  g <- .Call(regentry("gaussreg"), d$y, d$X, c(0, 0), diag(10, 2), 0.5, 0.5, 50, 200)
  expect_s3_class(g, "quillregsn")
  expect_named(g, c("thetasummaryls", "thetamls", "priormsdls", "logmargls"))
  expect_equal(colnames(g$thetamls$beta), c("beta0", "beta1"))
  expect_equal(unname(g$thetasummaryls$beta[, "postmean"]), unname(colMeans(g$thetamls$beta)))
  expect_true(is.finite(g$logmargls$logmarg) && g$logmargls$nse > 0)
  s <- .Call(regentry("gaussregsn"), d$y, d$X, c(0, 0, 0), diag(10, 3), 0.5, 0.5, 50, 200)
  expect_s3_class(s, "quillregsn")
  expect_equal(colnames(s$thetamls$beta), c("beta0", "beta1", "beta2"))
  expect_equal(colnames(s$thetamls$s2t), "s2t")
})

test_that("entry failures are R errors and R carries on", {
  d <- regdata()
  expect_error(.Call(regentry("gaussreg"), d$y, as.vector(d$X), c(0, 0), diag(2), 0.5, 0.5, 0, 20),
               "not a matrix")
  # Too few kept draws are refused before the first draw, in the main
  # estimator's words; R's generator is left as it was.
  short <- "m, the number of retained draws, must be at least 20 (the numerical standard error uses 20 lags)"
  set.seed(3)
  seed <- .Random.seed
  expect_error(.Call(regentry("gaussregsn"), d$y, d$X, c(0, 0, 0), diag(3), 0.5, 0.5, 0, 5),
               short, fixed = TRUE)
  expect_error(.Call(regentry("gaussreg"), d$y, d$X, c(0, 0), diag(2), 0.5, 0.5, 10, 19),
               short, fixed = TRUE)
  expect_identical(.Random.seed, seed)
  expect_s3_class(.Call(regentry("gaussreg"), d$y, d$X, c(0, 0), diag(2), 0.5, 0.5, 0, 20),
                  "quillregsn")
})
