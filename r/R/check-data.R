# Checks of the person data a job is built from: the responses, the person identifiers and the
# booklet and group of every person.

# The responses as an integer matrix with the item names as column names. Every response is NA
# or a whole number from 0 to 32767 (the program reads 16-bit integers).
check_responses <- function(responses) {
  if (is.data.frame(responses)) {
    for (name in names(responses)) {
      column <- responses[[name]]
      if (!(is.numeric(column) || is.logical(column)) || is.factor(column)) {
        input_error("the response column ", quote_name(name), " is not numeric (it is ",
                    class(column)[1], "): give the scores as numbers")
      }
    }
    ids <- if (.row_names_info(responses) > 0) rownames(responses) else NULL
    responses <- as.matrix(responses)
    rownames(responses) <- ids
  }
  if (!is.matrix(responses) || !(is.numeric(responses) || is.logical(responses))) {
    input_error("responses must be a numeric matrix or a data frame of numeric columns")
  }
  if (nrow(responses) == 0) input_error("the responses have no persons (no rows)")
  if (ncol(responses) == 0) input_error("the responses have no items (no columns)")
  if (ncol(responses) > 32767) {
    input_error("the responses have ", ncol(responses), " items; the program takes at most 32767")
  }
  names <- colnames(responses)
  if (is.null(names) || anyNA(names) || any(names == "")) {
    input_error("every response column needs a name: the item's name")
  }
  if (anyDuplicated(names)) {
    input_error("the item name ", quote_name(names[anyDuplicated(names)]),
                " stands on two response columns")
  }
  values <- unclass(responses) + 0
  bad <- which(!is.na(values) & !(is_whole(values) & values >= 0 & values <= 32767))
  if (length(bad) > 0) {
    row <- (bad[1] - 1) %% nrow(values) + 1
    column <- (bad[1] - 1) %/% nrow(values) + 1
    ids <- person_labels(rownames(responses), nrow(responses))
    input_error(describe_person(ids, row), " has the response ", format(values[bad[1]]),
                " to item ", quote_name(names[column]),
                "; responses must be NA or whole numbers from 0 to 32767", and_more(length(bad)))
  }
  storage.mode(values) <- "integer"
  values
}

person_labels <- function(ids, n) if (is.null(ids)) as.character(seq_len(n)) else ids

# The person identifiers written at the start of each data record: the given ones, else the
# row names of the responses, else the row numbers; as text (numbers without an exponent, so
# 100000 stays "100000") and as given, so that the results can give them back unchanged. The
# per-person results keep the first 30 columns of a record, so an identifier has at most 30
# characters; printable ASCII only, so that characters and columns agree.
check_person_ids <- function(person_id, responses) {
  n <- nrow(responses)
  values <- if (!is.null(person_id)) person_id else person_labels(rownames(responses), n)
  if (length(values) != n) {
    input_error("person_id has ", length(values), " entries for ", n, " persons")
  }
  ids <- if (is.numeric(values)) {
    vapply(values, function(v) {
      if (is.na(v)) NA_character_ else format(v, scientific = FALSE, digits = 15)
    }, "")
  } else {
    as.character(values)
  }
  bad <- which(is.na(ids) | !grepl("^[!-~]([ -~]*[!-~])?$", ids) | nchar(ids) > 30)
  if (length(bad) > 0) {
    input_error("the identifier of the person in row ", bad[1], " (", quote_name(ids[bad[1]]),
                ") must be 1 to 30 printable ASCII characters, without blanks at its ends",
                and_more(length(bad)))
  }
  if (anyDuplicated(ids)) {
    twice <- anyDuplicated(ids)
    input_error("the identifier ", quote_name(ids[twice]), " stands for two persons (rows ",
                match(ids[twice], ids), " and ", twice, ")")
  }
  list(text = ids, values = if (is.factor(values)) as.character(values) else values)
}

# The booklet or group of every person as numbers 1, 2, ... with their labels. A factor gives
# its levels (unused levels too, as empty booklets or groups); positive whole numbers are used
# as they are; anything else is made a factor. A single value stands for every person.
check_person_codes <- function(x, what, ids, numbers_as_is) {
  if (length(x) == 1) x <- rep(x, length(ids))
  if (length(x) != length(ids)) {
    input_error(what, " has ", length(x), " entries for ", length(ids), " persons")
  }
  missing <- which(is.na(x))
  if (length(missing) > 0) {
    input_error(describe_person(ids, missing[1]), " has no ", what, " (NA)",
                and_more(length(missing)))
  }
  if (!is.factor(x) && numbers_as_is && is.numeric(x) && all(is_whole(x) & x >= 1)) {
    count <- max(x)
    number <- as.integer(x)
    labels <- as.character(seq_len(count))
  } else {
    if (!is.factor(x)) x <- factor(x)
    number <- as.integer(x)
    labels <- levels(x)
    count <- length(labels)
  }
  if (count > 32767) input_error("there are ", count, " ", what, "s; the program takes at most 32767")
  list(number = number, labels = labels, count = as.integer(count))
}
