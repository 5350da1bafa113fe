# Writes a job's five files from R objects, after checking everything the program would refuse
# or silently misread (see man/build_job.Rd).
build_job <- function(responses, booklet = NULL, group = NULL, items, categorizations, dir,
                      maxexcl = 0, minsc = 1, booklet_items = NULL, exclusion_code = NULL,
                      scale = 1, person_id = NULL, name = "job", overwrite = FALSE,
                      item_covariance = TRUE) {
  responses <- check_responses(responses)
  ids <- check_person_ids(person_id, responses)
  files <- job_file_names(name)
  fit <- items
  items <- as_item_table(items)
  kept <- keep_persons_with_responses(responses, ids)
  responses <- responses[kept, , drop = FALSE]
  item_names <- colnames(responses)
  if (is.null(booklet)) {
    if (!is.null(booklet_items)) input_error("booklet_items needs the booklet of every person")
    derived <- booklets_from_responses(responses)
    booklet <- derived$booklet
    booklet_items <- derived$items
  } else {
    booklet <- subset_per_person(booklet, kept, "booklet", length(ids$text))
  }
  if (is.null(group)) group <- "all"
  group <- subset_per_person(group, kept, "group", length(ids$text))
  person_text <- ids$text[kept]
  booklets <- check_person_codes(booklet, "booklet", person_text,
                                 numbers_as_is = !is.null(booklet_items))
  groups <- check_person_codes(group, "group", person_text, numbers_as_is = FALSE)
  group_labels <- vapply(seq_along(groups$labels), function(g) {
    check_label(groups$labels[g], paste0("group ", g))
  }, "")
  if (!(is.numeric(scale) && length(scale) == 1 && is.finite(scale) && scale > 0)) {
    input_error("scale (the discrimination scale) must be a number above 0")
  }
  item_table <- check_item_table(items, item_names, scale)
  design <- check_categorizations(categorizations, item_names)
  booklet_columns <- check_booklet_items(booklet_items, booklets, responses, person_text)
  check_scores(responses, item_table, person_text)
  check_booklet_scores(booklet_columns, item_table)
  if (!is_count(maxexcl, 0)) input_error("maxexcl must be a whole number from 0 to 32767")
  if (!is_count(minsc, 1)) input_error("minsc must be a whole number from 1 to 32767")
  code <- choose_exclusion_code(exclusion_code, responses, item_table, person_text)
  warn_too_many_missings(responses, booklets$number, booklet_columns, maxexcl)

  job <- structure(list(
    dir = NULL, job_file = files$job, report_file = files$report, files = files$inputs,
    model = item_table$model, items = item_names, group_labels = group_labels,
    categorizations = design$labels, category_labels = design$categories,
    booklets = lapply(booklet_columns, function(columns) item_names[columns]),
    booklet_labels = booklets$labels,
    persons = length(person_text), person_id = person_text, id_width = max(nchar(person_text)),
    person_values = ids$values[kept],
    exclusion_code = code, maxexcl = as.integer(maxexcl), minsc = as.integer(minsc),
    scale = scale), class = "profile_job")

  lines <- job_file_lines(job, responses, booklets, groups, booklet_columns, item_table, design)
  covariance <- job_item_covariance(item_covariance, fit, item_table)
  if (!is.null(covariance)) job$item_covariance_file <- paste0(name, "-item-covariance.csv")
  if (!dir.exists(dir) && !dir.create(dir, recursive = TRUE)) {
    stop("cannot create the folder ", dir, call. = FALSE)
  }
  job$dir <- normalizePath(dir)
  paths <- file.path(job$dir, c(job = job$job_file, job$files, report = job$report_file,
                                job$item_covariance_file))
  taken <- paths[file.exists(paths)]
  if (length(taken) > 0 && !isTRUE(overwrite)) {
    stop("the folder ", job$dir, " already holds ", basename(taken[1]),
         and_more(length(taken), "more of the job's files"), ": give another dir or name, or ",
         "overwrite = TRUE to replace them", call. = FALSE)
  }
  for (name in names(lines)) {
    path <- file.path(job$dir, c(job = job$job_file, job$files)[[name]])
    writeLines(lines[[name]], path, sep = "\n", useBytes = TRUE)
  }
  if (!is.null(covariance)) {
    writeLines(covariance, file.path(job$dir, job$item_covariance_file), sep = "\n",
               useBytes = TRUE)
  }
  job
}

