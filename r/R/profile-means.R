# The mean deviation profiles of the groups, one row per categorization, group and category:
# from the group-level file when the program wrote one (with the program's standard errors and
# z), else computed from the per-person results (means only; standard_error and z NA).
profile_means <- function(x) {
  if (!inherits(x, "profile_analysis")) stop("x must be the result of run_job()", call. = FALSE)
  means <- if (!is.null(x[["groups"]])) means_from_groups(x[["groups"]]) else means_from_persons(x)
  if (is.null(means)) stop("the run wrote neither the group-level nor the per-person results",
                           call. = FALSE)
  means <- add_labels(means, x)
  rownames(means) <- NULL
  means[c("categorization", "categorization_label", "group", "category", "category_label",
          "n", "mean", "standard_error", "z")]
}

# A label as the program prints it: its first 16 characters, without blanks at its ends.
short_label <- function(label) trimws(substr(label, 1, 16))

means_from_groups <- function(groups) {
  rows <- groups[groups$test == "mean", , drop = FALSE]
  rows[c("categorization", "group", "category", "n", "mean", "standard_error", "z")]
}

means_from_persons <- function(x) {
  persons <- x$persons
  if (is.null(persons)) return(NULL)
  number <- group_numbers(persons)
  group_count <- max(c(number, length(x$job$group_labels)))
  group_label <- if (!is.null(x$job$group_labels)) short_label(x$job$group_labels) else
    as.character(seq_len(group_count))
  rows <- list()
  for (j in sort(unique(persons$categorization))) {
    of_c <- persons[persons$categorization == j, , drop = FALSE]
    of_c$group_number <- number[persons$categorization == j]
    categories <- if (!is.null(x$job$category_labels)) length(x$job$category_labels[[j]]) else
      sum(vapply(1:4, function(k) any(!is.na(of_c[[paste0("observed_", k)]])), TRUE))
    used <- of_c[of_c$disposition == "in analyses", , drop = FALSE]
    for (g in seq_len(group_count)) {
      deviations <- used[used$group_number == g, paste0("deviation_", seq_len(categories)),
                         drop = FALSE]
      rows[[length(rows) + 1]] <- data.frame(
        categorization = j, group = group_label[g], category = seq_len(categories),
        n = nrow(deviations),
        mean = if (nrow(deviations) > 0) colMeans(deviations) else rep(NA_real_, categories),
        standard_error = NA_real_, z = NA_real_, stringsAsFactors = FALSE)
    }
  }
  do.call(rbind, rows)
}

# The group numbers of per-person results: group_number when group holds the labels.
group_numbers <- function(persons) {
  if ("group_number" %in% names(persons)) persons$group_number else persons$group
}
