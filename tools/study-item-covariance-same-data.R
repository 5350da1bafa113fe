# The R package's default run with item parameters estimated on the same data: null Rasch data
# (20 items, two categories of 10, two groups half a logit apart), eRm::RM() fitted to the very
# responses, profile_analysis(..., items = fit) with the fit's covariance (the default) and
# with the parameters taken as known. Prints, per form, the profile and difference tests with
# p < 0.05 and the mean chi-square / df of the profile tests.
#
#     Rscript tools/study-item-covariance-same-data.R [SEEDS] [PERSONS]
#
# Run by tools/study-item-covariance.sh --same-data, which installs the package first.
args <- commandArgs(trailingOnly = TRUE)
seeds <- if (length(args) >= 1) as.integer(args[1]) else 100L
persons <- if (length(args) >= 2) as.integer(args[2]) else 5000L
suppressPackageStartupMessages({
  library(profileanalysis)
  library(eRm)
})
options(profileanalysis.threads = 1)

rows <- list()
for (seed in seq_len(seeds)) {
  set.seed(seed)
  group <- rep(c("g1", "g2"), each = persons / 2)
  theta <- stats::rnorm(persons, ifelse(group == "g1", -0.25, 0.25))
  difficulty <- stats::rnorm(20)
  p <- stats::plogis(outer(theta, difficulty, "-"))
  responses <- matrix(as.integer(stats::runif(length(p)) < p), persons, 20,
                      dimnames = list(NULL, sprintf("I%02d", 1:20)))
  fit <- eRm::RM(responses)
  parts <- list(split = list(first = colnames(responses)[1:10],
                             second = colnames(responses)[11:20]))
  for (form in c("covariance", "known")) {
    run <- suppressWarnings(profile_analysis(responses, fit, parts, group = group,
                                             persons = FALSE, html = FALSE,
                                             use_item_covariance = form == "covariance"))
    tests <- run$groups[run$groups$test %in% c("profile", "difference"), ]
    rows[[length(rows) + 1]] <- data.frame(form = form, test = tests$test, df = tests$df,
                                           chi_square = tests$chi_square, p = tests$p_value)
  }
}
rows <- do.call(rbind, rows)
cat(sprintf("\n%-11s %8s %6s %8s %6s %6s   (%d seeds of %d persons)\n", "form", "profile",
            "p<.05", "chi2/df", "diff", "p<.05", seeds, persons))
for (form in c("known", "covariance")) {
  profile <- rows[rows$form == form & rows$test == "profile", ]
  difference <- rows[rows$form == form & rows$test == "difference", ]
  cat(sprintf("%-11s %8d %5.1f%% %8.3f %6d %5.1f%%\n", form, nrow(profile),
              100 * mean(profile$p < 0.05), mean(profile$chi_square / profile$df),
              nrow(difference), 100 * mean(difference$p < 0.05)))
}
