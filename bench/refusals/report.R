# The tables of the battery, from the samples and the quick fits of each
# build (main.R): per family and build, then the samples that differ, whose
# full fits run() gives.
refused <- function(r) !is.null(r$refused)
B <- seq_along(libs)
cat("builds:", paste(sprintf("%d %s", B, libs), collapse = "; "), "\n")

# A sample's outcome beside its partner's in build b: both refused, or both
# run with the same knots of the complier piece whose units are the same
# (compare): below tau where the added values lie at or above it (1), above
# tau where they lie below it (2); where they lie on both sides, both run
# (0). Beside far fill values or mistyped records, which leave the units of
# both cells in place (3), the knots of both complier pieces over the body of
# the partner's values are the partner's: only far end knots differ. The body:
# the partner's values within a thousand times the extent of its central
# seven eighths of them (a partner may hold far codes of its own).
bodyknots <- function(k, i, r) {
  kn <- r$knots[[i]]
  q <- quantile(samples[[partner[[k]]]]$z, c(1, 15) / 16, names = FALSE)
  w <- 1000 * max(diff(q), .Machine$double.eps * max(abs(q)))
  kn[kn >= q[1] - w & kn <= q[2] + w]
}
samepartner <- function(b, k) {
  a <- quick[[b]][[k]]
  t <- quick[[b]][[partner[[k]]]]
  if (refused(a) || refused(t)) return(refused(a) == refused(t))
  if (compare[[k]] == 3L)
    return(identical(bodyknots(k, 1, a), bodyknots(k, 1, t)) &&
             identical(bodyknots(k, 2, a), bodyknots(k, 2, t)))
  compare[[k]] == 0L || identical(a$knots[[compare[[k]]]], t$knots[[compare[[k]]]])
}

# Full fits (500 burn-in, 1000 retained draws) in every build that runs
# them: the samples whose knots differ between build 1 and another, those
# whose outcome differs from their twin's or their partner's in some build,
# with their twins and partners, those that build 1 refuses and another
# runs, and the prices samples, whose error is read from their full fits.
differ <- lapply(B, function(b) names(samples)[vapply(names(samples), function(k)
  b > 1 && !refused(quick[[1]][[k]]) && !refused(quick[[b]][[k]]) &&
    !identical(quick[[1]][[k]]$knots, quick[[b]][[k]]$knots), TRUE)])
# Twin pairs whose outcomes differ in some build (refused beside run, or run
# on other knots).
paired <- names(samples)[!is.na(twin)]
paired <- paired[vapply(paired, function(s) any(vapply(B, function(b) {
  a <- quick[[b]][[s]]
  t <- quick[[b]][[twin[[s]]]]
  refused(a) != refused(t) || (!refused(a) && !identical(a$knots, t$knots))
}, TRUE)), TRUE)]
lost <- names(samples)[vapply(names(samples), function(k)
  refused(quick[[1]][[k]]) && any(vapply(quick[-1], function(q) !refused(q[[k]]), TRUE)), TRUE)]
# Partner pairs whose outcomes differ in some build.
besides <- names(samples)[!is.na(partner)]
besides <- besides[vapply(besides, function(s) !all(vapply(B, samepartner, TRUE, k = s)), TRUE)]
laddered <- intersect(names(ladderof), names(samples))
need <- unique(c(unlist(differ), paired, twin[paired], besides, partner[besides], lost,
                names(samples)[family == "prices"], laddered, partner[laddered]))
fits <- lapply(B, function(b) {
  k <- need[!vapply(quick[[b]][need], refused, TRUE)]
  if (length(k)) run(libs[b], k, full = TRUE) else list()
})

# Whether units of a sample lie on the other side of tau than in its twin.
crossed <- function(k) {
  s <- samples[[k]]
  u <- samples[[twin[[k]]]]
  any((s$z >= s$tau) != (u$z >= u$tau))
}
# A sample's outcome beside its twin's in build b: both refused, or both run
# on the same knots, or both run with the jump within 2 of the twin's
# posterior sds (3 where more than one unit crossed tau) and the sd within a
# factor of 2.
sametwin <- function(b, k) {
  a <- quick[[b]][[k]]
  t <- quick[[b]][[twin[[k]]]]
  if (refused(a) || refused(t)) return(refused(a) == refused(t))
  if (identical(a$knots, t$knots)) return(TRUE)
  f <- fits[[b]][[k]]
  g <- fits[[b]][[twin[[k]]]]
  s <- samples[[k]]
  u <- samples[[twin[[k]]]]
  crossed <- sum((s$z >= s$tau) != (u$z >= u$tau))
  abs(f$mean - g$mean) < (if (crossed > 1) 3 else 2) * g$sd && f$sd < 2 * g$sd && f$sd > g$sd / 2
}
# Knots of one spline a rounding apart: two neighbours within a 40th of the
# spacing of the sample's clean values.
apart <- function(r, sp) {
  !refused(r) && !is.na(sp) && any(vapply(r$knots, function(k) any(diff(k) < sp / 40), TRUE))
}
outside <- function(r) !refused(r) && isTRUE(r$outside > 0)

