# Finding the program and learning what it can do.

# The program's path: the argument, else the option profileanalysis.program, else the
# environment variable PROFILE_ANALYSIS, else the program built with the package, else
# profile-analysis on the PATH. The path must name an executable file.
find_program <- function(program = NULL) {
  source <- "the argument program"
  if (is.null(program) || identical(program, "")) {
    program <- getOption("profileanalysis.program")
    source <- "the option profileanalysis.program"
  }
  if (is.null(program) || identical(program, "")) {
    program <- Sys.getenv("PROFILE_ANALYSIS")
    source <- "the environment variable PROFILE_ANALYSIS"
  }
  if (identical(program, "")) {
    program <- bundled_program()
    source <- "the package's own build"
  }
  if (identical(program, "")) {
    program <- unname(Sys.which("profile-analysis"))
    source <- "the PATH"
  }
  if (identical(program, "")) {
    stop("cannot find the program profile-analysis: give its path as the argument program, ",
         "in options(profileanalysis.program = ...) or in the environment variable ",
         "PROFILE_ANALYSIS, or put it on the PATH", call. = FALSE)
  }
  if (!is.character(program) || length(program) != 1) {
    stop(source, " must be one path", call. = FALSE)
  }
  if (!file.exists(program) || dir.exists(program)) {
    stop("the program ", program, " (from ", source, ") does not exist", call. = FALSE)
  }
  if (file.access(program, 1) != 0) {
    stop("the program ", program, " (from ", source, ") is not executable", call. = FALSE)
  }
  normalizePath(program)
}

# The program that R CMD INSTALL built into the package (see the package's configure), or "".
bundled_program <- function() {
  system.file("bin", "profile-analysis", package = "profileanalysis")
}

# Runs the program with arguments; its exit status and its two output streams, line by line.
call_program <- function(program, args, timeout = 0) {
  out <- tempfile()
  err <- tempfile()
  on.exit(unlink(c(out, err)))
  status <- suppressWarnings(system2(program, shQuote(args), stdout = out, stderr = err,
                                     stdin = "", timeout = timeout))
  list(status = status, stdout = if (file.exists(out)) read_program_lines(out) else character(),
       stderr = if (file.exists(err)) read_program_lines(err) else character())
}

# The program's version and whether it writes the group-level file. A program that does not
# know --version answers it with its usage line, which still shows that it is profile-analysis;
# its version is then unknown (NA). Anything else is not the program.
program_info <- function(program, timeout = 0) {
  answer <- call_program(program, "--version", timeout)
  said <- c(answer$stdout, answer$stderr)
  version_line <- grep("^profile-analysis [^ ]+$", answer$stdout, value = TRUE)
  if (answer$status == 0 && length(version_line) > 0) {
    version <- sub("^profile-analysis ", "", version_line[1])
  } else if (any(grepl("Usage: profile-analysis", said, fixed = TRUE))) {
    version <- NA_character_
  } else {
    stop(program, " does not answer --version as profile-analysis does; it printed:\n",
         paste(utils::head(said, 5), collapse = "\n"), call. = FALSE)
  }
  help <- call_program(program, "--help", timeout)
  list(path = program, version = version,
       groups = any(grepl("--groups", c(help$stdout, help$stderr), fixed = TRUE)))
}
