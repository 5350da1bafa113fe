# Every run of the tests on at most two threads.
options(profileanalysis.threads = 2)

# The program under test: PROFILE_ANALYSIS, the option or the PATH (find_program()); the tests
# that run it are skipped when it is not found.
program_or_skip <- function() {
  program <- tryCatch(find_program(), error = function(e) NULL)
  if (is.null(program)) skip("the program profile-analysis is not found (set PROFILE_ANALYSIS)")
  program
}

# The bundled example folder examples/knowledge-quiz: PROFILE_ANALYSIS_EXAMPLES, else found
# above the working folder (the package's folder in the repository).
examples_or_skip <- function() {
  dir <- Sys.getenv("PROFILE_ANALYSIS_EXAMPLES")
  if (dir == "") {
    here <- normalizePath(".")
    repeat {
      candidate <- file.path(here, "examples", "knowledge-quiz")
      if (file.exists(file.path(candidate, "rasch.job"))) {
        dir <- candidate
        break
      }
      if (dirname(here) == here) break
      here <- dirname(here)
    }
  }
  if (dir == "" || !file.exists(file.path(dir, "rasch.job"))) {
    skip("the bundled example examples/knowledge-quiz is not found (set PROFILE_ANALYSIS_EXAMPLES)")
  }
  dir
}

# A stand-in for the program, a shell script: it answers --version and --help as told, and on
# a run copies the fixture files to the output names it is given, writes a two-line report and
# keeps its arguments in args.txt. fail = TRUE makes every run abort with an error line;
# console gives lines that a successful run writes on standard output.
fake_program <- function(version = "profile-analysis 9.9.9", groups = TRUE, fail = FALSE,
                         console = character()) {
  skip_on_os("windows")
  fixtures <- normalizePath(test_path("fixtures"))
  usage <- paste0(" Usage: profile-analysis [job-definition-file [--persons FILE]",
                  if (groups) " [--groups FILE]", " [--html FILE]]")
  path <- tempfile("fake-program")
  writeLines(c(
    "#!/bin/sh",
    "case \"$1\" in",
    if (is.null(version)) {
      paste0("  --version) echo ' ***Error: the job definition file name must come before the ",
             "option --version'; echo '", usage, "'; echo ' Program aborted.' >&2; exit 1;;")
    } else {
      paste0("  --version) echo '", version, "'; exit 0;;")
    },
    paste0("  --help|-h) echo '", usage, "'; exit 0;;"),
    "esac",
    "echo \"$@\" > args.txt",
    "report=$(sed -n 11p \"$1\" | tr -d '\\r')",
    if (fail) "echo ' Reading the job'; echo ' ***Error: cannot find file data.txt'; echo ' Program aborted.' >&2; exit 1",
    "while [ $# -gt 0 ]; do",
    "  case \"$1\" in",
    paste0("    --persons) cp '", fixtures, "/persons.csv' \"$2\"; shift;;"),
    paste0("    --groups) cp '", fixtures, "/groups.csv' \"$2\"; shift;;"),
    "    --html) echo '<html></html>' > \"$2\"; shift;;",
    "  esac",
    "  shift",
    "done",
    "printf 'first line\\r\\nsecond line\\r\\n' > \"$report\"",
    sprintf("echo '%s'", console),
    "echo ' Program successful.' >&2"), path)
  Sys.chmod(path, "0755")
  path
}