# The lines of the job's covariance file of the item parameters, or NULL for none: TRUE takes
# it from a fit of model code 1 given as the items, FALSE none, a matrix named item:step by the
# items' names that matrix.
job_item_covariance <- function(item_covariance, fit, item_table) {
  if (isFALSE(item_covariance) || is.null(item_covariance)) return(NULL)
  if (isTRUE(item_covariance)) {
    if (is.data.frame(fit) || item_table$model != 1) return(NULL)
    item_covariance <- item_covariance(fit)
    if (is.null(item_covariance)) return(NULL)
  } else if (item_table$model != 1) {
    input_error("item_covariance needs items of model code 1: the program takes the item ",
                "parameters of model code 2 as known")
  }
  covariance_file_lines(item_covariance, item_table$names, item_table$max_score)
}

# The names of a job's files: the job definition file <name>.txt, the input files and the
# report <name>-labels.txt, ..., <name>-report.txt, so that several jobs can share a folder.
job_file_names <- function(name) {
  if (!(is.character(name) && length(name) == 1 && !is.na(name) &&
        grepl("^[A-Za-z0-9_][A-Za-z0-9._-]{0,99}$", name))) {
    input_error("name must be 1 to 100 letters, digits, '.', '_' or '-', not starting with ",
                "'.' or '-'")
  }
  list(job = paste0(name, ".txt"), report = paste0(name, "-report.txt"),
       inputs = c(labels = paste0(name, "-labels.txt"), items = paste0(name, "-items.txt"),
                  booklets = paste0(name, "-booklets.txt"), data = paste0(name, "-data.txt")))
}

# A per-person argument (booklet, group) cut to the persons kept; a single value stands for all.
subset_per_person <- function(x, kept, what, n) {
  if (length(x) == 1) return(rep(x, length(kept)))
  if (length(x) != n) input_error(what, " has ", length(x), " entries for ", n, " persons")
  x[kept]
}

# Persons without a single response have no item to be analysed on: they are left out, with a
# warning, rather than written as records that the program could only set aside.
keep_persons_with_responses <- function(responses, ids) {
  answered <- rowSums(!is.na(responses)) > 0
  if (!all(answered)) {
    warning(sum(!answered), " of ", length(answered), " persons have no response at all and ",
            "are left out of the job (", describe_person(ids$text, which(!answered)[1]),
            if (sum(!answered) > 1) " and others", ")", call. = FALSE)
  }
  answered
}

# Booklets from the items each person answered: one booklet per pattern of answered items, in
# the order of the patterns' first persons, holding those items in column order.
booklets_from_responses <- function(responses) {
  answered <- !is.na(responses)
  keys <- apply(answered, 1, function(row) paste(which(row), collapse = ","))
  patterns <- unique(keys)
  list(booklet = match(keys, patterns),
       items = lapply(patterns, function(key) {
         colnames(responses)[as.integer(strsplit(key, ",", fixed = TRUE)[[1]])]
       }))
}

# The program leaves out of the analyses every record with more not-administered responses (NA)
# among its booklet's items than MAXEXCL: say how many, before the user reads a report without
# them.
warn_too_many_missings <- function(responses, booklet, booklet_columns, maxexcl) {
  missing <- integer(nrow(responses))
  for (b in seq_along(booklet_columns)) {
    rows <- which(booklet == b)
    missing[rows] <- rowSums(is.na(responses[rows, booklet_columns[[b]], drop = FALSE]))
  }
  over <- sum(missing > maxexcl)
  if (over > 0) {
    warning(over, " of ", length(missing), " persons have more NA responses among their ",
            "booklet's items than maxexcl = ", maxexcl, " allows: the program leaves them out ",
            "of the analyses (too many missings). Raise maxexcl, or give booklet = NULL so that ",
            "each person's booklet holds the items the person answered", call. = FALSE)
  }
}

