# Runs the program on a job, from the job's folder, and reads what it wrote.
run_job <- function(job, program = NULL, persons = TRUE, groups = TRUE, html = TRUE,
                    model2_expectations = NULL, ability_distribution = NULL,
                    threads = getOption("profileanalysis.threads"), strict = FALSE,
                    timeout = 0, use_item_covariance = TRUE, person_variables = NULL,
                    replicates = NULL, by = NULL) {
  if (is.character(job)) job <- read_job(job)
  if (!inherits(job, "profile_job")) {
    stop("job must be a job from build_job() or read_job(), or a job file's path", call. = FALSE)
  }
  settings <- c(program_options(job, model2_expectations, ability_distribution, threads, strict),
                weighting_options(person_variables, replicates, by))
  info <- program_info(find_program(program), timeout)
  stem <- job_stem(job)
  outputs <- list(persons = output_name(persons, paste0(stem, "-persons.csv"), "persons"),
                  groups = output_name(groups, paste0(stem, "-groups.csv"), "groups"),
                  html = output_name(html, paste0(stem, "-report.html"), "html"))
  if (!info$groups) outputs$groups <- NULL
  outputs <- outputs[!vapply(outputs, is.null, TRUE)]
  args <- job$job_file
  for (option in names(outputs)) args <- c(args, paste0("--", option), outputs[[option]])
  args <- c(args, settings, covariance_option(job, use_item_covariance))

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
  for (text in console_warnings(answer$stdout)) {
    warning("profile-analysis: ", text, call. = FALSE)
  }
  path_of <- function(name) if (is.null(name)) NULL else normalizePath(name)
  result <- structure(list(
    job = job, program = info$path, version = info$version,
    groups_supported = info$groups, arguments = args,
    report = read_program_lines(job$report_file),
    persons = if (!is.null(outputs$persons)) read_persons(outputs$persons, job),
    groups = if (!is.null(outputs$groups)) read_groups(outputs$groups),
    html = path_of(outputs$html),
    console = answer$stdout), class = "profile_analysis")
  result
}

# --item-covariance with the job's covariance file (TRUE: the one build_job() wrote, if any),
# a file named by the caller, or nothing (FALSE).
covariance_option <- function(job, use) {
  if (isFALSE(use)) return(character())
  if (isTRUE(use)) {
    if (is.null(job$item_covariance_file)) return(character())
    return(c("--item-covariance", job$item_covariance_file))
  }
  if (is.character(use) && length(use) == 1 && !is.na(use) && use != "") {
    return(c("--item-covariance", use))
  }
  stop("use_item_covariance must be TRUE, FALSE or a file name", call. = FALSE)
}

# The name the job's outputs start with: the job file's name without its extension.
job_stem <- function(job) {
  stem <- sub("\\.[^.]*$", "", basename(job$job_file))
  if (stem == "") basename(job$job_file) else stem
}

# The command-line options of the settings; NULL leaves a setting at the program's default.
program_options <- function(job, model2_expectations, ability_distribution, threads, strict) {
  args <- character()
  if (!is.null(threads)) {
    if (!is_count(threads, 1, 4096)) stop("threads must be a whole number from 1", call. = FALSE)
    args <- c(args, "--threads", as.character(as.integer(threads)))
  }
  model2 <- is.na(job$model) || job$model == 2
  if (!is.null(model2_expectations)) {
    methods <- c("warm-grid", "ability-zero", "mixture")
    if (!(is.character(model2_expectations) && length(model2_expectations) == 1 &&
          model2_expectations %in% methods)) {
      stop("model2_expectations must be one of ", paste(quote_name(methods), collapse = ", "),
           call. = FALSE)
    }
    args <- c(args, "--model2-expectations", model2_expectations)
  }
  if (!is.null(ability_distribution)) {
    shapes <- c("histogram", "normal")
    if (!(is.character(ability_distribution) && length(ability_distribution) == 1 &&
          ability_distribution %in% shapes)) {
      stop("ability_distribution must be ", paste(quote_name(shapes), collapse = " or "),
           call. = FALSE)
    }
    if (model2) {
      args <- c(args, "--ability-distribution", ability_distribution)
    } else {
      warning("ability_distribution has no effect under model code 1 and is not passed on",
              call. = FALSE)
    }
  }
  if (!(is.logical(strict) && length(strict) == 1 && !is.na(strict))) {
    stop("strict must be TRUE or FALSE", call. = FALSE)
  }
  if (strict) args <- c(args, "--strict")
  args
}

# The options of the weighted results: the person-variables file (a path, taken from the job's
# folder unless absolute), the variance formula of its replicate weights and its grouping
# columns.
weighting_options <- function(person_variables, replicates, by) {
  if (is.null(person_variables)) {
    if (!is.null(replicates) || !is.null(by)) {
      stop("replicates and by need person_variables, the file of the weights", call. = FALSE)
    }
    return(character())
  }
  if (!(is.character(person_variables) && length(person_variables) == 1 &&
        !is.na(person_variables) && nzchar(person_variables))) {
    stop("person_variables must be a file name", call. = FALSE)
  }
  args <- c("--person-variables", normalizePath(person_variables, mustWork = FALSE))
  if (!is.null(replicates)) {
    if (!(is.character(replicates) && length(replicates) == 1 &&
          grepl("^(jk2|brr|fay=(0?\\.[0-9]*[1-9][0-9]*))$", replicates))) {
      stop("replicates must be \"jk2\", \"brr\" or \"fay=K\" with 0 < K < 1", call. = FALSE)
    }
    args <- c(args, "--replicates", replicates)
  }
  if (!is.null(by)) {
    if (!(is.character(by) && length(by) >= 1 && !anyNA(by) && all(nzchar(by)) &&
          !anyDuplicated(by) && !any(grepl(",", by)))) {
      stop("by must name the grouping columns, each once, without commas", call. = FALSE)
    }
    args <- c(args, "--by", paste(by, collapse = ","))
  }
  args
}

# The program's console warnings: each line that starts with blanks and "***WARNING", with the
# lines indented further below it that continue it.
console_warnings <- function(lines) {
  starts <- grep("^ +\\*\\*\\*WARNING", lines)
  vapply(starts, function(at) {
    end <- at
    while (end < length(lines) && grepl("^ {5,}[^ *]", lines[end + 1])) end <- end + 1
    paste(trimws(lines[at:end]), collapse = " ")
  }, "")
}

# An output's file name in the job's folder: TRUE gives the default name, FALSE none, a string
# that name.
output_name <- function(value, default, what) {
  if (isTRUE(value)) return(default)
  if (isFALSE(value) || is.null(value)) return(NULL)
  if (is.character(value) && length(value) == 1 && !is.na(value) && value != "") return(value)
  stop(what, " must be TRUE, FALSE or a file name", call. = FALSE)
}
