# How many degrees of freedom the replicate variance of the simulator's designs carries, and
# whether the weighted tests' reference distribution, Hotelling's T² with the replicates'
# covariance matrix taken as an estimate of R degrees of freedom (T² (R − k + 1) / (R k)
# against F(k, R − k + 1)), holds for them.
#
#     Rscript tools/study-replicate-df.R [REPLICATIONS [SEED]]
#
# The designs are those of `simulate --person-variables` at 20 000 records and 80 replicates:
# sampling units of 20 lines, two to a stratum; JK2 gives stratum z to replicate z mod 80; Fay
# (k = 0.5) gives stratum z the row z mod 127 + 1 of the Sylvester-Hadamard matrix of order 128
# (its columns 1 to 80 name the replicates). Beside them a Fay design of 40 pseudo-strata
# (rows z mod 40 + 1), fewer than the replicates, as a file may bring.
#
# For each: the effective degrees of freedom (tr A)² / tr(A²) of the replicate variance of a
# linear statistic with independent unit totals (A the replicates' Gram matrix of the units'
# weight factors less 1), and in REPLICATIONS (default 4000) null samples of normal 3-vectors
# with unequal weights the share of the Wald tests of the weighted mean against 0 (3 degrees
# of freedom) with p < 0.05, with its standard error, and the mean T² / 3 (R / (R − 4) = 1.053
# for the F reference of R = 80).
args <- commandArgs(TRUE)
reps <- if (length(args) >= 1) as.integer(args[1]) else 4000L
set.seed(if (length(args) >= 2) as.integer(args[2]) else 1L)
N <- 20000; R <- 80; k <- 3; fayK <- 0.5
units <- N / 20
popcount <- function(x) { n <- 0; while (x > 0) { n <- n + bitwAnd(x, 1); x <- bitwShiftR(x, 1) }; n }
design <- function(kind, rows = 127) {
  f <- matrix(1, units, R)
  for (j in 0:(units - 1)) {
    z <- j %/% 2; first <- j %% 2 == 0
    for (r in 0:(R - 1)) {
      if (kind == "jk2") {
        if (z %% R == r) f[j + 1, r + 1] <- if (first) 2 else 0
      } else {
        plus <- popcount(bitwAnd(z %% rows + 1, r + 1)) %% 2 == 0
        f[j + 1, r + 1] <- if (plus == first) 1 + fayK else 1 - fayK
      }
    }
  }
  f
}
effectiveDf <- function(f) { A <- crossprod(f - 1); sum(diag(A))^2 / sum(A * A) }
study <- function(f, scale) {
  p <- numeric(reps); t2 <- numeric(reps)
  unit <- rep(1:units, each = 20)
  for (i in 1:reps) {
    w <- 1 / (0.1 + 0.8 / (1 + exp(-rnorm(N))))
    unitW <- rowsum(w, unit)[, 1]
    U <- matrix(rnorm(units * k), units, k) * sqrt(rowsum(w^2, unit)[, 1])
    m <- colSums(U) / sum(unitW)
    dev <- sweep(crossprod(f, U) / as.vector(crossprod(f, unitW)), 2, m)
    T2 <- sum(m * solve(crossprod(dev) * scale, m))
    t2[i] <- T2 / k
    p[i] <- pf(T2 * (R - k + 1) / (R * k), k, R - k + 1, lower.tail = FALSE)
  }
  share <- mean(p < 0.05)
  c(df = NA, reject = share, se = sqrt(share * (1 - share) / reps), meanT2 = mean(t2))
}
designs <- list(jk2 = list(design("jk2"), 1), fay = list(design("fay"), 1 / (R * (1 - fayK)^2)),
                fay40 = list(design("fay", 40), 1 / (R * (1 - fayK)^2)))
out <- t(sapply(designs, function(d) { s <- study(d[[1]], d[[2]]); s["df"] <- effectiveDf(d[[1]]); s }))
cat(sprintf("%d null samples of %d records, %d replicates, tests of %d degrees of freedom\n",
            reps, N, R, k))
print(round(out, 4))