cat("\nPer family and build: refused / outcomes that differ from the twin's, of the samples with",
    "a twin whose units keep their side of tau / the same where units crossed tau / outcomes",
    "that differ from the partner's without far codes or values, a tail, a far block or a",
    "follow-up window / fits with a unit",
    "outside its spline's knots / fits with knots a rounding apart\n")
cat(sprintf("%-14s %7s %6s %s\n", "family", "samples", "twins",
            paste(sprintf("%30s", paste("build", B)), collapse = "")))
for (f in c(unique(family), "all")) {
  k <- if (f == "all") names(samples) else names(samples)[family == f]
  kt <- k[!is.na(twin[k])]
  kp <- k[!is.na(partner[k])]
  across <- vapply(kt, crossed, TRUE)
  cells <- vapply(B, function(b) {
    differs <- !vapply(kt, function(s) sametwin(b, s), TRUE)
    sprintf("%5d %5d %4d %4d %4d %4d", sum(vapply(quick[[b]][k], refused, TRUE)),
            sum(differs & !across), sum(differs & across),
            sum(!vapply(kp, function(s) samepartner(b, s), TRUE)),
            sum(vapply(quick[[b]][k], outside, TRUE)),
            sum(mapply(apart, quick[[b]][k], spacing[k])))
  }, "")
  cat(sprintf("%-14s %7d %6d %s\n", f, length(k), length(kt),
              paste(sprintf("%30s", cells), collapse = "")))
}

# The prices family per setting (cents below, share of the records) and
# build: the root mean square error of the jump (truth 1) and the mean
# posterior sd over the fits run, with the samples run of those fitted.
pk <- names(samples)[family == "prices"]
if (length(pk)) {
  cat("\nPrices, per setting and build: root mean square error of the jump (truth 1) /",
      "mean posterior sd / samples run\n")
  cat(sprintf("%-18s %7s %s\n", "setting", "samples",
              paste(sprintf("%22s", paste("build", B)), collapse = "")))
  for (st in unique(pricesetting[pk])) {
    k <- pk[pricesetting[pk] == st]
    cells <- vapply(B, function(b) {
      r <- fits[[b]][intersect(k, names(fits[[b]]))]
      if (!length(r)) return(sprintf("%6s %6s %4d", "-", "-", 0L))
      m <- vapply(r, function(x) x$mean, 0)
      sd <- vapply(r, function(x) x$sd, 0)
      sprintf("%6.3f %6.3f %4d", sqrt(mean((m - 1)^2)), mean(sd), length(r))
    }, "")
    cat(sprintf("%-18s %7d %s\n", st, length(k), paste(sprintf("%22s", cells), collapse = "")))
  }
}

# Sound: the jump within 3 posterior sds of the true jump of 1 and an sd
# below 1.
sound <- function(r) !is.null(r) && abs(r$mean - 1) < 3 * r$sd && r$sd < 1
# The far rule's ladders per row (value set and count, ratio or share) and
# build: samples run of those fitted / refused / run with the partner's
# answer (the jump within 2 of the partner's posterior sds, the sd within a
# factor of 2) / sound (the jump within 3 posterior sds of the true jump of
# 1, an sd below 1) / warned of a loose knot placement.
if (length(laddered)) {
  cat("\nFar ladders, per row and build: run / refused / the partner's answer / sound / warned\n")
  cat(sprintf("%-44s %7s %s\n", "row", "samples",
              paste(sprintf("%22s", paste("build", B)), collapse = "")))
  for (row in unique(ladderof[laddered])) {
    k <- laddered[ladderof[laddered] == row]
    cells <- vapply(B, function(b) {
      r <- fits[[b]][intersect(k, names(fits[[b]]))]
      partnered <- vapply(names(r), function(s) {
        p <- fits[[b]][[partner[[s]]]]
        !is.null(p) && abs(r[[s]]$mean - p$mean) < 2 * p$sd && r[[s]]$sd < 2 * p$sd &&
          r[[s]]$sd > p$sd / 2
      }, TRUE)
      sprintf("%4d %4d %4d %4d %4d", length(r), sum(vapply(quick[[b]][k], refused, TRUE)),
              sum(partnered), sum(vapply(r, sound, TRUE)),
              sum(vapply(r, function(x) isTRUE(x$warned), TRUE)))
    }, "")
    cat(sprintf("%-44s %7d %s\n", row, length(k), paste(sprintf("%22s", cells), collapse = "")))
  }
}

