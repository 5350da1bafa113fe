# Checks of the design of a job: the categorizations, the items of each booklet, the scores a
# booklet can give, the exclusion code and the labels.

# A label as the label file holds it: one line; the program prints its first 16 characters.
check_label <- function(label, what) {
  if (length(label) != 1 || is.na(label)) input_error("the label of ", what, " is missing")
  label <- as.character(label)
  if (grepl("[\r\n]", label)) input_error("the label of ", what, " holds a line break")
  if (nchar(label, type = "bytes") > 16) {
    warning("the label ", quote_name(label), " of ", what, " has more than 16 characters; ",
            "the report shows its first 16", call. = FALSE)
  }
  label
}

# categorizations: a named list (the names are the categorizations' labels) of named lists
# (the names are the category labels) of item names. Items that no category names take no
# part in that categorization (category 0).
check_categorizations <- function(categorizations, item_names) {
  if (!is.list(categorizations) || length(categorizations) == 0) {
    input_error("categorizations must be a non-empty list of categorizations")
  }
  labels <- names(categorizations)
  if (is.null(labels) || anyNA(labels) || any(labels == "")) {
    input_error("every categorization needs a name: its label")
  }
  indicators <- matrix(0L, length(item_names), length(categorizations))
  category_labels <- vector("list", length(categorizations))
  for (j in seq_along(categorizations)) {
    label <- check_label(labels[j], paste("categorization", j))
    categories <- categorizations[[j]]
    what <- paste("categorization", quote_name(label))
    if (!is.list(categories)) input_error(what, " is not a list of categories")
    if (length(categories) < 2 || length(categories) > 4) {
      input_error(what, " has ", length(categories),
                  if (length(categories) == 1) " category" else " categories", "; it needs 2 to 4")
    }
    names <- names(categories)
    if (is.null(names) || anyNA(names) || any(names == "")) {
      input_error("every category of ", what, " needs a name: its label")
    }
    for (k in seq_along(categories)) {
      check_label(names[k], paste0("category ", k, " of ", what))
      members <- as.character(unlist(categories[[k]]))
      where <- paste0("category ", quote_name(names[k]), " of ", what)
      if (length(members) == 0) input_error(where, " has no items")
      unknown <- setdiff(members, item_names)
      if (length(unknown) > 0) {
        input_error("item ", quote_name(unknown[1]), " in ", where,
                    " is not a column of the responses", and_more(length(unknown)))
      }
      rows <- match(members, item_names)
      taken <- rows[indicators[rows, j] != 0 & indicators[rows, j] != k]
      if (length(taken) > 0) {
        input_error("item ", quote_name(item_names[taken[1]]), " is in two categories of ", what,
                    ": ", quote_name(names[indicators[taken[1], j]]), " and ",
                    quote_name(names[k]))
      }
      indicators[rows, j] <- k
    }
    category_labels[[j]] <- names
  }
  if (sum(lengths(category_labels)) > 32767) {
    input_error("the categorizations have more than 32767 categories in all")
  }
  list(labels = labels, categories = category_labels, indicators = indicators)
}

