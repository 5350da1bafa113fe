# The mean deviation profiles of the groups, one row per categorization, group and category:
# from the group-level file when the program wrote one (with the program's standard errors),
# else computed from the per-person results (means only; standard_error NA).
profile_means <- function(x) {
  if (!inherits(x, "profile_analysis")) stop("x must be the result of run_job()", call. = FALSE)
  means <- if (!is.null(x[["groups"]])) means_from_groups(x[["groups"]]) else means_from_persons(x)
  if (is.null(means)) stop("the run wrote neither the group-level nor the per-person results",
                           call. = FALSE)
  categorization_labels <- x$job$categorizations
  means$categorization_label <- if (!is.null(categorization_labels)) {
    short_label(categorization_labels[means$categorization])
  } else {
    paste("Categorization", means$categorization)
  }
  means$category_label <- vapply(seq_len(nrow(means)), function(r) {
    labels <- x$job$category_labels[[means$categorization[r]]]
    if (is.null(labels)) as.character(means$category[r]) else short_label(labels[means$category[r]])
  }, "")
  rownames(means) <- NULL
  means[c("categorization", "categorization_label", "group", "category", "category_label",
          "n", "mean", "standard_error")]
}

# A label as the program prints it: its first 16 characters, without blanks at its ends.
short_label <- function(label) trimws(substr(label, 1, 16))

means_from_groups <- function(groups) {
  rows <- groups[groups$test == "mean", , drop = FALSE]
  rows[c("categorization", "group", "category", "n", "mean", "standard_error")]
}

means_from_persons <- function(x) {
  persons <- x$persons
  if (is.null(persons)) return(NULL)
  group_count <- max(c(persons$group, length(x$job$group_labels)))
  group_label <- if (!is.null(x$job$group_labels)) short_label(x$job$group_labels) else
    as.character(seq_len(group_count))
  rows <- list()
  for (j in sort(unique(persons$categorization))) {
    of_c <- persons[persons$categorization == j, , drop = FALSE]
    categories <- if (!is.null(x$job$category_labels)) length(x$job$category_labels[[j]]) else
      sum(vapply(1:4, function(k) any(!is.na(of_c[[paste0("observed_", k)]])), TRUE))
    used <- of_c[of_c$disposition == "in analyses", , drop = FALSE]
    for (g in seq_len(group_count)) {
      deviations <- used[used$group == g, paste0("deviation_", seq_len(categories)), drop = FALSE]
      rows[[length(rows) + 1]] <- data.frame(
        categorization = j, group = group_label[g], category = seq_len(categories),
        n = nrow(deviations),
        mean = if (nrow(deviations) > 0) colMeans(deviations) else rep(NA_real_, categories),
        standard_error = NA_real_, stringsAsFactors = FALSE)
    }
  }
  do.call(rbind, rows)
}
