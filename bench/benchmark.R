# Benchmark of full estimations without covariates, with normal and with
# Student-t errors (5 degrees of freedom).
#
#   Rscript bench/benchmark.R [n0] [m] [sizes...]
#
# Defaults: 1000 burn-in and 5000 retained draws at 1,000, 10,000, 20,000 and
# 100,000 units. A call runs n0 + 3 m sampler iterations (the main run and two
# reduced runs of the marginal likelihood). The environment variable
# KV_BENCH_ERRORS ("gaussian", "student" or both, comma-separated; default
# both) chooses the error laws. Per size and law the script prints the wall
# time, the CPU time, the seconds per 1,000 iterations (wall), the peak
# resident memory of the process (VmHWM of /proc/self/status, or R's own peak
# from gc() where that file does not exist) and the posterior mean of the
# treatment effect. Each row runs in a fresh R process, so the peak belongs to
# that row alone. The sampler's progress lines are kept out of the table; the
# load average of the machine is printed with it, since other processes slow
# the wall and CPU times down.
#
# A second table times calls that are mostly set-up (the checks, the knot
# placements and designs, the start values: n0 = 0, m = 20, normal errors) at
# 1,000,000 units on three running variables with threshold 5.5: continuous
# on (1, 10), whole numbers 1..10, and the same whole numbers with a jitter of
# 0.001 (KV_BENCH_SETUP=0 leaves it out).
args <- commandArgs(trailingOnly = TRUE)
n0 <- if (length(args) >= 1) as.integer(args[1]) else 1000L
m <- if (length(args) >= 2) as.integer(args[2]) else 5000L
sizes <- if (length(args) >= 3) as.numeric(args[-(1:2)]) else c(1e3, 1e4, 2e4, 1e5)
laws <- strsplit(Sys.getenv("KV_BENCH_ERRORS", "gaussian,student"), ",")[[1]]
stopifnot(!is.na(n0), n0 >= 0, !is.na(m), m >= 20, all(sizes >= 100),
          all(laws %in% c("gaussian", "student")))

lib <- normalizePath(".rlib", mustWork = FALSE)

# One estimation at size n in a child R process; it writes one result line.
child <- sprintf('
.libPaths(c("%s", .libPaths()))
suppressPackageStartupMessages(library(kolvantex))
n <- as.integer(commandArgs(TRUE)[1]); n0 <- as.integer(commandArgs(TRUE)[2])
m <- as.integer(commandArgs(TRUE)[3]); law <- commandArgs(TRUE)[4]; out <- commandArgs(TRUE)[5]
kind <- commandArgs(TRUE)[6]
set.seed(1)
tau <- 0
if (kind == "continuous") {
  z <- runif(n, -1, 1)
  u <- z
} else {
  tau <- 5.5
  z <- switch(kind, interval = runif(n, 1, 10), whole = sample(1:10, n, TRUE),
              jittered = sample(1:10, n, TRUE) + runif(n, 0, 1e-3))
  u <- (z - tau) / 4.5
}
type <- sample(1:3, n, replace = TRUE, prob = c(0.5, 0.25, 0.25))
x <- as.integer(type == 3 | (type == 1 & z >= tau))
e <- if (law == "gaussian") rnorm(n) else rt(n, 5)
y <- ifelse(type == 1, 0.5 + 0.8 * u + (z >= tau), ifelse(type == 2, 0.2 + 0.5 * sin(2 * u),
            1.5 + 0.3 * u)) + 0.3 * e
one <- c(1, 1)
gc(reset = TRUE)
t0 <- proc.time()
fit <- kolvantextqvlam0(y, x, z, NULL, NULL, tau, c(0.8, 0.2), c(4L, 4L), c(3L, 3L),
  matrix(4L, 2, 2), NULL, rep(mean(y), 4), c(mean(y), 0, 0), c(mean(y), 0, 0),
  one, one, one, one, one, one, one, one, one, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2,
  c(1, 1, 1), law, 5, n0, m)
t1 <- proc.time()
wall <- (t1 - t0)[["elapsed"]]
cpu <- (t1 - t0)[["user.self"]] + (t1 - t0)[["sys.self"]]
st <- "/proc/self/status"
peak <- if (file.exists(st)) {
  l <- grep("^VmHWM:", readLines(st), value = TRUE)
  as.numeric(gsub("[^0-9]", "", l)) / 1024
} else sum(gc()[, ncol(gc()) - 1])
writeLines(sprintf("%%.3f %%.3f %%.1f %%.4f", wall, cpu, peak, fit$atesummary[1, "postmean"]), out)
', lib)
script <- tempfile(fileext = ".R")
writeLines(child, script)

loadavg <- function() {
  f <- "/proc/loadavg"
  if (file.exists(f)) strsplit(readLines(f, n = 1), " ")[[1]][1] else "unknown"
}

# One call in a child process: its result line (wall, cpu, peak, ate), or NULL
# with the last lines of its output printed.
runchild <- function(n, n0, m, law, kind) {
  out <- tempfile()
  log <- tempfile()
  status <- system2(file.path(R.home("bin"), "Rscript"),
                    c("--vanilla", shQuote(script), format(n, scientific = FALSE), n0, m, law,
                      shQuote(out), kind),
                    stdout = log, stderr = log)
  if (status != 0 || !file.exists(out)) {
    writeLines(tail(readLines(log), 10))
    return(NULL)
  }
  scan(out, quiet = TRUE)
}

iters <- n0 + 3 * m
cat(sprintf("Estimations without covariates: n0 = %d, m = %d, %d iterations per call\n",
            n0, m, iters))
cat(sprintf("%10s %9s %10s %10s %18s %14s %10s %6s\n", "units", "errors", "wall (s)", "cpu (s)",
            "s per 1000 iter", "peak RSS (MB)", "ate", "load"))
for (n in sizes) {
  for (law in laws) {
    before <- loadavg()
    label <- if (law == "gaussian") "normal" else "t(5)"
    r <- runchild(n, n0, m, law, "continuous")
    if (is.null(r)) {
      cat(sprintf("%10s %9s  failed (its last lines above)\n",
                  format(n, big.mark = ",", scientific = FALSE), label))
      next
    }
    cat(sprintf("%10s %9s %10.2f %10.2f %18.3f %14.1f %10.3f %6s\n",
                format(n, big.mark = ",", scientific = FALSE), label, r[1], r[2],
                1000 * r[1] / iters, r[3], r[4], before))
  }
}

if (Sys.getenv("KV_BENCH_SETUP", "1") != "0") {
  cat("\nCalls that are mostly set-up: 1,000,000 units, n0 = 0, m = 20, normal errors\n")
  cat(sprintf("%26s %10s %10s %14s %10s %6s\n", "running variable", "wall (s)", "cpu (s)",
              "peak RSS (MB)", "ate", "load"))
  kinds <- c(interval = "continuous on (1, 10)", whole = "whole numbers 1..10",
             jittered = "whole numbers + U(0, 0.001)")
  for (kind in names(kinds)) {
    before <- loadavg()
    r <- runchild(1e6, 0L, 20L, "gaussian", kind)
    if (is.null(r)) {
      cat(sprintf("%26s  failed (its last lines above)\n", kinds[[kind]]))
      next
    }
    cat(sprintf("%26s %10.2f %10.2f %14.1f %10.3f %6s\n", kinds[[kind]], r[1], r[2], r[3], r[4],
                before))
  }
}
