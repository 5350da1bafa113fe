# Item tables from the fits of eRm and psychotools. Each gives the items on the ability scale of
# the fit, so that category_probabilities() of the table equals the fit's own probabilities.

# An item table from per-item step vectors: model code 1 with the given weights, or model
# code 2 with discriminations and guessing parameters.
item_table <- function(names, steps, weight = NULL, discrimination = NULL, guessing = NULL) {
  most <- max(lengths(steps))
  table <- data.frame(item = names, stringsAsFactors = FALSE)
  if (!is.null(weight)) {
    table$weight <- as.integer(weight)
  } else {
    table$discrimination <- unname(as.numeric(discrimination))
    table$guessing <- if (is.null(guessing)) 0 else unname(as.numeric(guessing))
  }
  for (k in seq_len(most)) {
    table[[paste0("step", k)]] <- vapply(steps, function(s) {
      if (k <= length(s)) unname(s[k]) else NA_real_
    }, 0)
  }
  table
}

# eRm writes P(X = h) proportional to exp(h theta + beta_ih), with beta_i0 = 0, where the betas
# are easiness parameters (eRm's betapar): the step parameters are d_h = -(beta_ih - beta_i,h-1),
# for a Rasch item the difficulty d_1 = -beta_i1.
items_from_erm <- function(fit) {
  if (!inherits(fit, "eRm") || !fit$model %in% c("RM", "PCM", "RSM")) {
    stop("fit must be a model fitted by eRm::RM(), eRm::PCM() or eRm::RSM()", call. = FALSE)
  }
  data <- fit$X
  names <- colnames(data)
  if (is.null(names)) names <- paste0("I", seq_len(ncol(data)))
  highest <- apply(data, 2, max, na.rm = TRUE)
  beta <- fit$betapar
  if (length(beta) != sum(highest)) stop("the fit's parameters do not match its data", call. = FALSE)
  per_item <- split(unname(beta), rep(seq_along(highest), highest))
  steps <- lapply(per_item, function(b) -diff(c(0, b)))
  item_table(names, unname(steps), weight = rep(1L, length(names)))
}

# psychotools' raschmodel, rsmodel and pcmodel give difficulties and thresholds on which
# P(X = x) is proportional to exp(sum over k <= x of (theta - d_k)): model code 1, weight 1.
# gpcmodel multiplies each term by the discrimination a, and nplmodel writes
# P(1) = g + (1 - g) / (1 + exp(-a (theta - b))): model code 2 with scale 1.
items_from_psychotools <- function(fit) {
  known <- c("raschmodel", "rsmodel", "pcmodel", "gpcmodel", "nplmodel")
  if (!any(inherits(fit, known, which = TRUE) > 0)) {
    stop("fit must be a model fitted by psychotools' ", paste0(known, "()", collapse = ", "),
         call. = FALSE)
  }
  if (!requireNamespace("psychotools", quietly = TRUE)) {
    stop("the package psychotools is needed to read its fits", call. = FALSE)
  }
  names <- colnames(fit$data)
  if (inherits(fit, "raschmodel")) {
    difficulty <- psychotools::itempar(fit, vcov = FALSE)
    return(item_table(names, as.list(unname(difficulty)), weight = rep(1L, length(names))))
  }
  if (inherits(fit, c("rsmodel", "pcmodel"))) {
    thresholds <- psychotools::threshpar(fit, type = "mode", vcov = FALSE)
    return(item_table(names, lapply(unclass(thresholds), unname), weight = rep(1L, length(names))))
  }
  if (inherits(fit, "nplmodel") && !fit$type %in% c("1PL", "2PL", "3PL")) {
    stop("a ", fit$type, " model has an upper asymptote below 1, which the program's ",
         "models do not have", call. = FALSE)
  }
  discrimination <- psychotools::discrpar(fit, vcov = FALSE)
  if (inherits(fit, "nplmodel")) {
    steps <- as.list(unname(psychotools::itempar(fit, vcov = FALSE)))
    guessing <- psychotools::guesspar(fit, vcov = FALSE)
  } else {
    steps <- lapply(unclass(psychotools::threshpar(fit, type = "mode", vcov = FALSE)), unname)
    guessing <- NULL
  }
  item_table(names, steps, discrimination = discrimination, guessing = guessing)
}

# The item table of build_job() and profile_analysis(): a data frame as it is, a fit of eRm or
# psychotools converted by the functions above.
as_item_table <- function(items) {
  if (inherits(items, "eRm")) return(items_from_erm(items))
  psychotools <- c("raschmodel", "rsmodel", "pcmodel", "gpcmodel", "nplmodel")
  if (any(inherits(items, psychotools, which = TRUE) > 0)) return(items_from_psychotools(items))
  items
}
