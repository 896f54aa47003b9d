#' Bayesian fuzzy regression-discontinuity estimation with latent subject types.
#'
#' Calls the module's entry point with the 34 arguments of one estimation and
#' returns the list of class "kolvantex". Knots next to the threshold that the
#' units hardly identify (see knotwarning), a chain that has lost the
#' compliers (see complierwarning), and a log marginal likelihood that cannot
#' be trusted (see marginalwarning), end normally, with a warning.
kolvantextqvlam0 <- function(y, x, z, Wl, Ws, tau, p, mz, mzdel, mzna, mzw, b0c, b0n, b0a,
                             lamstmeanc, lamstsdc, lamstmeann, lamstsdn, lamstmeana, lamstsda,
                             lamscalec, lamscalen, lamscalea, s2meanc, s2sdc, s2meann, s2sdn,
                             s2meana, s2sda, alpha, distribution, nu, n0, m) {
  fit <- .Call("kolvantex_kolvantextqvlam0", y, x, z, Wl, Ws, tau, p, mz, mzdel, mzna, mzw, b0c,
               b0n, b0a, lamstmeanc, lamstsdc, lamstmeann, lamstsdn, lamstmeana, lamstsda,
               lamscalec, lamscalen, lamscalea, s2meanc, s2sdc, s2meann, s2sdn, s2meana, s2sda,
               alpha, distribution, nu, n0, m, PACKAGE = "kolvantex")
  for (msg in c(knotwarning(fit), complierwarning(fit), marginalwarning(fit)))
    warning(msg, call. = FALSE)
  fit
}

# The message of the warning when the knot placement kept knots next to the
# threshold that leave a spline's value at tau loosely identified by its units
# (the entry leaves its text as the attribute "knotwarning" of datls; the help
# page, section "Running variables with few values", says when); NULL when it
# did not.
knotwarning <- function(fit) {
  msg <- attr(fit$datls, "knotwarning")
  if (is.character(msg) && length(msg) == 1 && nzchar(msg)) msg else NULL
}

# The complier share that the cells imply, set against the retained draws of
# the posterior's; the message of the warning when the draws say the chain
# has lost the compliers, NULL when not.
#
# Above the threshold the treated are the compliers and always-takers, below
# it the always-takers alone, so the treated fraction at or above tau less the
# treated fraction below it estimates the complier share q_c whatever the
# outcomes. Its standard error se is the binomial one of the two fractions.
#
# A chain held in the mode where the complier functions have lost their units
# draws shares of a few units' worth however many compliers the cells imply,
# and a chain can fall into that mode partway or visit it for long stretches.
# Its posterior mean and standard deviation then mix the two modes (a chain
# with 80% of its draws at 0.02 and the rest at 0.55 has mean 0.13 and sd
# 0.21), so the rule counts draws instead. A draw is far below the cells'
# share when it is below both
#   implied - 2 se   (a share the cells reject, one-sided, at about 2%)
#   implied / 3      (so that where se is small a posterior a few se off the
#                     cells' share is not taken for a lost chain),
# and the rule fires when more than a fifth of the retained draws are. The
# first bound lets a design with few compliers warn once its cells set their
# share 2 se from zero; below that the cells cannot tell a chain without
# compliers from one with them. Chains that keep the compliers put a few
# percent of their draws there at most (6.5% over the calibration runs the
# README reports), chains without them nearly all.
#
# It reads only the result list: the cell counts datls$Nf (rows: side of the
# threshold, columns: treatment received) and the retained draws of q,
# thetamls$qm (one row per draw, the compliers' share in column 1).
complierwarning <- function(fit) {
  N <- fit$datls$Nf
  qm <- fit$thetamls$qm
  if (!is.matrix(N) || !all(dim(N) == 2) || !is.matrix(qm) || ncol(qm) < 1 || nrow(qm) < 1)
    return(NULL)
  below <- N[1, 1] + N[1, 2]
  above <- N[2, 1] + N[2, 2]
  if (!(below > 0 && above > 0)) return(NULL)
  p0 <- N[1, 2] / below
  p1 <- N[2, 2] / above
  implied <- p1 - p0
  se <- sqrt(p1 * (1 - p1) / above + p0 * (1 - p0) / below)
  draws <- as.numeric(qm[, 1])
  bound <- min(implied - 2 * se, implied / 3)
  if (!all(is.finite(c(implied, se, bound))) || !all(is.finite(draws))) return(NULL)
  far <- mean(draws < bound)
  if (!(far > 0.2)) return(NULL)
  sprintf(paste0(
    "the chain has lost the compliers: their posterior mean share is %.3f, while the cells ",
    "imply %.3f (the treated fraction at or above tau, %.3f, less that below it, %.3f; ",
    "standard error %.3f), and %.0f%% of the retained draws of the share lie below %.3f ",
    "(the lesser of the cells' share less 2 standard errors and a third of it). The chain may ",
    "be held, for all or part of its run, in a mode of the posterior with almost no ",
    "compliers, and its treatment effect describes that mode. Run the estimation with other ",
    "seeds and compare their log marginal likelihoods (logmargls$logmarg)."),
    mean(draws), implied, p1, p0, se, 100 * far, bound)
}