# The text of the five files of a job: the job definition file, the label file, the item and
# category file, the booklet definition file and the data file.
job_file_lines <- function(job, responses, booklets, groups, booklet_columns, items, design) {
  data <- data_file_lines(job, responses, booklets$number, groups$number, booklet_columns)
  booklet_lines <- vapply(seq_along(booklet_columns), function(b) {
    text <- item_list_text(booklet_columns[[b]])
    if (nchar(text) > 255) {
      input_error("the item list of booklet ", b, " takes ", nchar(text), " characters, more ",
                  "than the 255 of a booklet line: order the response columns so that each ",
                  "booklet's items stand together")
    }
    text
  }, "")
  list(
    job = c(sprintf("%d %d %d %d 0 %s", booklets$count, length(job$items),
                    length(job$categorizations), job$model, format_real(job$scale)),
            paste(lengths(job$category_labels), collapse = " "),
            paste("1", job$exclusion_code),
            paste(job$maxexcl, job$minsc),
            as.character(groups$count),
            unname(job$files), data$layout, job$report_file),
    labels = c(job$group_labels, unlist(lapply(seq_along(job$categorizations), function(j) {
      c(job$categorizations[j], job$category_labels[[j]])
    }))),
    items = item_file_lines(items, design$indicators),
    booklets = c(paste(lengths(booklet_columns), collapse = " "), booklet_lines),
    data = data$lines)
}

item_file_lines <- function(items, indicators) {
  categories <- apply(indicators, 1, paste, collapse = " ")
  numbers <- seq_along(items$names)
  steps <- vapply(items$steps, function(s) paste(format_real(s), collapse = " "), "")
  steps <- ifelse(items$in_use, paste0(steps, " "), "")
  count <- pmax(items$step_count, 1L)
  parameters <- if (items$model == 1) {
    as.character(items$weight)
  } else {
    paste(format_real(items$discrimination), format_real(items$guessing))
  }
  paste0(numbers, " ", as.integer(items$in_use), " ", count, " ", parameters, " ", steps,
         categories)
}

# One record per person: the identifier right-aligned in the first columns, then the booklet,
# the group and the responses to the booklet's items in booklet order (record layout code 0),
# NA written as the exclusion code; the layout is given as six numbers.
data_file_lines <- function(job, responses, booklet, group, booklet_columns) {
  id_width <- job$id_width
  booklet_width <- nchar(max(booklet))
  group_width <- nchar(max(group))
  response_width <- max(nchar(job$exclusion_code), nchar(max(responses, na.rm = TRUE, 0L)))
  booklet_column <- id_width + 2
  group_column <- booklet_column + booklet_width + 1
  first_response <- group_column + group_width + 1
  length <- first_response + max(lengths(booklet_columns)) * response_width - 1
  if (length > 2047) {
    input_error("a data record would take ", length, " columns, more than the 2047 the ",
                "program reads")
  }
  lines <- character(nrow(responses))
  for (b in seq_along(booklet_columns)) {
    rows <- which(booklet == b)
    if (length(rows) == 0) next
    values <- responses[rows, booklet_columns[[b]], drop = FALSE]
    values[is.na(values)] <- job$exclusion_code
    fields <- formatC(values, width = response_width)
    dim(fields) <- dim(values)
    lines[rows] <- do.call(paste0, as.data.frame(fields, stringsAsFactors = FALSE))
  }
  lines <- paste(formatC(job$person_id, width = id_width),
                 formatC(booklet, width = booklet_width),
                 formatC(group, width = group_width), lines)
  list(lines = lines,
       layout = paste(booklet_column, booklet_width, group_column, group_width, first_response,
                      response_width))
}