# The items of every booklet as column numbers, in the order in which the data records hold
# their responses. Given as a list of item-name vectors, one per booklet; else the items that
# any person of the booklet answered, in column order.
check_booklet_items <- function(booklet_items, booklets, responses, ids) {
  item_names <- colnames(responses)
  count <- booklets$count
  if (is.null(booklet_items)) {
    return(lapply(seq_len(count), function(b) {
      rows <- which(booklets$number == b)
      if (length(rows) == 0) {
        input_error("booklet ", b, " has no items: no person has it, so its items cannot be ",
                    "taken from the responses (give them in booklet_items)")
      }
      # Every person has a response (build_job() leaves out those without), so every booklet
      # with persons has items.
      unname(which(colSums(!is.na(responses[rows, , drop = FALSE])) > 0))
    }))
  }
  if (!is.list(booklet_items) || length(booklet_items) != count) {
    input_error("booklet_items must be a list of ", count, " item-name vectors, one per booklet")
  }
  columns <- lapply(seq_len(count), function(b) {
    members <- as.character(unlist(booklet_items[[b]]))
    if (length(members) == 0) input_error("booklet ", b, " has no items")
    unknown <- setdiff(members, item_names)
    if (length(unknown) > 0) {
      input_error("item ", quote_name(unknown[1]), " of booklet ", b,
                  " is not a column of the responses", and_more(length(unknown)))
    }
    if (anyDuplicated(members)) {
      input_error("item ", quote_name(members[anyDuplicated(members)]),
                  " is listed twice in booklet ", b)
    }
    match(members, item_names)
  })
  # A response to an item outside the person's booklet would not reach the data file.
  for (b in seq_len(count)) {
    rows <- which(booklets$number == b)
    outside <- setdiff(seq_along(item_names), columns[[b]])
    answered <- which(!is.na(responses[rows, outside, drop = FALSE]), arr.ind = TRUE)
    if (nrow(answered) > 0) {
      row <- rows[answered[1, 1]]
      input_error(describe_person(ids, row), " has a response to item ",
                  quote_name(item_names[outside[answered[1, 2]]]), ", which is not in booklet ",
                  b, and_more(nrow(answered), "more such responses"))
    }
  }
  columns
}

# A response above its item's maximum score would count as 0 without a word.
check_scores <- function(responses, items, ids) {
  above <- which(!is.na(responses) &
                   responses > rep(ifelse(items$in_use, items$max_score, 32767),
                                   each = nrow(responses)))
  if (length(above) > 0) {
    row <- (above[1] - 1) %% nrow(responses) + 1
    column <- (above[1] - 1) %/% nrow(responses) + 1
    input_error(describe_person(ids, row), " has the response ", responses[above[1]],
                " to item ", quote_name(items$names[column]), ", above the item's maximum score ",
                items$max_score[column], and_more(length(above), "more such responses"))
  }
}

# The largest scores a booklet can give must fit the program's score tables.
check_booklet_scores <- function(booklet_columns, items) {
  weight <- if (items$model == 1) items$weight else rep(1L, length(items$names))
  for (b in seq_along(booklet_columns)) {
    columns <- booklet_columns[[b]]
    plain <- sum(as.numeric(items$max_score[columns]))
    weighted <- sum(as.numeric(weight[columns]) * items$max_score[columns])
    if (weighted > 16383) {
      input_error("booklet ", b, " has a maximum score of ", weighted,
                  ", more than the 16383 the program's score tables can hold")
    }
    if (plain > 32767) {
      input_error("booklet ", b, " has a maximum score of ", plain, ", more than 32767")
    }
  }
}

# The code that marks a response as not administered (NA). Unless given, the first of 9, 99,
# 999, ... that is above every score an item can give and every response in the data.
choose_exclusion_code <- function(code, responses, items, ids) {
  highest <- max(c(items$step_count, responses), na.rm = TRUE)
  if (is.null(code)) {
    code <- 9
    while (code <= highest) code <- code * 10 + 9
    if (code > 32767) input_error("no exclusion code fits: the responses reach ", highest)
    return(as.integer(code))
  }
  if (!is_count(code, -32768)) {
    input_error("the exclusion code must be a whole number from -32768 to 32767")
  }
  scored <- which(items$in_use & code >= 0 & code <= items$max_score)
  if (length(scored) > 0) {
    input_error("the exclusion code ", code, " is a score of item ",
                quote_name(items$names[scored[1]]), " (scores 0 to ",
                items$max_score[scored[1]], ")")
  }
  equal <- which(responses == code)
  if (length(equal) > 0) {
    row <- (equal[1] - 1) %% nrow(responses) + 1
    column <- (equal[1] - 1) %/% nrow(responses) + 1
    input_error(describe_person(ids, row), "'s response to item ",
                quote_name(items$names[column]), " equals the exclusion code ", code)
  }
  as.integer(code)
}
