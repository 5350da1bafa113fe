# Runs the program on a job, from the job's folder, and reads what it wrote.
run_job <- function(job, program = NULL, persons = TRUE, groups = TRUE, html = TRUE,
                    timeout = 0) {
  if (is.character(job)) job <- read_job(job)
  if (!inherits(job, "profile_job")) {
    stop("job must be a job from build_job() or read_job(), or a job file's path", call. = FALSE)
  }
  info <- program_info(find_program(program), timeout)
  outputs <- list(persons = output_name(persons, "persons.csv", "persons"),
                  groups = output_name(groups, "groups.csv", "groups"),
                  html = output_name(html, "report.html", "html"))
  if (!info$groups) outputs$groups <- NULL
  outputs <- outputs[!vapply(outputs, is.null, TRUE)]
  args <- job$job_file
  for (option in names(outputs)) args <- c(args, paste0("--", option), outputs[[option]])

  old <- setwd(job$dir)
  on.exit(setwd(old))
  answer <- call_program(info$path, args, timeout)
  if (answer$status != 0) {
    reasons <- grep("^ \\*\\*\\*Error| More than 10 errors", answer$stdout, value = TRUE)
    if (length(reasons) == 0) reasons <- c(answer$stdout, answer$stderr)
    if (answer$status == 124 && timeout > 0) reasons <- c(reasons, " (stopped after the timeout)")
    stop(structure(class = c("profile_analysis_error", "error", "condition"), list(
      message = paste(c(paste0("profile-analysis aborted the job ",
                               file.path(job$dir, job$job_file), ":"), reasons),
                      collapse = "\n"),
      call = NULL, console = answer$stdout)))
  }
  path_of <- function(name) if (is.null(name)) NULL else normalizePath(name)
  result <- structure(list(
    job = job, program = info$path, version = info$version,
    groups_supported = info$groups,
    report = read_program_lines(job$report_file),
    persons = if (!is.null(outputs$persons)) read_persons(outputs$persons, job),
    groups = if (!is.null(outputs$groups)) read_groups(outputs$groups),
    html = path_of(outputs$html),
    console = answer$stdout), class = "profile_analysis")
  result
}

# An output's file name in the job's folder: TRUE gives the default name, FALSE none, a string
# that name.
output_name <- function(value, default, what) {
  if (isTRUE(value)) return(default)
  if (isFALSE(value) || is.null(value)) return(NULL)
  if (is.character(value) && length(value) == 1 && !is.na(value) && value != "") return(value)
  stop(what, " must be TRUE, FALSE or a file name", call. = FALSE)
}