# The message of the warning when the checks of the marginal likelihood say it
# cannot be trusted; NULL when they do not.
#
# The sampler leaves what its checks found as the attribute "check" of
# logmargls (the help page, section "The checks of the log marginal
# likelihood", explains each field): for each reduced run, whether it was
# done again from the posterior means (firstredone, redone), the gap between
# its average log ordinate and the same ordinate averaged over the main run's
# type splits (firstgap, gap) and whether a run done again is still apart
# from the main run (firstapart, apart); the same identity at the posterior
# means of the two halves of the main run, less logmarg (halfgaps); the
# fraction of the main run's draws whose log-likelihood exceeds that at the
# posterior means (above) and whether it says the posterior means lie between
# regions of the posterior (between); whether every number the estimate, its
# nse and the gaps are built from is finite (finite); and the verdict
# (trusted, false when not finite, between, apart or firstapart).
marginalwarning <- function(fit) {
  check <- attr(fit$logmargls, "check")
  if (!is.list(check) || !identical(check$trusted, FALSE)) return(NULL)
  why <- character()
  if (isFALSE(check$finite)) {
    # The numbers of the result that are not finite, by name; the sampler's
    # verdict also counts those it does not return (the averages over the
    # main run's type splits enter only through the gaps).
    lm <- fit$logmargls
    shown <- list(logmarg = lm$logmarg, nse = lm$nse, pdflamst = lm$pdflamst,
                  pdfbs2q = lm$pdfbs2q, firstgap = check$firstgap, gap = check$gap,
                  halfgaps = check$halfgaps)
    bad <- vapply(names(shown), function(nm) {
      v <- shown[[nm]]
      if (!is.numeric(v) || length(v) == 0 || all(is.finite(v))) return("")
      paste0(nm, " = ", paste(format(v), collapse = ", "))
    }, "")
    bad <- bad[nzchar(bad)]
    why <- c(why, paste0(
      "some of the numbers it is computed from are not finite (NaN or infinite), so that neither ",
      "the value nor its numerical standard error means anything",
      if (length(bad)) paste0(": ", paste(bad, collapse = "; ")) else ""))
  }
  if (isTRUE(check$between))
    why <- c(why, sprintf(paste0(
      "the posterior means at which it is evaluated lie between regions of the posterior that ",
      "the main run visited (the log-likelihood of %.0f%% of the main run's draws exceeds that ",
      "at the posterior means, where it would exceed almost none)"), 100 * check$above))
  if (isTRUE(check$firstapart))
    why <- c(why, sprintf(paste0(
      "the first reduced run, done again from the posterior means, still averages the ",
      "log ordinate of the variances and type probabilities %.1f below its average over the ",
      "main run's draws"), -check$firstgap))
  if (isTRUE(check$apart))
    why <- c(why, sprintf(paste0(
      "the second reduced run, done again from the posterior means, still averages the ",
      "log ordinate of the coefficients %.1f below its average over the main run's draws"),
      -check$gap))
  region <- isTRUE(check$between) || isTRUE(check$firstapart) || isTRUE(check$apart)
  paste0(
    sprintf("the log marginal likelihood (logmargls$logmarg = %.2f) cannot be trusted: %s.",
            fit$logmargls$logmarg, paste(why, collapse = "; and ")),
    if (region) paste0(
      " Its ordinates are then averaged where the posterior has little mass, and it can be ",
      "wrong by far more than its numerical standard error."),
    if (isFALSE(check$finite)) paste0(
      " A likelihood or an ordinate that is not finite at the posterior means has left the ",
      "range of floating point there; check the scales of the outcome and of the priors."),
    " Run a longer main run (larger n0 and m) and other seeds, and compare their log ",
    "marginal likelihoods.")
}
