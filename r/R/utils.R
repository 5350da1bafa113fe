# Small helpers shared by the job writer, the runner and the readers.

# Stops with an error of class "profile_input_error", for faults of the R objects a job is
# built from; the message names the item, person, booklet or group at fault.
input_error <- function(...) {
  message <- paste0(...)
  stop(structure(class = c("profile_input_error", "error", "condition"),
                 list(message = message, call = NULL)))
}

# The shortest decimal text that reads back as the same double, so that the files hold exactly
# the values the R objects hold. Exponents are written with an upper-case E.
format_real <- function(x) {
  vapply(x, function(value) {
    for (digits in 15:17) {
      text <- sprintf("%.*G", digits, value)
      if (as.numeric(text) == value) break
    }
    text
  }, "", USE.NAMES = FALSE)
}

is_whole <- function(x) is.numeric(x) & !is.na(x) & is.finite(x) & x == round(x)

# TRUE for a single whole number within lower..upper.
is_count <- function(x, lower, upper = 32767) {
  length(x) == 1 && is_whole(x) && x >= lower && x <= upper
}

# Item numbers as the booklet file writes them: runs of consecutive numbers as ranges.
item_list_text <- function(numbers) {
  if (length(numbers) == 0) return("")
  breaks <- c(TRUE, diff(numbers) != 1)
  starts <- numbers[breaks]
  ends <- numbers[c(breaks[-1], TRUE)]
  paste(ifelse(starts == ends, starts, paste0(starts, "-", ends)), collapse = " ")
}

# Lines of a file written by the program, whose lines end with CR LF.
read_program_lines <- function(path) {
  sub("\r$", "", readLines(path, warn = FALSE))
}

quote_name <- function(x) paste0("\"", x, "\"")

# "person "p7" (row 7)", or "person 7" when the identifiers are the row numbers.
describe_person <- function(ids, row) {
  ifelse(ids[row] == as.character(row), paste("person", row),
         paste0("person ", quote_name(ids[row]), " (row ", row, ")"))
}

# " (and 3 more)" after the first of several faults.
and_more <- function(count, what = "more") {
  if (count > 1) paste0(" (and ", count - 1, " ", what, ")") else ""
}
