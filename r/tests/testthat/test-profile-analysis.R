# One call from data to results, and nothing left out or replaced without a word.

tiny_analysis <- function(..., program = fake_program()) {
  profile_analysis(tiny_responses(), tiny_items(), tiny_categorizations(),
                   group = c("g", "h", "g", "h"), booklet = c(1, 1, 2, 2),
                   booklet_items = list(c("a", "b", "c"), c("c", "b", "a")), maxexcl = 1,
                   program = program, ...)
}

test_that("a person with NA under maxexcl = 0 is counted in a warning", {
  expect_warning(
    profile_analysis(tiny_responses(), tiny_items(), tiny_categorizations(),
                     booklet = c(1, 1, 2, 2), program = fake_program()),
    "^2 of 4 persons have more NA responses among their booklet's items than maxexcl = 0")
  # One booklet for a booklet design: every person lacks the other booklet's items.
  quiz <- knowledge_quiz[knowledge_quiz_parameters$item]
  expect_warning(build_job(quiz, 1, knowledge_quiz$gender, quiz_items(), quiz_categorizations(),
                           tempfile("one-booklet"), maxexcl = 2),
                 "^1075 of 1075 persons have more NA")
})

test_that("persons without any response are left out with a warning", {
  responses <- tiny_responses()
  responses[3, ] <- NA
  job <- with_warning(
    build_job(responses, c(1, 1, 2, 2), c("g", "h", "g", "h"), tiny_items(),
              tiny_categorizations(), tempfile("empty-person"), maxexcl = 1,
              person_id = c("p1", "p2", "p3", "p4")),
    paste0("^1 of 4 persons have no response at all and are left out of the job ",
           "\\(person \"p3\" \\(row 3\\)\\)"))
  expect_equal(job$person_id, c("p1", "p2", "p4"))
  expect_equal(substr(readLines(file.path(job$dir, "job-data.txt")), 1, 2), c("p1", "p2", "p4"))
})

test_that("booklets come from the answered items, or from any distinct codes", {
  responses <- tiny_responses()
  job <- build_job(responses, booklet = NULL, group = NULL, tiny_items(), tiny_categorizations(),
                   tempfile("derived"))
  # Persons 1 and 2 answered a, b and c; person 3 b and c; person 4 a and c.
  expect_equal(job$booklets, list(c("a", "b", "c"), c("b", "c"), c("a", "c")))
  expect_equal(readLines(file.path(job$dir, "job-data.txt")),
               c("1 1 1 102", "2 1 1 011", "3 2 1 10", "4 3 1 21"))
  expect_equal(job$group_labels, "all")
  for (codes in list(c(30, 30, 10, 10), c("x", "x", "a", "a"))) {
    job <- build_job(responses, booklet = codes, group = 1, tiny_items(), tiny_categorizations(),
                     tempfile("codes"), maxexcl = 1)
    expect_equal(job$booklet_labels, as.character(sort(unique(codes))))
    expect_equal(substr(readLines(file.path(job$dir, "job-data.txt")), 3, 3), c("2", "2", "1", "1"))
  }
})

test_that("person identifiers are written in full and given back as they were", {
  job <- build_job(tiny_responses(), c(1, 1, 2, 2), 1, tiny_items(), tiny_categorizations(),
                   tempfile("ids"), maxexcl = 1, person_id = c(100000, 2e6, 3, 123456789))
  expect_equal(job$person_id, c("100000", "2000000", "3", "123456789"))
  expect_equal(trimws(substr(readLines(file.path(job$dir, "job-data.txt")), 1, 9)),
               job$person_id)
  persons <- read_persons(test_path("fixtures", "persons.csv"), job = list(
    id_width = 1, person_id = c("1", "2", "3", "4"), person_values = c(10, 20, 30, 40)))
  expect_identical(persons$person, c(10, 20, 30, 40))
})

