# The results of a run in long form, with the labels of the groups, categorizations and
# categories (see man/tidy.Rd).

as.data.frame.profile_analysis <- function(x, row.names = NULL, optional = FALSE,
                                           type = c("persons", "groups", "tests", "abilities",
                                                    "items"),
                                           ...) {
  type <- match.arg(type)
  frame <- switch(type, persons = tidy_persons(x), groups = tidy_groups(x),
                  tests = tidy_tests(x), abilities = tidy_abilities(x), items = tidy_items(x))
  if (!is.null(row.names)) rownames(frame) <- row.names
  frame
}

# One row per person, categorization and category; the exact p-value of the person's profile
# and its q-value (per person and categorization) on each of its rows.
tidy_persons <- function(x) {
  persons <- x$persons
  if (is.null(persons)) stop("the run has no per-person results (persons = FALSE)", call. = FALSE)
  counts <- category_counts(x)
  rows <- list()
  for (k in 1:4) {
    observed <- paste0("observed_", k)
    if (!observed %in% names(persons)) break
    of_k <- persons[counts[persons$categorization] >= k, , drop = FALSE]
    if (nrow(of_k) == 0) next
    rows[[k]] <- data.frame(
      of_k[intersect(c("person", "line", "booklet", "group", "categorization", "disposition",
                       "excluded_items", "total_score"), names(of_k))],
      category = k, observed = of_k[[observed]], expected = of_k[[paste0("expected_", k)]],
      deviation = of_k[[paste0("deviation_", k)]],
      of_k[intersect(c("profile_p", "profile_q"), names(of_k))], stringsAsFactors = FALSE)
  }
  long <- do.call(rbind, rows)
  long <- long[order(long$line, long$categorization, long$category), , drop = FALSE]
  long <- add_labels(long, x)
  rownames(long) <- NULL
  first <- c("person", "line", "booklet", "group", "categorization", "categorization_label",
             "category", "category_label")
  long[c(intersect(first, names(long)), setdiff(names(long), first))]
}

# One row per group, categorization and category: the mean deviation, its standard error and z.
tidy_groups <- function(x) {
  means <- profile_means(x)
  means[c("categorization", "categorization_label", "group", "category", "category_label", "n",
          "mean", "standard_error", "z")]
}

# The group-level results, which the tests and the ability distributions come from.
group_results <- function(x) {
  groups <- x[["groups"]]
  if (is.null(groups)) {
    stop("the run has no group-level results (groups = FALSE, or a program without --groups)",
         call. = FALSE)
  }
  groups
}

# One row per test of the group-level results.
tidy_tests <- function(x) {
  groups <- group_results(x)
  adjusted <- intersect(c("p_holm", "p_bh"), names(groups))
  tests <- groups[!groups$test %in% c("mean", "ability", "person_fit", "item"),
                  c("categorization", "test", "group", "other_group", "n", "other_n", "df",
                    "chi_square", "p_value", adjusted, "left_out", "note"), drop = FALSE]
  tests$categorization_label <- categorization_labels(x, tests$categorization)
  rownames(tests) <- NULL
  tests[c("categorization", "categorization_label", setdiff(names(tests),
                                                            c("categorization",
                                                              "categorization_label")))]
}

# One row per group and categorization: the group's ability distribution as the mixture of
# model code 2 fitted it, its mean and SD, and the records it was fitted to.
tidy_abilities <- function(x) {
  groups <- group_results(x)
  abilities <- groups[groups$test == "ability",
                      c("categorization", "group", "n", "mean", "sd", "note"), drop = FALSE]
  if (nrow(abilities) == 0) {
    stop("the run has no ability distributions: the program fits them under model code 2 ",
         "with the mixture (model2_expectations = \"mixture\", the default there)",
         call. = FALSE)
  }
  abilities$categorization_label <- categorization_labels(x, abilities$categorization)
  rownames(abilities) <- NULL
  abilities[c("categorization", "categorization_label", "group", "n", "mean", "sd", "note")]
}

# One row per group, categorization, category and item: the item's mean deviation inside its
# category (over the group's persons in the analyses, so that a category's items add up to its
# mean deviation), its standard error, z and p-value, adjusted over the group's items of the
# categorization; with the job's item names in item_name.
tidy_items <- function(x) {
  groups <- group_results(x)
  if (!"item" %in% names(groups) || !any(groups$test == "item")) {
    stop("the run has no items' deviations: the program writes them into the group-level ",
         "file (a program before them does not)", call. = FALSE)
  }
  adjusted <- intersect(c("p_holm", "p_bh"), names(groups))
  items <- groups[groups$test == "item",
                  c("categorization", "group", "category", "item", "n", "mean", "standard_error",
                    "z", "p_value", adjusted, "note"), drop = FALSE]
  items <- add_labels(items, x)
  if (!is.null(x$job$items)) items$item_name <- x$job$items[items$item]
  rownames(items) <- NULL
  first <- c("categorization", "categorization_label", "group", "category", "category_label",
             "item", "item_name")
  items[c(intersect(first, names(items)), setdiff(names(items), first))]
}

# The number of categories of each categorization: from the job, else from the results.
category_counts <- function(x) {
  if (!is.null(x$job$category_labels)) return(lengths(x$job$category_labels))
  persons <- x$persons
  vapply(seq_len(max(persons$categorization)), function(j) {
    of_j <- persons[persons$categorization == j, , drop = FALSE]
    sum(vapply(1:4, function(k) {
      column <- paste0("observed_", k)
      column %in% names(of_j) && any(!is.na(of_j[[column]]))
    }, TRUE))
  }, 0L)
}

categorization_labels <- function(x, categorization) {
  labels <- x$job$categorizations
  if (is.null(labels)) paste("Categorization", categorization) else
    short_label(labels[categorization])
}

category_labels <- function(x, categorization, category) {
  vapply(seq_along(categorization), function(r) {
    labels <- x$job$category_labels[[categorization[r]]]
    if (is.null(labels)) as.character(category[r]) else short_label(labels[category[r]])
  }, "")
}

add_labels <- function(frame, x) {
  frame$categorization_label <- categorization_labels(x, frame$categorization)
  frame$category_label <- category_labels(x, frame$categorization, frame$category)
  frame
}

# One row per person: the Warm estimate with its standard error and status (model code 2).
warm_estimates <- function(x) {
  if (!inherits(x, "profile_analysis")) stop("x must be the result of run_job()", call. = FALSE)
  persons <- x$persons
  if (is.null(persons) || !"warm_estimate" %in% names(persons)) {
    stop("the run has no Warm estimates: the program computes them under model code 2, ",
         "into the per-person results", call. = FALSE)
  }
  first <- persons[persons$categorization == min(persons$categorization), , drop = FALSE]
  columns <- c("person", "line", "booklet", "group", "total_score", "warm_estimate",
               "standard_error", "estimation_status")
  estimates <- first[intersect(columns, names(first))]
  rownames(estimates) <- NULL
  estimates
}

# The groups' mean deviations with their standard errors and z, as a data frame.
coef.profile_analysis <- function(object, ...) tidy_groups(object)