# Records whose value the fit moved (to tau), per build: in all families
# and in the shared family, whose records must keep their values.
for (b in B) {
  mv <- vapply(quick[[b]], function(r) if (refused(r)) 0 else as.numeric(r$moved), 0)
  sh <- family[names(mv)] == "shared"
  cat(sprintf("build %d, records moved across tau: %d samples, %d records (shared: %d samples, %d records)\n",
              b, sum(mv > 0), sum(mv), sum(mv[sh] > 0), sum(mv[sh])))
}
# Per family with partners and build: the samples that moved more records
# to tau than their partner (records the partner keeps) and those that moved
# fewer; where both run, the near values must be read alike.
pf <- unique(family[!is.na(partner)])
if (length(pf)) {
  cat("\nSamples beside a partner that moved more records than the partner / fewer, per build\n")
  cat(sprintf("%-14s %7s %s\n", "family", "samples",
              paste(sprintf("%12s", paste("build", B)), collapse = "")))
  for (f in pf) {
    kp <- names(samples)[family == f & !is.na(partner)]
    cells <- vapply(B, function(b) {
      d <- vapply(kp, function(s) {
        a <- quick[[b]][[s]]
        t <- quick[[b]][[partner[[s]]]]
        if (refused(a) || refused(t)) 0 else sign(a$moved - t$moved)
      }, 0)
      sprintf("%d / %d", sum(d > 0), sum(d < 0))
    }, "")
    cat(sprintf("%-14s %7d %s\n", f, length(kp), paste(sprintf("%12s", cells), collapse = "")))
  }
}

# The same per value set: a family's name and the sample's first field (the
# case, for the units family).
valueset <- ifelse(family == "units", sub("^(units [^ ]+).*$", "\\1", names(samples)),
                   sub("/.*$", "", names(samples)))
cat(sprintf("\nRefusals per value set\n%-36s %7s %s\n", "value set", "samples",
            paste(sprintf("%5d", B), collapse = "")))
for (v in unique(valueset)) {
  k <- names(samples)[valueset == v]
  cat(sprintf("%-36s %7d %s\n", v, length(k), paste(vapply(quick, function(q)
    sprintf("%5d", sum(vapply(q[k], refused, TRUE))), ""), collapse = "")))
}

# The samples of the rounding family in z, 2.54 z, z / 12 and z + 1000: one
# outcome in every unit (refused in all, or run in all with the jump within 2
# of the sds in the first units).
rk <- names(samples)[family == "rounding" & !grepl(" (x 2.54|/ 12|\\+ 1000)$", names(samples))]
moved <- function(k) paste(k, names(unitsof)[c(2, 3, 5)])
groups <- rk[vapply(rk, function(k) all(moved(k) %in% names(samples)), TRUE)]
if (length(groups)) {
  cat(sprintf("\nRounding samples in four units: %d groups; with one outcome in every unit, per build: %s\n",
              length(groups), paste(vapply(B, function(b) sprintf("%d", sum(vapply(groups, function(g) {
    r <- quick[[b]][c(g, moved(g))]
    st <- vapply(r, refused, TRUE)
    if (all(st)) return(TRUE)
    if (any(st)) return(FALSE)
    # knots in other units are the first units' moved: compare their count
    length(unique(vapply(r, function(x) paste(lengths(x$knots), collapse = " "), ""))) == 1
  }, TRUE))), ""), collapse = " / ")))
}

# The units family with the first build: each case's jump and posterior sd
# over its units.
unitcases <- names(samples)[family == "units" & !vapply(quick[[1]], refused, TRUE)]
if (length(unitcases)) {
  ufits <- run(libs[1], unitcases, full = TRUE)
  case <- sub(" (x 1|x 2.54|/ 12|x 10|\\+ 1000)$", "", unitcases)
  cat("\nThe same samples in units x 1, x 2.54, / 12, x 10 and + 1000 (build 1): jump and posterior sd\n")
  for (k in unique(case)) {
    r <- ufits[unitcases[case == k]]
    m <- vapply(r, function(x) x$mean, 0)
    sd <- vapply(r, function(x) x$sd, 0)
    cat(sprintf("  %-8s %d units: jump %.6f to %.6f, sd %.6f to %.6f\n", sub("^units ", "", k),
                length(r), min(m), max(m), min(sd), max(sd)))
  }
}