test_that("a fitted model is taken as the item table", {
  skip_if_not_installed("psychotools")
  fit <- psychotools::raschmodel(as.matrix(knowledge_quiz[knowledge_quiz_parameters$item]))
  job <- suppressWarnings(build_job(knowledge_quiz[knowledge_quiz_parameters$item],
                                    knowledge_quiz$booklet, knowledge_quiz$gender, fit,
                                    quiz_categorizations(), tempfile("fit"), maxexcl = 2))
  written <- utils::read.table(file.path(job$dir, "job-items.txt"))
  expect_equal(written$V5, as.vector(psychotools::itempar(fit, vcov = FALSE)),
               tolerance = 1e-14)
  expect_error(build_job(tiny_responses(), 1, 1, lm(1 ~ 1), tiny_categorizations(),
                         tempfile("lm")), "items must be an item table")
})

test_that("files of the same names are not replaced unless asked", {
  dir <- tempfile("shared")
  first <- build_job(tiny_responses(), c(1, 1, 2, 2), 1, tiny_items(), tiny_categorizations(),
                     dir, maxexcl = 1)
  before <- readLines(file.path(dir, "job-data.txt"))
  changed <- tiny_responses()
  changed[1, "a"] <- 0
  expect_error(build_job(changed, c(1, 1, 2, 2), 1, tiny_items(), tiny_categorizations(), dir,
                         maxexcl = 1),
               "already holds job.txt \\(and 4 more of the job's files\\).*overwrite = TRUE")
  expect_equal(readLines(file.path(dir, "job-data.txt")), before)
  build_job(changed, c(1, 1, 2, 2), 1, tiny_items(), tiny_categorizations(), dir, maxexcl = 1,
            overwrite = TRUE)
  expect_false(identical(readLines(file.path(dir, "job-data.txt")), before))
  # profile_analysis() wants a new or empty folder.
  writeLines("mine", file.path(dir, "items.txt"))
  expect_error(tiny_analysis(dir = dir), "is not empty")
  expect_equal(readLines(file.path(dir, "items.txt")), "mine")
  expect_error(build_job(tiny_responses(), 1, 1, tiny_items(), tiny_categorizations(), dir,
                         name = "../up"), "name must be 1 to 100 letters")
})

test_that("two jobs in one folder keep their own outputs", {
  dir <- tempfile("two-jobs")
  jobs <- lapply(c("first", "second"), function(name) {
    build_job(tiny_responses(), c(1, 1, 2, 2), 1, tiny_items(), tiny_categorizations(), dir,
              maxexcl = 1, name = name)
  })
  program <- fake_program()
  results <- lapply(jobs, run_job, program = program)
  expect_setequal(list.files(dir), c(
    paste0("first", c(".txt", "-labels.txt", "-items.txt", "-booklets.txt", "-data.txt",
                      "-report.txt", "-persons.csv", "-groups.csv", "-report.html")),
    paste0("second", c(".txt", "-labels.txt", "-items.txt", "-booklets.txt", "-data.txt",
                       "-report.txt", "-persons.csv", "-groups.csv", "-report.html")),
    "args.txt"))
  expect_equal(basename(results[[1]]$html), "first-report.html")
  expect_equal(readLines(file.path(dir, "args.txt")),
               paste("second.txt --persons second-persons.csv --groups second-groups.csv",
                     "--html second-report.html --threads 2"))
})

test_that("the program's settings reach its command line", {
  old <- options(profileanalysis.threads = NULL)
  on.exit(options(old))
  cases <- list(
    list(args = list(), line = character()),
    list(args = list(threads = 2), line = "--threads 2"),
    list(args = list(model2_expectations = "warm-grid"), line = "--model2-expectations warm-grid"),
    list(args = list(model2_expectations = "mixture", ability_distribution = "normal"),
         line = "--model2-expectations mixture --ability-distribution normal"),
    list(args = list(strict = TRUE, threads = 1), line = "--threads 1 --strict"))
  rasch <- data.frame(item = c("a", "b", "c"), discrimination = 1, guessing = 0,
                      step1 = c(0, 1, 2))
  for (case in cases) {
    result <- do.call(profile_analysis, c(list(pmin(tiny_responses(), 1), rasch,
                                               tiny_categorizations(), booklet = 1, maxexcl = 1,
                                               program = fake_program(), html = FALSE),
                                          case$args))
    expect_equal(readLines(file.path(result$job$dir, "args.txt")),
                 paste(c("job.txt --persons job-persons.csv --groups job-groups.csv",
                         case$line), collapse = " "), info = case$line)
  }
  # Under model code 1 the ability distribution has no meaning: said, and not passed on.
  expect_warning(result <- tiny_analysis(ability_distribution = "histogram"),
                 "ability_distribution has no effect under model code 1")
  expect_false(any(grepl("ability", result$arguments)))
  expect_error(tiny_analysis(model2_expectations = "zero"), "model2_expectations must be one of")
  expect_error(tiny_analysis(ability_distribution = "flat"), "must be \"histogram\" or \"normal\"")
  expect_error(tiny_analysis(threads = 0), "threads must be a whole number")
  expect_error(tiny_analysis(strict = NA), "strict must be TRUE or FALSE")
  expect_error(tiny_analysis(thread = 2), "unknown argument thread")
})

