# What the families share: the battery's vectors, add() and seedof(), the
# units of a sample, a sample recorded at other values, units of z and the
# roundings that several families apply.
samples <- list()
family <- character()
twin <- character()
spacing <- numeric()
partner <- character()
compare <- integer()
# A sample with its family, where it has one its clean twin (the same units,
# types and errors with the values as they were meant, or in the first
# units), whose outcome it should share, and where it has one the spacing of
# its clean values, of which knots a rounding apart lie within a 40th. Beside
# a partner, the spline whose knots the two share (compare): the complier
# piece below tau (1) unless a family sets the piece above it (2) or
# refusal alone (0).
add <- function(fam, name, sim, of = NA_character_, sp = NA_real_, beside = NA_character_) {
  samples[[name]] <<- sim[intersect(c("y", "x", "z", "tau", "Wl", "type"), names(sim))]
  family[name] <<- fam
  twin[name] <<- of
  spacing[name] <<- sp
  partner[name] <<- beside
  compare[name] <<- 1L
}
# Data seed of a sample: from its name, so that the battery does not depend
# on the order in which it is built.
seedof <- function(name) sum(utf8ToInt(name) * seq_along(utf8ToInt(name))) %% 100000L + 1L


# The example's types on the values w as they were meant, recorded as z: the
# types, treatment and outcomes follow w (a perturbed sample's twin holds w).
recorded <- function(w, z, tau, seed) {
  s <- simtypes(w, tau, seed)
  s$z <- z
  s
}
# The units i of a sample (a sample without some of its records).
units <- function(s, i) {
  s$y <- s$y[i]
  s$x <- s$x[i]
  s$z <- s$z[i]
  if (!is.null(s$type)) s$type <- s$type[i]
  s
}

# Every sample whose types are known read on -z too (MIRROR=0: not): -z about
# -tau, the compliers treated at or above -tau and their outcome jumping by
# 1 there, beside the mirrors of its twin and partner, in the family "<family>
# -z"; the piece compared beside a partner is the other one.
mirror <- function(s) {
  right <- s$z >= s$tau
  s$z <- -s$z
  s$tau <- -s$tau
  complier <- s$type == "c"
  s$y[complier] <- s$y[complier] - right[complier] + (s$z >= s$tau)[complier]
  s$x <- as.integer(s$type == "a" | (complier & s$z >= s$tau))
  s
}
mirrorall <- function() {
  if (Sys.getenv("MIRROR") == "0") return(invisible())
  m <- function(k) ifelse(is.na(k), NA_character_, paste(k, "[-z]"))
  for (k in names(samples)[vapply(samples, function(s) !is.null(s$type), TRUE)]) {
    name <- m(k)
    samples[[name]] <<- mirror(samples[[k]])
    family[name] <<- paste(family[[k]], "-z")
    twin[name] <<- m(twin[[k]])
    spacing[name] <<- spacing[[k]]
    partner[name] <<- m(partner[[k]])
    compare[name] <<- c(2L, 1L, 0L, 3L)[match(compare[[k]], c(1L, 2L, 0L, 3L))]
    if (!is.na(ladderof[k])) ladderof[name] <<- paste(ladderof[[k]], "(-z)")
  }
}

unitsof <- list("x 1" = function(z) z, "x 2.54" = function(z) z * 2.54,
                "/ 12" = function(z) z / 12, "x 10" = function(z) z * 10,
                "+ 1000" = function(z) z + 1000)

roundtrip <- function(z, i, by) { z[i] <- z[i] / by * by; z }
roundings <- list(
  "feet half" = function(z, sp) roundtrip(z, runif(length(z)) < .5, 0.3048),
  "feet all" = function(z, sp) roundtrip(z, TRUE, 0.3048),
  "cm half" = function(z, sp) roundtrip(z, runif(length(z)) < .5, 2.54))
for (w in c(0.001, 0.01)) for (d in c(3, 5)) {
  roundings[[sprintf("up %g/%d", w, d)]] <- local({ w <- w; d <- d; function(z, sp)
    z + round(runif(length(z), 0, w * sp), d) })
  roundings[[sprintf("sym %g/%d", w, d)]] <- local({ w <- w; d <- d; function(z, sp)
    z + round(runif(length(z), -w * sp / 2, w * sp / 2), d) })
  roundings[[sprintf("half %g/%d", w, d)]] <- local({ w <- w; d <- d; function(z, sp)
    z + (runif(length(z)) < .5) * round(runif(length(z), 0, w * sp), d) })
}
