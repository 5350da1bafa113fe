# Readers of the program's CSV files. Both files follow RFC 4180, with CR LF or LF line ends;
# an empty field is a value that was not computed (NA), NaN, Inf and -Inf are numbers.

# The per-person results: one row per valid record and categorization. For a job built by
# build_job() the column person holds the identifier from the start of the record.
read_persons <- function(path, job = NULL) {
  persons <- utils::read.csv(path, skip = weighting_lines(path),
                             colClasses = c(record_start = "character",
                                            disposition = "character"),
                             na.strings = "", check.names = FALSE, stringsAsFactors = FALSE,
                             strip.white = FALSE)
  persons$record_start[is.na(persons$record_start)] <- ""
  if ("weighted_group" %in% names(persons)) {
    persons$weighted_group <- as.character(persons$weighted_group)
  }
  attr(persons, "weighting") <- weighting_line(path)
  if ("trivial" %in% names(persons)) {
    persons$trivial <- as.logical(ifelse(is.na(persons$trivial), NA,
                                         tolower(as.character(persons$trivial)) == "true"))
  }
  if (!is.null(job$id_width)) {
    person <- trimws(substr(persons$record_start, 1, job$id_width))
    if (!is.null(job$person_values)) person <- job$person_values[match(person, job$person_id)]
    persons <- cbind(person = person, persons, stringsAsFactors = FALSE)
  }
  # The group as the report names it, its number kept in group_number.
  if (!is.null(job$group_labels) && "group" %in% names(persons)) {
    at <- match("group", names(persons))
    number <- persons$group
    persons$group <- short_label(job$group_labels)[number]
    persons <- cbind(persons[seq_len(at)], group_number = number,
                     persons[-seq_len(at)], stringsAsFactors = FALSE)
  }
  persons
}

group_columns <- c(categorization = "integer", test = "character", group = "character",
                   other_group = "character", category = "integer", n = "integer",
                   other_n = "integer", mean = "numeric", standard_error = "numeric",
                   z = "numeric", df = "numeric", chi_square = "numeric", p_value = "numeric",
                   p_holm = "numeric", left_out = "character", note = "character",
                   sd = "numeric", expected = "numeric")

# The columns that a file of weighted results adds (see read_groups).
weighted_group_columns <- c(weight_sum = "numeric", other_weight_sum = "numeric",
                            level = "character", expected_weight_sum = "numeric")

# A file of weighted results begins with a line "# weights: ..." that names the weighting: the
# lines to skip before the header (0 or 1), and the description (NULL without it).
weighting_lines <- function(path) {
  first <- readLines(path, n = 1, warn = FALSE)
  as.integer(length(first) == 1 && startsWith(first, "#"))
}
weighting_line <- function(path) {
  if (weighting_lines(path) == 0) return(NULL)
  sub("^# *", "", readLines(path, n = 1, warn = FALSE))
}

# The group-level results: group means with standard errors and z, and the tests of the
# profiles, their differences and the profile types, with Holm-adjusted p values (p_bh, the
# Benjamini-Hochberg q-values, from a run with --adjust bh); under the mixture of model code 2
# the groups' ability distributions (test "ability": their mean in mean, their standard
# deviation in sd); per group the share of persons whose profile has a p-value below 0.05 (test
# "person_fit": the share in mean, its expectation under the model in expected). A file of a
# program that wrote no sd or no expected column reads with NA there. Per group, category and
# item the items' deviations inside the categories (test "item": the item's number in the
# column item, which a program before them did not write); a file of a run with
# --item-covariance has the column parameter_share besides: the item parameters' share of each
# mean's squared standard error (which standard_error includes).
read_groups <- function(path) {
  skip <- weighting_lines(path)
  header <- names(utils::read.csv(path, skip = skip, nrows = 1, check.names = FALSE))
  # With --item-covariance a last column gives each mean row the parameters' share.
  shares <- length(header) > 0 && header[length(header)] == "parameter_share"
  if (shares) header <- header[-length(header)]
  # Before it, the item of each item row.
  items <- length(header) > 0 && header[length(header)] == "item"
  if (items) header <- header[-length(header)]
  columns <- group_columns
  if ("p_bh" %in% header) names(columns)[names(columns) == "p_holm"] <- "p_bh"
  later <- c("sd", "expected")  # the columns that programs added last, in this order
  known <- lapply(0:length(later), function(dropped) {
    names(columns)[seq_len(length(columns) - dropped)]
  })
  # A file of weighted results has the weights' columns after all of those.
  weighted <- c(columns, weighted_group_columns)
  known <- c(known, list(names(weighted)))
  if (!any(vapply(known, identical, logical(1), header))) {
    stop("the group-level file ", path, " does not have the columns ",
         paste(names(columns), collapse = ","), call. = FALSE)
  }
  classes <- unname(c(weighted[header], if (items) c(item = "integer"),
                      if (shares) c(parameter_share = "numeric")))
  groups <- utils::read.csv(path, skip = skip, colClasses = classes, na.strings = "",
                            check.names = FALSE, stringsAsFactors = FALSE, strip.white = FALSE)
  for (column in setdiff(later, header)) groups[[column]] <- NA_real_
  groups$group <- trimws(groups$group)
  groups$other_group <- trimws(groups$other_group)
  attr(groups, "weighting") <- weighting_line(path)
  groups
}