test_that("the program's console warnings become R warnings", {
  program <- fake_program(console = c(
    " Reading the job",
    "  ***WARNING: no codes for exclusion of item responses were provided.",
    "               No records can be excluded.",
    "   ***WARNING: item 3 has a weight of 0"))
  said <- character()
  withCallingHandlers(tiny_analysis(program = program), warning = function(w) {
    said <<- c(said, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  expect_equal(said, c(paste("profile-analysis: ***WARNING: no codes for exclusion of item",
                             "responses were provided. No records can be excluded."),
                       "profile-analysis: ***WARNING: item 3 has a weight of 0"))
})

test_that("one call runs the quiz as build_job() and run_job() do", {
  program <- program_or_skip()
  quiz <- knowledge_quiz[knowledge_quiz_parameters$item]
  result <- suppressWarnings(profile_analysis(quiz, quiz_items(), quiz_categorizations(),
                                              group = knowledge_quiz$gender,
                                              booklet = knowledge_quiz$booklet, maxexcl = 2,
                                              program = program, threads = 2))
  stepwise <- run_job(build_quiz_job(), program = program, threads = 2)
  expect_equal(result$persons, stepwise$persons)
  expect_equal(result$groups, stepwise$groups)
  expect_match(result$job$dir, normalizePath(tempdir()), fixed = TRUE)
  # Booklets from the answered items: the responses set aside no longer count as missing.
  derived <- profile_analysis(quiz, quiz_items(), quiz_categorizations(),
                              group = knowledge_quiz$gender, program = program, threads = 2)
  expect_equal(sum(derived$persons$disposition == "too many missings"), 0)
  expect_equal(nrow(derived$persons), 3 * 1075)
})

test_that("the program's expectation settings reach the program", {
  program <- program_or_skip()
  p <- knowledge_quiz_parameters
  use <- p$twopl_slope > 0
  items <- data.frame(item = p$item[use], discrimination = p$twopl_slope[use], guessing = 0,
                      step1 = p$twopl_difficulty[use])
  quiz <- knowledge_quiz[p$item[use]]
  run <- function(...) {
    suppressWarnings(profile_analysis(quiz, items, quiz_categorizations_without(p$item[!use]),
                                      group = knowledge_quiz$gender,
                                      booklet = knowledge_quiz$booklet, maxexcl = 2,
                                      program = program, threads = 2, html = FALSE, ...))
  }
  default <- run()
  grid <- run(model2_expectations = "warm-grid")
  zero <- run(model2_expectations = "ability-zero")
  expect_true(all(c("--model2-expectations", "warm-grid") %in% grid$arguments))
  expect_false(isTRUE(all.equal(zero$persons$expected_1, grid$persons$expected_1)))
  expect_equal(nrow(warm_estimates(grid)), 1075)
  help <- paste(profileanalysis:::call_program(program, "--help")$stdout, collapse = "\n")
  if (!grepl("--ability-distribution", help, fixed = TRUE)) {
    skip("the program has no --ability-distribution")
  }
  normal <- run(model2_expectations = "mixture", ability_distribution = "normal")
  histogram <- run(model2_expectations = "mixture", ability_distribution = "histogram")
  expect_false(isTRUE(all.equal(normal$persons$expected_1, histogram$persons$expected_1)))
  if (!grepl("--strict", help, fixed = TRUE)) skip("the program has no --strict")
  expect_equal(run(strict = TRUE)$persons, default$persons)
})
