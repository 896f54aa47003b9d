# Benchmark of full Gaussian estimations without covariates.
#
#   Rscript bench/benchmark.R [n0] [m] [sizes...]
#
# Defaults: 1000 burn-in and 5000 retained draws at 1,000, 10,000 and 100,000
# units. A call runs n0 + 3 m sampler iterations (the main run and two reduced
# runs of the marginal likelihood). Per size the script prints the wall time,
# seconds per 1,000 iterations and the peak resident memory of the process so
# far (VmHWM of /proc/self/status, or R's own peak from gc() where that file
# does not exist). Each size runs in a fresh R process, so the peak belongs to
# that size alone. The sampler's progress lines are kept out of the table.
args <- commandArgs(trailingOnly = TRUE)
n0 <- if (length(args) >= 1) as.integer(args[1]) else 1000L
m <- if (length(args) >= 2) as.integer(args[2]) else 5000L
sizes <- if (length(args) >= 3) as.numeric(args[-(1:2)]) else c(1e3, 1e4, 1e5)
stopifnot(!is.na(n0), n0 >= 0, !is.na(m), m >= 20, all(sizes >= 100))

lib <- normalizePath(".rlib", mustWork = FALSE)

# One estimation at size n in a child R process; it writes one result line.
child <- sprintf('
.libPaths(c("%s", .libPaths()))
suppressPackageStartupMessages(library(kolvantex))
n <- as.integer(commandArgs(TRUE)[1]); n0 <- as.integer(commandArgs(TRUE)[2])
m <- as.integer(commandArgs(TRUE)[3]); out <- commandArgs(TRUE)[4]
set.seed(1)
z <- runif(n, -1, 1)
type <- sample(1:3, n, replace = TRUE, prob = c(0.5, 0.25, 0.25))
x <- as.integer(type == 3 | (type == 1 & z >= 0))
y <- ifelse(type == 1, 0.5 + 0.8 * z + (z >= 0), ifelse(type == 2, 0.2 + 0.5 * sin(2 * z),
            1.5 + 0.3 * z)) + rnorm(n, sd = 0.3)
one <- c(1, 1)
gc(reset = TRUE)
t0 <- proc.time()[["elapsed"]]
fit <- kolvantextqvlam0(y, x, z, NULL, NULL, 0, c(0.8, 0.2), c(4L, 4L), c(3L, 3L),
  matrix(4L, 2, 2), NULL, rep(mean(y), 4), c(mean(y), 0, 0), c(mean(y), 0, 0),
  one, one, one, one, one, one, one, one, one, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2,
  c(1, 1, 1), "gaussian", NULL, n0, m)
wall <- proc.time()[["elapsed"]] - t0
st <- "/proc/self/status"
peak <- if (file.exists(st)) {
  l <- grep("^VmHWM:", readLines(st), value = TRUE)
  as.numeric(gsub("[^0-9]", "", l)) / 1024
} else sum(gc()[, ncol(gc()) - 1])
writeLines(sprintf("%%.3f %%.1f %%.4f", wall, peak, fit$atesummary[1, "postmean"]), out)
', lib)
script <- tempfile(fileext = ".R")
writeLines(child, script)

iters <- n0 + 3 * m
cat(sprintf("Gaussian estimation without covariates: n0 = %d, m = %d, %d iterations per call\n",
            n0, m, iters))
cat(sprintf("%10s %12s %18s %14s %10s\n", "units", "wall (s)", "s per 1000 iter", "peak RSS (MB)", "ate"))
for (n in sizes) {
  out <- tempfile()
  log <- tempfile()
  status <- system2(file.path(R.home("bin"), "Rscript"),
                    c("--vanilla", shQuote(script), format(n, scientific = FALSE), n0, m, shQuote(out)),
                    stdout = log, stderr = log)
  if (status != 0 || !file.exists(out)) {
    cat(sprintf("%10s  failed; last lines of its output:\n", format(n, big.mark = ",")))
    writeLines(tail(readLines(log), 10))
    next
  }
  r <- scan(out, quiet = TRUE)
  cat(sprintf("%10s %12.2f %18.3f %14.1f %10.3f\n", format(n, big.mark = ",", scientific = FALSE),
              r[1], 1000 * r[1] / iters, r[2], r[3]))
}