answer <- function(r) if (is.null(r)) "refused" else
  sprintf("%.3f (%.3f)%s", r$mean, r$sd, if (isTRUE(r$warned)) "w" else "")
if (length(libs) > 1) {
  # Refused by build 1 as its twin is refused there, or not.
  astwin <- vapply(lost, function(k) !is.na(twin[[k]]) && refused(quick[[1]][[twin[[k]]]]), TRUE)
  cat(sprintf(paste0("\nRun by a later build and refused by build 1: %d, %d of them refused as ",
                     "their twin; of the other %d, run soundly by a later build: %d\n"),
              length(lost), sum(astwin), sum(!astwin),
              sum(vapply(lost[!astwin], function(k) any(vapply(fits[-1], function(f)
                sound(f[[k]]), TRUE)), TRUE))))
  for (k in lost[!astwin]) {
    cat(sprintf("  %s: %s\n", k, substr(quick[[1]][[k]]$refused, 1, 110)))
    cat(sprintf("  %50s %s\n", "", paste(sprintf("%18s", vapply(B[-1], function(b)
      answer(fits[[b]][[k]]), "")), collapse = "")))
  }
}
# Twin outcomes that differ in build 1, with every build's answers.
kt <- names(samples)[!is.na(twin)]
bad <- kt[!vapply(kt, function(s) sametwin(1, s), TRUE)]
cat(sprintf("\nOutcomes of build 1 that differ from their twin's: %d (x: units crossed tau)\n",
            length(bad)))
for (k in bad) {
  row <- function(s) vapply(B, function(b)
    if (refused(quick[[b]][[s]])) "refused" else answer(fits[[b]][[s]]), "")
  cat(sprintf("  %-50s %s\n  %-50s %s\n", paste(k, if (crossed(k)) "x" else ""),
              paste(sprintf("%18s", row(k)), collapse = ""), "  (twin)",
              paste(sprintf("%18s", row(twin[[k]])), collapse = "")))
}
# Partner outcomes that differ in build 1, with every build's knots of
# the complier piece compared (of both pieces over the body of the
# partner's values, split by a bar) and its answer.
kp <- names(samples)[!is.na(partner)]
bad <- kp[!vapply(kp, function(s) samepartner(1, s), TRUE)]
cat(sprintf("\nOutcomes of build 1 that differ from their partner's: %d\n", length(bad)))
piece <- function(r, k) {
  i <- compare[[k]]
  if (refused(r)) return("refused")
  if (i == 0L) return("run")
  kn <- if (i == 3L) lapply(1:2, function(j) bodyknots(k, j, r)) else r$knots[i]
  paste(vapply(kn, function(x) paste(format(signif(x, 5)), collapse = ","), ""), collapse = " | ")
}
for (k in bad) {
  row <- function(s) paste(vapply(B, function(b)
    sprintf("%48s %18s", piece(quick[[b]][[s]], k),
            if (refused(quick[[b]][[s]])) "" else answer(fits[[b]][[s]])), ""),
    collapse = "")
  cat(sprintf("  %-50s %s\n  %-50s %s\n", k, row(k), "  (partner)", row(partner[[k]])))
}
for (b in B[-1]) {
  both <- names(samples)[vapply(names(samples), function(k)
    !refused(quick[[1]][[k]]) && !refused(quick[[b]][[k]]), TRUE)]
  cat(sprintf("Run by builds 1 and %d: %d, with the same knots: %d\n", b, length(both),
              length(both) - length(differ[[b]])))
}
for (b in B[-1]) {
  k <- differ[[b]]
  if (!length(k)) next
  # The same answer: the jump within 2 of build b's posterior sds, the sd
  # within a factor of 2.
  keeps <- vapply(k, function(s) {
    a <- fits[[1]][[s]]
    o <- fits[[b]][[s]]
    abs(a$mean - o$mean) < 2 * o$sd && a$sd < 2 * o$sd && a$sd > o$sd / 2
  }, TRUE)
  cat(sprintf("\nKnots that differ between builds 1 and %d: %d samples, %d with build %d's answer",
              b, length(k), sum(keeps), b))
  cat(sprintf("%s\n", if (all(keeps)) "" else "; the others, jump (posterior sd) per build:"))
  for (s in k[!keeps]) {
    cells <- vapply(B, function(j)
      if (refused(quick[[j]][[s]])) "refused" else answer(fits[[j]][[s]]), "")
    cat(sprintf("  %-50s %s\n", s, paste(sprintf("%18s", cells), collapse = "")))
  }
}
