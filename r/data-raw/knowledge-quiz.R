## Makes the package's data sets knowledge_quiz and knowledge_quiz_parameters from the project's
## bundled example job (examples/knowledge-quiz) and the parameter table that was written with
## it (knowledge-quiz-parameters.csv beside this script).
##
## The responses are those of the data set SPISA of the R package psychotree (version 0.16-0,
## licence GPL-2 | GPL-3), as arranged for the example: three booklets of 30 of the 45 items,
## and 1 % of the responses coded 9 (not administered). Here both the items outside a person's
## booklet and the responses coded 9 are NA.
##
## Usage, from the folder r/ of the project:  Rscript data-raw/knowledge-quiz.R

quiz <- file.path("..", "examples", "knowledge-quiz")
stopifnot(file.exists(file.path(quiz, "rasch.job")))

domains <- c("pol", "his", "eco", "cul", "nat")
item_names <- paste0(rep(domains, each = 9), rep(1:9, 5))

booklet_lines <- readLines(file.path(quiz, "booklets.txt"))[-1]
expand_ranges <- function(line) {
  line <- sub(";.*$", "", line)
  parts <- strsplit(trimws(gsub(",", " ", line)), "[[:space:]]+")[[1]]
  unlist(lapply(parts, function(p) {
    ends <- as.integer(strsplit(p, "-", fixed = TRUE)[[1]])
    seq(ends[1], ends[length(ends)])
  }))
}
booklet_items <- lapply(booklet_lines, expand_ranges)
stopifnot(lengths(booklet_items) == 30)

records <- readLines(file.path(quiz, "responses.dat"))
person <- as.integer(substr(records, 1, 4))
booklet <- as.integer(substr(records, 6, 6))
gender <- as.integer(substr(records, 8, 8))
codes <- do.call(rbind, lapply(strsplit(substr(records, 10, 39), ""), as.integer))
stopifnot(person == seq_along(records), !anyNA(codes))

responses <- matrix(NA_integer_, length(records), length(item_names),
                    dimnames = list(NULL, item_names))
for (p in seq_along(records)) {
  given <- codes[p, ]
  given[given == 9L] <- NA_integer_
  responses[p, booklet_items[[booklet[p]]]] <- given
}

knowledge_quiz <- data.frame(gender = factor(gender, levels = 1:2, labels = c("female", "male")),
                             booklet = booklet, responses)
stopifnot(sum(!is.na(responses)) == 32250 - 322)

## The parameters as written to the bundled item files, which hold them with 12 decimals.
parameters <- utils::read.csv("data-raw/knowledge-quiz-parameters.csv", stringsAsFactors = FALSE)
stopifnot(identical(parameters$label, item_names))
knowledge_quiz_parameters <- data.frame(
  item = parameters$label,
  domain = factor(parameters$domain, levels = domains),
  rasch_difficulty = parameters$rasch_difficulty,
  twopl_slope = parameters$twopl_slope,
  twopl_intercept = parameters$twopl_intercept,
  twopl_difficulty = parameters$twopl_difficulty,
  stringsAsFactors = FALSE)

rasch_file <- utils::read.table(file.path(quiz, "items-rasch.txt"))
stopifnot(rasch_file$V5 == knowledge_quiz_parameters$rasch_difficulty)
twopl_file <- readLines(file.path(quiz, "items-2pl.txt"))
twopl_values <- lapply(strsplit(trimws(twopl_file), "[[:space:]]+"), as.numeric)
for (v in twopl_values) {
  stopifnot(v[4] == knowledge_quiz_parameters$twopl_slope[v[1]])
  if (v[2] == 1) stopifnot(v[6] == knowledge_quiz_parameters$twopl_difficulty[v[1]])
}

save(knowledge_quiz, file = "data/knowledge_quiz.rda", compress = "xz", version = 2)
save(knowledge_quiz_parameters, file = "data/knowledge_quiz_parameters.rda", compress = "xz",
     version = 2)
