# From R data to the results in one call: builds the job in a folder of its own, runs it and
# returns the run (see man/profile_analysis.Rd).
profile_analysis <- function(responses, items, categorizations, group = NULL, booklet = NULL,
                             dir = NULL, overwrite = FALSE, weights = NULL, replicates = NULL,
                             replicate_type = "jk2", by = NULL, ...) {
  settings <- list(...)
  build_names <- setdiff(names(formals(build_job)),
                         c("responses", "booklet", "group", "items", "categorizations", "dir",
                           "overwrite"))
  run_names <- setdiff(names(formals(run_job)), c("job", "person_variables", "replicates", "by"))
  given <- names(settings)
  if (length(settings) > 0 && (is.null(given) || any(given == ""))) {
    stop("the arguments after dir must be named", call. = FALSE)
  }
  unknown <- setdiff(given, c(build_names, run_names))
  if (length(unknown) > 0) {
    stop("unknown argument ", unknown[1], "; profile_analysis() passes on the arguments of ",
         "build_job() and run_job()", call. = FALSE)
  }
  if (is.null(dir)) {
    dir <- tempfile("profile-analysis-")
  } else if (dir.exists(dir) && length(list.files(dir, all.files = TRUE, no.. = TRUE)) > 0 &&
             !isTRUE(overwrite)) {
    stop("the folder ", dir, " is not empty: give a new or empty folder, or overwrite = TRUE ",
         "to replace the job's files in it", call. = FALSE)
  }
  job <- do.call(build_job, c(list(responses = responses, booklet = booklet, group = group,
                                   items = items, categorizations = categorizations, dir = dir,
                                   overwrite = overwrite),
                              settings[intersect(given, build_names)]))
  weighting <- write_person_variables(job, responses, settings$person_id, weights, replicates,
                                      replicate_type, by)
  do.call(run_job, c(list(job = job), weighting, settings[intersect(given, run_names)]))
}

# Writes the person-variables file of the weights, replicate weights and grouping columns given
# per row of `responses`, keyed by the line of each person's record in the job's data file (a
# person without a record has no row). Returns run_job()'s arguments for it (none without any).
write_person_variables <- function(job, responses, person_id, weights, replicates,
                                   replicate_type, by) {
  if (is.null(weights) && is.null(replicates) && is.null(by)) return(list())
  n <- nrow(responses)
  columns <- list()
  if (!is.null(weights)) {
    if (!(is.numeric(weights) && length(weights) == n && all(is.finite(weights)) &&
          all(weights > 0))) {
      input_error("weights must be ", n, " positive numbers, one per row of responses")
    }
    columns$weight <- weights
  }
  if (!is.null(replicates)) {
    replicates <- as.matrix(replicates)
    if (is.null(weights)) input_error("replicates need weights, the full-sample weights")
    if (!(is.numeric(replicates) && nrow(replicates) == n && ncol(replicates) >= 1 &&
          all(is.finite(replicates)) && all(replicates >= 0))) {
      input_error("replicates must be a matrix of non-negative numbers with one row per row ",
                  "of responses")
    }
    for (r in seq_len(ncol(replicates))) columns[[paste0("rep_", r)]] <- replicates[, r]
  }
  if (!is.null(by)) {
    by <- as.data.frame(by, stringsAsFactors = FALSE)
    if (nrow(by) != n || ncol(by) == 0 || is.null(names(by)) || any(names(by) == "") ||
        anyDuplicated(names(by)) ||
        any(names(by) %in% c("line", "id", "weight") | grepl("^rep_[0-9]+$", names(by)))) {
      input_error("by must be a data frame of named grouping columns with one row per row of ",
                  "responses (not named line, id, weight or rep_r)")
    }
    for (name in names(by)) {
      values <- as.character(by[[name]])
      if (anyNA(values) || any(trimws(values) == "")) {
        input_error("the grouping column ", name, " has an empty value")
      }
      columns[[name]] <- values
    }
  }
  ids <- check_person_ids(person_id, responses)$text
  line <- match(ids, job$person_id)
  table <- data.frame(line = line, columns, check.names = FALSE, stringsAsFactors = FALSE)
  table <- table[!is.na(line), , drop = FALSE]
  path <- file.path(job$dir, paste0(job_stem(job), "-person-variables.csv"))
  utils::write.csv(table, path, row.names = FALSE, fileEncoding = "UTF-8")
  list(person_variables = path,
       replicates = if (!is.null(replicates)) replicate_type,
       by = if (!is.null(by)) names(by))
}
