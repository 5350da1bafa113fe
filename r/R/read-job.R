# Reads an existing job definition file, so that run_job() can run jobs written by hand as well.
# The program is run from the job's folder, so the file names in the job are taken relative to
# that folder.
read_job <- function(path) {
  if (!file.exists(path) || dir.exists(path)) stop("cannot find the job file ", path, call. = FALSE)
  lines <- sub("[\r]$", "", readLines(path, warn = FALSE))
  if (length(lines) < 11) {
    stop("the job file ", path, " has ", length(lines), " lines; a job file has 11", call. = FALSE)
  }
  name_of <- function(line) sub(" +$", "", line)
  first <- free_values(lines[1], 6)
  counts <- if (!is.null(first)) free_values(lines[2], first[3]) else NULL
  groups <- free_values(lines[5], 1)
  job <- structure(list(
    dir = normalizePath(dirname(path)), job_file = basename(path),
    report_file = name_of(lines[11]),
    files = c(labels = name_of(lines[6]), items = name_of(lines[7]),
              booklets = name_of(lines[8]), data = name_of(lines[9])),
    model = if (is.null(first)) NA_integer_ else as.integer(first[4])), class = "profile_job")
  labels <- if (!is.null(counts) && !is.null(groups)) {
    read_labels(file.path(job$dir, job$files[["labels"]]), groups, counts)
  }
  if (!is.null(labels)) job[names(labels)] <- labels
  job
}

# The first count integers of a line read free-format (blanks or commas between values, r*v for
# r copies of v); NULL when the line does not start with them.
free_values <- function(line, count) {
  if (is.null(count) || is.na(count) || count < 0) return(NULL)
  tokens <- strsplit(trimws(line), "[[:space:]]*,[[:space:]]*|[[:space:]]+")[[1]]
  values <- unlist(lapply(tokens, function(token) {
    parts <- strsplit(token, "*", fixed = TRUE)[[1]]
    if (length(parts) == 2) rep(parts[2], suppressWarnings(as.integer(parts[1]))) else token
  }))
  values <- suppressWarnings(as.numeric(values[seq_len(min(count, length(values)))]))
  if (length(values) < count || anyNA(values)) NULL else values
}

# The group, categorization and category labels of a label file, as the report shows them: each
# line's first 16 characters, trailing blanks removed. NULL when the file cannot be read.
read_labels <- function(path, groups, counts) {
  lines <- tryCatch(readLines(path, warn = FALSE), error = function(e) NULL,
                    warning = function(w) NULL)
  needed <- groups + length(counts) + sum(counts)
  if (is.null(lines) || length(lines) < needed) return(NULL)
  lines <- sub(" +$", "", substr(sub("\r$", "", lines), 1, 16))
  at <- groups
  category_labels <- vector("list", length(counts))
  categorizations <- character(length(counts))
  for (j in seq_along(counts)) {
    categorizations[j] <- lines[at + 1]
    category_labels[[j]] <- lines[at + 1 + seq_len(counts[j])]
    at <- at + 1 + counts[j]
  }
  list(group_labels = lines[seq_len(groups)], categorizations = categorizations,
       category_labels = category_labels)
}
