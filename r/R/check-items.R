# Checks of the item table: one row per item, with its use, its weight (model code 1) or
# discrimination and guessing parameter (model code 2), and its step parameters in the columns
# step1, step2, ... (NA after the item's last step).

step_columns <- function(items) {
  columns <- grep("^step[0-9]+$", names(items), value = TRUE)
  numbers <- as.integer(sub("^step", "", columns))
  if (length(columns) > 0 && !identical(sort(numbers), seq_along(numbers))) {
    input_error("the step columns of the item table must be step1, step2, ... without gaps")
  }
  columns[order(numbers)]
}

# The item table in the order of item_names, as a list of per-item vectors. scale is the
# discrimination scale that multiplies every discrimination under model code 2.
check_item_table <- function(items, item_names, scale) {
  if (!is.data.frame(items)) {
    input_error("items must be an item table (a data frame) or a fit of eRm or psychotools")
  }
  if (!"item" %in% names(items)) {
    input_error("the item table needs a column item that names each item's response column")
  }
  has_weight <- "weight" %in% names(items)
  has_discrimination <- "discrimination" %in% names(items)
  if (has_weight == has_discrimination) {
    input_error("the item table needs either a column weight (model code 1) or a column ",
                "discrimination (model code 2), not both")
  }
  model <- if (has_weight) 1L else 2L
  names <- as.character(items$item)
  if (anyNA(names)) input_error("an item of the item table has no name (NA)")
  if (anyDuplicated(names)) {
    input_error("item ", quote_name(names[anyDuplicated(names)]), " has two rows in the item table")
  }
  missing <- setdiff(item_names, names)
  if (length(missing) > 0) {
    input_error("item ", quote_name(missing[1]), " of the responses is not in the item table",
                and_more(length(missing)))
  }
  extra <- setdiff(names, item_names)
  if (length(extra) > 0) {
    input_error("item ", quote_name(extra[1]), " of the item table is not a column of the responses",
                and_more(length(extra)))
  }
  items <- items[match(item_names, names), , drop = FALSE]

  in_use <- if ("in_use" %in% names(items)) items$in_use else rep(TRUE, length(item_names))
  if (!(is.logical(in_use) || is.numeric(in_use)) || anyNA(in_use) ||
      !all(in_use %in% c(0, 1))) {
    input_error("the column in_use of the item table must be TRUE or FALSE for every item")
  }
  in_use <- as.logical(in_use)

  columns <- step_columns(items)
  steps <- lapply(seq_along(item_names), function(i) {
    values <- vapply(columns, function(column) as.numeric(items[[column]][i]), 0)
    given <- !is.na(values)
    if (any(given) && !all(given[seq_len(max(which(given)))])) {
      input_error("item ", quote_name(item_names[i]), " has a gap among its step parameters")
    }
    unname(values[given])
  })
  step_count <- lengths(steps)
  for (i in which(in_use)) {
    if (step_count[i] == 0) {
      input_error("item ", quote_name(item_names[i]), " is in use but has no step parameters")
    }
    if (!all(is.finite(steps[[i]]))) {
      input_error("item ", quote_name(item_names[i]), " has a step parameter that is not finite")
    }
  }
  if (sum(step_count[in_use]) > 32767) {
    input_error("the items in use have more than 32767 step parameters in all")
  }

  table <- list(model = model, names = item_names, in_use = in_use, steps = steps,
                step_count = as.integer(step_count),
                max_score = as.integer(ifelse(in_use, step_count, 0)))
  if (model == 1) {
    weight <- items$weight
    for (i in which(in_use)) {
      if (!is_count(weight[i], 0)) {
        input_error("item ", quote_name(item_names[i]), " has the weight ", format(weight[i]),
                    "; a weight (discrimination index) is a whole number from 0 to 32767")
      }
    }
    # An item not in use keeps its weight when it can be written, else gets 1.
    table$weight <- as.integer(ifelse(is_whole(weight) & weight >= 0 & weight <= 32767, weight, 1))
    table$factor <- table$weight
  } else {
    discrimination <- as.numeric(items$discrimination)
    guessing <- if ("guessing" %in% names(items)) as.numeric(items$guessing) else
      rep(0, length(item_names))
    for (i in which(in_use)) {
      label <- quote_name(item_names[i])
      if (!(is.finite(discrimination[i]) && discrimination[i] > 0)) {
        input_error("item ", label, " is in use with the discrimination ",
                    format(discrimination[i]), "; it must be above 0 (or set in_use to FALSE)")
      }
      if (step_count[i] == 1 && !(is.finite(guessing[i]) && guessing[i] >= 0 && guessing[i] < 1)) {
        input_error("item ", label, " has the guessing parameter ", format(guessing[i]),
                    "; it must be from 0 up to (not including) 1")
      }
      if (step_count[i] >= 2 && !identical(guessing[i], 0)) {
        input_error("item ", label, " is a partial credit item and has the guessing parameter ",
                    format(guessing[i]), "; it must be 0")
      }
    }
    table$discrimination <- ifelse(is.finite(discrimination), discrimination, 1)
    table$guessing <- ifelse(is.finite(guessing) & guessing >= 0 & guessing < 1, guessing, 0)
    table$factor <- scale * table$discrimination
  }
  # The program computes exp(-x (d1 + ... + dk)), x the weight or the scaled discrimination,
  # and refuses an item whose terms pass the range of doubles.
  for (i in which(in_use)) {
    x <- table$factor[i]
    sums <- Reduce(`+`, steps[[i]], accumulate = TRUE)  # in double, as the program adds
    if (!is.finite(x) || !all(is.finite(exp(-x * sums)))) {
      input_error("item ", quote_name(item_names[i]), " has parameters too large in magnitude ",
                  "to compute with: exp(-x (d1 + ... + dk)) passes the range of doubles")
    }
  }
  table
}
