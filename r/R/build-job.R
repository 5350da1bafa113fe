# Writes a job's five files from R objects, after checking everything the program would refuse
# or silently misread (see man/build_job.Rd).
build_job <- function(responses, booklet, group, items, categorizations, dir,
                      maxexcl = 0, minsc = 1, booklet_items = NULL, exclusion_code = NULL,
                      scale = 1, person_id = NULL) {
  responses <- check_responses(responses)
  ids <- check_person_ids(person_id, responses)
  item_names <- colnames(responses)
  booklets <- check_person_codes(booklet, "booklet", ids, numbers_as_is = TRUE)
  groups <- check_person_codes(group, "group", ids, numbers_as_is = FALSE)
  group_labels <- vapply(seq_along(groups$labels), function(g) {
    check_label(groups$labels[g], paste0("group ", g))
  }, "")
  if (!(is.numeric(scale) && length(scale) == 1 && is.finite(scale) && scale > 0)) {
    input_error("scale (the discrimination scale) must be a number above 0")
  }
  item_table <- check_item_table(items, item_names, scale)
  design <- check_categorizations(categorizations, item_names)
  booklet_columns <- check_booklet_items(booklet_items, booklets, responses, ids)
  check_scores(responses, item_table, ids)
  check_booklet_scores(booklet_columns, item_table)
  if (!is_count(maxexcl, 0)) input_error("maxexcl must be a whole number from 0 to 32767")
  if (!is_count(minsc, 1)) input_error("minsc must be a whole number from 1 to 32767")
  code <- choose_exclusion_code(exclusion_code, responses, item_table, ids)

  job <- structure(list(
    dir = NULL, job_file = "job.txt", report_file = "report.txt",
    files = c(labels = "labels.txt", items = "items.txt", booklets = "booklets.txt",
              data = "data.txt"),
    model = item_table$model, items = item_names, group_labels = group_labels,
    categorizations = design$labels, category_labels = design$categories,
    booklets = lapply(booklet_columns, function(columns) item_names[columns]),
    persons = length(ids), person_id = ids, id_width = max(nchar(ids)),
    exclusion_code = code, maxexcl = as.integer(maxexcl), minsc = as.integer(minsc),
    scale = scale), class = "profile_job")

  lines <- job_file_lines(job, responses, booklets, groups, booklet_columns, item_table, design)
  if (!dir.exists(dir) && !dir.create(dir, recursive = TRUE)) {
    stop("cannot create the folder ", dir, call. = FALSE)
  }
  job$dir <- normalizePath(dir)
  for (name in names(lines)) {
    path <- file.path(job$dir, c(job = job$job_file, job$files)[[name]])
    writeLines(lines[[name]], path, sep = "\n", useBytes = TRUE)
  }
  job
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
