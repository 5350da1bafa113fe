# From R data to the results in one call: builds the job in a folder of its own, runs it and
# returns the run (see man/profile_analysis.Rd).
profile_analysis <- function(responses, items, categorizations, group = NULL, booklet = NULL,
                             dir = NULL, overwrite = FALSE, ...) {
  settings <- list(...)
  build_names <- setdiff(names(formals(build_job)),
                         c("responses", "booklet", "group", "items", "categorizations", "dir",
                           "overwrite"))
  run_names <- setdiff(names(formals(run_job)), "job")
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
  do.call(run_job, c(list(job = job), settings[intersect(given, run_names)]))
}
