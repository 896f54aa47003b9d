#' Bayesian fuzzy regression-discontinuity estimation with latent subject types.
#'
#' Calls the module's entry point with the 34 arguments of one estimation and
#' returns the list of class "kolvantex".
kolvantextqvlam0 <- function(y, x, z, Wl, Ws, tau, p, mz, mzdel, mzna, mzw, b0c, b0n, b0a,
                             lamstmeanc, lamstsdc, lamstmeann, lamstsdn, lamstmeana, lamstsda,
                             lamscalec, lamscalen, lamscalea, s2meanc, s2sdc, s2meann, s2sdn,
                             s2meana, s2sda, alpha, distribution, nu, n0, m) {
  .Call("kolvantex_kolvantextqvlam0", y, x, z, Wl, Ws, tau, p, mz, mzdel, mzna, mzw, b0c, b0n,
        b0a, lamstmeanc, lamstsdc, lamstmeann, lamstsdn, lamstmeana, lamstsda, lamscalec,
        lamscalen, lamscalea, s2meanc, s2sdc, s2meann, s2sdn, s2meana, s2sda, alpha,
        distribution, nu, n0, m, PACKAGE = "kolvantex")
}
