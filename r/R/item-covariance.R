# The covariance matrix of a fit's item parameters, mapped onto the step parameters the item
# file states (the conversions of convert.R), for the program's --item-covariance.

# Rows and columns are named "item:step" with the item's name (the response column); NULL for a
# fit whose parameters the program takes as known (model code 2) or a fit without a covariance
# matrix, with a warning in the latter case.
item_covariance <- function(fit) {
  if (inherits(fit, "eRm")) return(covariance_from_erm(fit))
  known <- c("raschmodel", "rsmodel", "pcmodel")
  if (any(inherits(fit, known, which = TRUE) > 0)) return(covariance_from_psychotools(fit))
  if (any(inherits(fit, c("gpcmodel", "nplmodel"), which = TRUE) > 0)) return(NULL)
  stop("fit must be a model fitted by eRm or psychotools", call. = FALSE)
}

step_names <- function(names, counts) {
  unlist(lapply(seq_along(names), function(i) paste0(names[i], ":", seq_len(counts[i]))))
}

no_covariance <- function(why) {
  warning("the fit ", why, ": the group tests take its item parameters as known", call. = FALSE)
  NULL
}

# eRm's easiness parameters are beta = -W eta, with the covariance V of the free parameters eta
# from vcov(); the step parameters are d_h = -(beta_h - beta_h-1) of each item (convert.R), so
# their covariance is A W V W' A' with A the differences within each item.
covariance_from_erm <- function(fit) {
  items <- items_from_erm(fit)
  steps <- items[grep("^step", names(items))]
  counts <- rowSums(!is.na(steps))
  eta <- tryCatch(stats::vcov(fit), error = function(e) NULL)
  if (is.null(eta) || anyNA(eta)) return(no_covariance("holds no covariance matrix of its parameters"))
  beta <- fit$W %*% eta %*% t(fit$W)
  differences <- matrix(0, sum(counts), sum(counts))
  at <- 0
  for (count in counts) {
    for (h in seq_len(count)) {
      differences[at + h, at + h] <- -1
      if (h > 1) differences[at + h, at + h - 1] <- 1
    }
    at <- at + count
  }
  covariance <- differences %*% beta %*% t(differences)
  dimnames(covariance) <- rep(list(step_names(items$item, counts)), 2)
  covariance
}

# psychotools gives the covariance of the very difficulties and thresholds that convert.R
# writes, in the same order.
covariance_from_psychotools <- function(fit) {
  if (!requireNamespace("psychotools", quietly = TRUE)) {
    stop("the package psychotools is needed to read its fits", call. = FALSE)
  }
  items <- items_from_psychotools(fit)
  steps <- items[grep("^step", names(items))]
  counts <- rowSums(!is.na(steps))
  parameters <- if (inherits(fit, "raschmodel")) {
    psychotools::itempar(fit, vcov = TRUE)
  } else {
    psychotools::threshpar(fit, type = "mode", vcov = TRUE)
  }
  covariance <- tryCatch(unclass(stats::vcov(parameters)), error = function(e) NULL)
  if (is.null(covariance) || anyNA(covariance) || nrow(covariance) != sum(counts)) {
    return(no_covariance("holds no covariance matrix of its parameters"))
  }
  covariance <- matrix(as.numeric(covariance), nrow(covariance))
  dimnames(covariance) <- rep(list(step_names(items$item, counts)), 2)
  covariance
}

# The lines of the covariance file of a job: a header naming every step parameter by its item's
# number in the item file and its step, then one row per parameter. `covariance` is named by the
# items' names; `item_names` are the items in the item file's order, `step_counts` their numbers
# of step parameters. Checks that the matrix names each step parameter once.
covariance_file_lines <- function(covariance, item_names, step_counts) {
  if (!is.matrix(covariance) || !is.numeric(covariance) || nrow(covariance) != ncol(covariance) ||
      is.null(rownames(covariance)) || !identical(rownames(covariance), colnames(covariance))) {
    input_error("item_covariance must be a square numeric matrix whose rows and columns are ",
                "named item:step alike")
  }
  wanted <- step_names(item_names, step_counts)
  missing <- setdiff(wanted, rownames(covariance))
  if (length(missing) > 0) input_error("item_covariance has no row for the step parameter ", missing[1])
  extra <- setdiff(rownames(covariance), wanted)
  if (length(extra) > 0) input_error("item_covariance names ", extra[1], ", no step parameter of the items")
  if (anyNA(covariance) || any(!is.finite(covariance))) {
    input_error("item_covariance holds values that are not finite numbers")
  }
  covariance <- covariance[wanted, wanted, drop = FALSE]
  numbers <- step_names(as.character(seq_along(item_names)), step_counts)
  rows <- apply(covariance, 1, function(row) paste(sprintf("%.17g", row), collapse = ","))
  c(paste(numbers, collapse = ","), unname(rows))
}
