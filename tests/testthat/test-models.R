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

# Bad inputs of the R-object entries. Each row names the case, the entries it
# applies to, a change of the valid argument list (replacement values or a
# function of the list giving them) and a fragment of the R error's message.
reg_both <- c("gaussreg", "gaussregsn")

reg_bad <- list(
  list("y NULL", reg_both, list(y = NULL), "y must be a numeric vector, not NULL (not compatible with requested type)"),
  list("y a factor", reg_both, function(a) list(y = factor(round(a$y))), "y must be a numeric vector, not a factor"),
  list("y complex", reg_both, function(a) list(y = a$y + 0i), "y must be a numeric vector, not a complex vector"),
  list("y a character vector", reg_both, function(a) list(y = as.character(a$y)),
       "y must be a numeric vector, not a character vector"),
  list("y empty", reg_both, list(y = numeric(0)), "y is empty"),
  list("y with NA", reg_both, function(a) list(y = replace(a$y, 7, NA)), "y must hold finite numbers; y[7] is NA"),
  list("y of 1e60", reg_both, function(a) list(y = a$y * 1e60), "y must hold finite numbers of magnitude at most 1e+50"),
  list("b0 a list", reg_both, function(a) list(b0 = as.list(a$b0)), "b0 must be a numeric vector, not a list"),
  list("b0 checked before X", reg_both, function(a) list(b0 = "0", X = as.vector(a$X)), "b0 must be a numeric vector"),
  list("X a plain vector", reg_both, function(a) list(X = as.vector(a$X)), "not a matrix"),
  list("X a data frame", reg_both, function(a) list(X = as.data.frame(a$X)),
       "X must be a numeric matrix with one row per element of y, not a data frame"),
  list("X complex", reg_both, function(a) list(X = a$X + 0i), "X must be a numeric matrix with one row per element of y, not a complex matrix"),
  list("X with a row short", reg_both, function(a) list(X = a$X[-1, ]), "X must have one row per element of y (60); it has 59"),
  list("X with NaN", reg_both, function(a) list(X = replace(a$X, 65, NaN)), "X must hold finite numbers; X[5, 2] is NaN"),
  list("X with as many columns as units", reg_both, function(a) list(y = a$y[1:2], X = a$X[1:2, ]),
       "X has 2 columns but y only 2 elements: the regression needs more units than coefficients"),
  list("as many units as coefficients with the skewness coefficient", "gaussregsn",
       function(a) list(y = a$y[1:3], X = a$X[1:3, ]),
       "y has 3 elements, no more than the 3 coefficients (one per column of X and one for the skewness coefficient, last): the regression needs more units than coefficients"),
  list("B0 a plain vector", reg_both, list(B0 = c(10, 10)), "B0 must be a numeric covariance matrix, not a vector without dimensions (not a matrix)"),
  list("B0 NULL", reg_both, list(B0 = NULL), "B0 must be a numeric covariance matrix, not NULL"),
  list("b0 too short", "gaussreg", list(b0 = 0), "b0 must hold 2 prior means (one per column of X); it has 1"),
  list("b0 without the skewness mean", "gaussregsn", list(b0 = c(0, 0)),
       "b0 must hold 3 prior means (one per column of X and one for the skewness coefficient, last); it has 2"),
  list("b0 with NaN", reg_both, function(a) list(b0 = replace(a$b0, 1, NaN)), "b0 must hold finite numbers; b0[1] is NaN"),
  list("B0 of the wrong order", "gaussreg", list(B0 = diag(3)), "B0 must be a 2 x 2 covariance matrix (one per column of X); it is 3 x 3"),
  list("B0 without the skewness row", "gaussregsn", list(B0 = diag(2)), "B0 must be a 3 x 3 covariance matrix"),
  list("B0 not symmetric", reg_both, function(a) list(B0 = replace(a$B0, 2, 1)), "B0 must be a symmetric covariance matrix"),
  list("B0 singular", reg_both, function(a) list(B0 = matrix(1, nrow(a$B0), nrow(a$B0))),
       "B0 must be a positive-definite covariance matrix"),
  list("B0 with a negative variance", reg_both, function(a) list(B0 = -a$B0), "B0 must be a positive-definite covariance matrix"),
  list("B0 with NA", reg_both, function(a) list(B0 = replace(a$B0, 1, NA)), "B0 must hold finite numbers; B0[1, 1] is NA"),
  list("s2mean 0", reg_both, list(s2mean = 0),
       "s2mean must be a positive finite number between 1e-50 and 1e+50 (the prior mean of the error variance); it is 0"),
  list("s2mean negative", reg_both, list(s2mean = -1), "s2mean must be a positive finite number"),
  list("s2mean NaN", reg_both, list(s2mean = NaN), "s2mean must be a positive finite number"),
  list("s2mean infinite", reg_both, list(s2mean = Inf), "s2mean must be a positive finite number"),
  list("s2sd 0", reg_both, list(s2sd = 0), "s2sd must be a positive finite number"),
  list("s2sd NA", reg_both, list(s2sd = NA_real_), "s2sd must be a positive finite number"),
  list("s2sd of 1e-300", reg_both, list(s2sd = 1e-300), "s2sd must be a positive finite number between 1e-50"),
  list("s2mean empty", reg_both, list(s2mean = numeric(0)), "s2mean must be a number, not an empty vector (expecting a single value)"),
  list("s2sd a string", reg_both, list(s2sd = "1"), "s2sd must be a number, not a character vector"),
  list("n0 NULL", reg_both, list(n0 = NULL), "n0 must be a number, not NULL"),
  list("n0 NA", reg_both, list(n0 = NA),
       "n0, the number of burn-in iterations, is NA (missing): give a whole number of at least 0"),
  list("n0 negative", reg_both, list(n0 = -1), "n0, the number of burn-in iterations, must not be negative"),
  list("m a factor", reg_both, list(m = factor(20)), "m must be a number, not a factor"),
  list("m beyond the int range", reg_both, list(m = 1e10),
       "m must be a whole number of iterations of at most 2147483647; it is 1e+10"),
  list("n0 infinite", reg_both, list(n0 = -Inf), "n0 must be a whole number of iterations")
)

test_that("bad inputs of the R-object entries end as R errors naming the argument", {
  for (entry in reg_both) {
    set.seed(3)
    first <- reg_call(entry, reg_args(entry))
    for (row in reg_bad) {
      if (!entry %in% row[[2]]) next
      a <- kv_modify(reg_args(entry), row[[3]])
      expect_length(a, 8)
      expect_error(reg_call(entry, a), row[[4]], fixed = TRUE, info = paste(entry, row[[1]]))
    }
    # Nothing was drawn by the refusals, and R carries on.
    set.seed(3)
    expect_identical(reg_call(entry, reg_args(entry)), first)
  }
})

test_that("a scalar argument of the R-object entries contributes its first element", {
  a <- reg_args("gaussreg")
  set.seed(4)
  ref <- reg_call("gaussreg", a)
  set.seed(4)
  expect_identical(reg_call("gaussreg", modifyList(a, list(m = c(20, 1), n0 = 10.7, s2mean = c(0.5, -1)))), ref)
})
