test_that("a small job's five files hold what the program reads", {
  dir <- tempfile("tiny")
  job <- build_job(tiny_responses(), booklet = c(1, 1, 2, 2),
                   group = factor(c("girls", "boys", "girls", "boys"), levels = c("girls", "boys")),
                   tiny_items(), tiny_categorizations(), dir, maxexcl = 1, minsc = 2,
                   booklet_items = list(c("a", "b", "c"), c("c", "b", "a")))
  read <- function(name) readLines(file.path(dir, name))
  expect_equal(read("job.txt"), c("2 3 1 1 0 1", "2", "1 9", "1 2", "2", "job-labels.txt",
                                  "job-items.txt", "job-booklets.txt", "job-data.txt",
                                  "3 1 5 1 7 1", "job-report.txt"))
  expect_equal(read("job-labels.txt"), c("girls", "boys", "Two parts", "First", "Second"))
  # Model code 1: item, in use, steps, weight, the steps, the category in each categorization.
  expect_equal(read("job-items.txt"), c("1 1 2 1 -0.5 0.75 1", "2 1 1 2 0.25 1",
                                    "3 1 2 1 1E-05 1.5 2"))
  expect_equal(read("job-booklets.txt"), c("3 3", "1-3", "3 2 1"))
  # Booklet 2 holds its responses in its own order; NA is written as the exclusion code.
  expect_equal(read("job-data.txt"), c("1 1 1 102", "2 1 2 011", "3 2 1 019", "4 2 2 192"))
  expect_s3_class(job, "profile_job")
  expect_equal(job$dir, normalizePath(dir))
  expect_output(print(job), "categorization 1, Two parts: First \\| Second")
})

test_that("the quiz job's data file is the bundled one, byte for byte", {
  examples <- examples_or_skip()
  job <- build_quiz_job()
  expect_identical(readBin(file.path(job$dir, "job-data.txt"), "raw", 1e6),
                   readBin(file.path(examples, "responses.dat"), "raw", 1e6))
  expect_identical(readLines(file.path(job$dir, "job-labels.txt")),
                   readLines(file.path(examples, "labels.txt")))
  expect_equal(readLines(file.path(job$dir, "job-booklets.txt"))[1:2],
               readLines(file.path(examples, "booklets.txt"))[1:2])
  bundled <- utils::read.table(file.path(examples, "items-rasch.txt"))
  written <- utils::read.table(file.path(job$dir, "job-items.txt"))
  expect_identical(written, bundled)
})

test_that("parameters are written so that they read back as the same doubles", {
  steps <- c(1 / 3, -2 / 7, 1e-300, 123456.789, pi * 1e10, -0.1)
  items <- data.frame(item = paste0("i", seq_along(steps)), weight = 1, step1 = steps)
  responses <- matrix(c(1, 0), 2, length(steps), dimnames = list(NULL, items$item))
  job <- build_job(responses, 1, 1, items, list(c = list(A = "i1", B = items$item[-1])),
                   tempfile("digits"))
  written <- utils::read.table(file.path(job$dir, "job-items.txt"))
  expect_identical(written$V5, steps)
})

test_that("fields widen for long identifiers, many booklets and groups, and large scores", {
  responses <- matrix(c(12, 0, NA, 3, 5, 1), nrow = 3, dimnames = list(NULL, c("x", "y")))
  items <- data.frame(item = c("x", "y"), weight = 1, step1 = 0, step2 = 0, step3 = 0,
                      step4 = 0, step5 = 0, step6 = 0, step7 = 0, step8 = 0, step9 = 0,
                      step10 = 0, step11 = 0, step12 = 0)
  job <- build_job(responses, booklet = c(10, 10, 1), group = letters[1:3], items,
                   list(c = list(A = "x", B = "y")), tempfile("wide"),
                   person_id = c("p-1", "p-22", "p-333"), maxexcl = 1,
                   booklet_items = c(list(c("x", "y")), rep(list("x"), 8), list(c("y", "x"))))
  expect_equal(job$exclusion_code, 99L)
  lines <- readLines(file.path(job$dir, "job-data.txt"))
  expect_equal(lines, c("  p-1 10 1  312", " p-22 10 2  5 0", "p-333  1 3 99 1"))
  expect_equal(readLines(file.path(job$dir, "job.txt"))[c(1, 3, 10)],
               c("10 2 1 1 0 1", "1 99", "7 2 10 1 12 2"))
})
