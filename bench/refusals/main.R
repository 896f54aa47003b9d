# Refusals and knot placements of one or more builds on one battery of
# running variables as applied data hold them. The families, one group a
# file in this folder (each file says what its families hold):
#   values.R     offgrid, probe, ordinary, two grids, precision
#   cells.R      one value, dates, one cell, units, times, windows
#   roundings.R  rounding, income, at tau, cents, ladder, origins, partial,
#                shared, one-sided, stretches, wider, strays, prices
#   far.R        far values, codes, tails, several codes, fill values,
#                mistyped, jittered codes, far blocks, mass points, filled
#                shares
#   farladders.R far clusters, growing tails, tau in a block, larger parts,
#                heaps at tau
# Every sample whose types are known is read on -z too, in the family
# "<family> -z" (MIRROR=0: not; common.R).
# common.R holds what the families share, fit.R the fits of a build (in a
# child R process each), report.R the tables.
#
#   Rscript bench/refusals/main.R [seeds] [cores] lib [lib ...]
#   FAMILIES="origins,shared" Rscript bench/refusals/main.R ...   (those
#                families only, with the twins and partners of their samples)
#   BIG=1 Rscript bench/refusals/main.R ...   (also the fill values at
#                100,000 and 1,000,000 units, which are slow)
#   KEEP=folder Rscript bench/refusals/main.R ...   (each build's fits kept
#                in the folder, one file per build and kind of fit, and read
#                back by later runs: only samples not yet fitted are fitted)
#
# Defaults: data seeds 1 to 3, 2 R processes, the package in ./.rlib. Each
# build runs in its own R process. Every sample is first fitted with 20
# draws, which gives its knots or its refusal; then, with 500 burn-in and
# 1000 retained draws (chain seed 1), by every build that runs them: the
# samples whose knots differ between the first build and another, those
# whose outcome differs from their clean twin's or their partner's in some
# build (with their twins and partners), those that the first build
# refuses and another runs, and the prices samples. A sample with a twin (a
# perturbed sample beside its clean one, one in other units beside the
# first units) shares its outcome where both are refused, both run on the same
# knots, or both run with the jump within 2 of the twin's posterior sds (3
# where more than one unit crossed tau) and the sd within a factor of 2;
# samples where a unit crossed tau are counted apart, since their cells differ
# from the twin's. A sample with a partner (the same records without its far
# codes, fill values, mistyped records, tail, far block or follow-up window)
# shares its outcome where both are refused, or both run with the same knots
# of the complier piece whose units are the same (below tau where the added
# values lie at or above it, above tau where they lie below it; where they lie
# on both sides, both run; beside fill values and mistyped records, both
# complier pieces, their knots within the partner's range of z): the near
# values are read alike. The output gives per family each build's refusals,
args <- commandArgs(trailingOnly = TRUE)
battery <- "bench/refusals"
source(file.path(battery, "fit.R"))
if (length(args) && args[1] == "--fit") fitchild(args)

arg <- function(i, default) if (length(args) >= i) args[i] else default
seeds <- eval(parse(text = arg(1, "1:3")))
cores <- as.integer(arg(2, 2))
libs <- normalizePath(if (length(args) >= 3) args[-(1:2)] else ".rlib", mustWork = TRUE)
source("tests/testthat/helper-sim.R")
source("bench/valuesets.R")
for (f in c("common.R", "values.R", "cells.R", "roundings.R", "far.R", "farladders.R"))
  source(file.path(battery, f))
mirrorall()
if (nzchar(Sys.getenv("DUMP"))) {
  saveRDS(list(samples = samples, family = family, twin = twin, spacing = spacing,
               partner = partner, compare = compare), Sys.getenv("DUMP"))
  quit(save = "no")
}

# FAMILIES="origins,shared" keeps the named families only, with the twins
# and partners of their samples.
keep <- trimws(strsplit(Sys.getenv("FAMILIES"), ",")[[1]])
if (length(keep)) {
  k <- names(samples)[family %in% keep]
  k <- names(samples)[names(samples) %in% c(k, twin[k], partner[k])]
  samples <- samples[k]
  family <- family[k]
  twin <- twin[k]
  spacing <- spacing[k]
  partner <- partner[k]
  compare <- compare[k]
}

cat(sprintf("%d samples, data seeds %s\n", length(samples), paste(range(seeds), collapse = "-")))
quick <- lapply(libs, run, which = names(samples), full = FALSE)
source(file.path(battery, "report.R"))
