# Runs of the real program.

# The report without the lines that name the job's files and the two clock lines (and the
# line that shows the record layout, when the jobs give it in different forms).
report_tables <- function(report, layout = FALSE) {
  dropped <- grepl(paste0("^(Job definition|Label|Item and categroy|Booklet definition|Data) ",
                          "file = |^Total computation time = |^File creation date: ",
                          if (layout) "|^The format has been specified by "), report)
  expect_equal(sum(dropped), 7 + layout)
  report[!dropped]
}

copy_of_examples <- function() {
  examples <- examples_or_skip()
  copy <- tempfile("bundled")
  dir.create(copy)
  file.copy(list.files(examples, full.names = TRUE), copy)
  copy
}

test_that("the quiz job built from the R data reports what the bundled job reports", {
  program <- program_or_skip()
  bundled <- run_job(file.path(copy_of_examples(), "rasch.job"), program = program)
  rebuilt <- run_job(build_quiz_job(), program = program)
  expect_identical(report_tables(rebuilt$report), report_tables(bundled$report))
  expect_match(bundled$report[1], "^Job definition file = rasch.job$")
  expect_match(rebuilt$report[1], "^Job definition file = job.txt$")
  # The bundled job's labels come from its label file.
  expect_equal(bundled$job$group_labels, c("female", "male"))
  expect_equal(bundled$job$category_labels[[3]], c("Politics", "History", "Econ+Cult", "Nat.Sci"))
  # The items' deviations inside the categories add up to the categories' mean deviations; the
  # rebuilt job names its items.
  items <- as.data.frame(rebuilt, type = "items")
  means <- as.data.frame(rebuilt, type = "groups")
  sums <- aggregate(mean ~ categorization + group + category, data = items, FUN = sum)
  joined <- merge(sums, means, by = c("categorization", "group", "category"))
  expect_equal(nrow(joined), nrow(means))
  expect_equal(joined$mean.x, joined$mean.y, tolerance = 1e-9)
  expect_false(anyNA(items$item_name))
  expect_true(all(items$p_holm >= items$p_value))
})

test_that("the model-2 quiz job built from the R data gives the bundled job's results", {
  program <- program_or_skip()
  bundled <- run_job(file.path(copy_of_examples(), "2pl.job"), program = program)
  p <- knowledge_quiz_parameters
  # Item 23 has a negative slope: the bundled job keeps it, not in use.
  items <- data.frame(item = p$item, in_use = p$twopl_slope > 0, discrimination = p$twopl_slope,
                      guessing = 0, step1 = ifelse(p$twopl_slope > 0, p$twopl_difficulty, NA))
  job <- with_warning(build_job(knowledge_quiz[p$item], knowledge_quiz$booklet,
                                knowledge_quiz$gender, items, quiz_categorizations(),
                                tempfile("quiz-2pl"), maxexcl = 2, minsc = 1),
                      "^5 of 1075 persons")
  expect_equal(readLines(file.path(job$dir, "job-items.txt"))[23], "23 0 1 -0.217100266897 0 1 1 3")
  rebuilt <- run_job(job, program = program)
  expect_identical(report_tables(rebuilt$report, layout = TRUE),
                   report_tables(bundled$report, layout = TRUE))
  # The same data file: the same Warm estimates, to the last bit.
  expect_identical(rebuilt$persons[names(bundled$persons)], bundled$persons)
  expect_equal(sum(!is.na(rebuilt$persons$warm_estimate)), 3 * 1075)
  warm <- warm_estimates(rebuilt)
  expect_equal(warm$person, as.character(1:1075))
  expect_identical(warm$warm_estimate,
                   bundled$persons$warm_estimate[bundled$persons$categorization == 1])
  expect_true(all(c("standard_error", "group") %in% names(warm)))
  # The mixture's ability distributions, fitted to the records in the analyses and those of an
  # extreme score of each group and categorization.
  abilities <- as.data.frame(rebuilt, type = "abilities")
  expect_equal(abilities$group, rep(c("female", "male"), 3))
  fitted <- rebuilt$persons[rebuilt$persons$disposition %in% c("in analyses", "extreme score"), ]
  expect_equal(abilities$n, as.vector(t(table(fitted$categorization, fitted$group))))
  expect_true(all(abilities$sd > 0 & abs(abilities$mean) < 2))
})

test_that("a run returns the per-person results, the web page and the mean profiles", {
  program <- program_or_skip()
  result <- run_job(build_quiz_job(), program = program)
  persons <- result$persons
  expect_equal(nrow(persons), 1075 * 3)
  expect_equal(persons$person[1:1075], as.character(1:1075))
  in_analyses <- persons[persons$disposition == "in analyses", ]
  expect_equal(as.vector(table(in_analyses$categorization, in_analyses$group)),
               c(414, 414, 414, 656, 656, 656))
  expect_type(persons$trivial, "logical")
  expect_true(file.exists(result$html))
  expect_match(readLines(result$html, n = 1), "<!DOCTYPE html>", ignore.case = TRUE)
  # The report's mean deviation profile of the first categorization, from the results.
  means <- profile_means(result)
  first <- means[means$categorization == 1 & means$category == 1, ]
  expect_equal(first$group, c("female", "male"))
  expect_equal(round(first$mean, 4), c(-0.4248, 0.2855))
  expect_equal(first$n, c(414, 656))
  expect_output(print(result), "per-person results: 3225 rows, 1075 valid records")
})

test_that("an aborted run stops with the program's own error lines", {
  program <- program_or_skip()
  job <- build_quiz_job()
  data <- file.path(job$dir, "job-data.txt")
  lines <- readLines(data)
  lines[7] <- "   7 2 1 10x000111101011111110110110111"
  writeLines(lines, data)
  error <- tryCatch(run_job(job, program = program), error = function(e) e)
  expect_s3_class(error, "profile_analysis_error")
  expect_match(conditionMessage(error), "^profile-analysis aborted the job .*job.txt:\n")
  expect_match(conditionMessage(error),
               " ***Error in file job-data.txt, line 7: a field of the data record", fixed = TRUE)
  unlink(data)
  expect_error(run_job(job, program = program), " ***Error: cannot find file job-data.txt",
               fixed = TRUE, class = "profile_analysis_error")
})

test_that("the program tells its version, or its usage line shows it is the program", {
  program <- program_or_skip()
  info <- profileanalysis:::program_info(program)
  answer <- suppressWarnings(system2(program, "--version", stdout = TRUE, stderr = TRUE))
  if (is.null(attr(answer, "status"))) {
    # Like every line of the program, the answer ends with CR LF.
    expect_equal(paste("profile-analysis", info$version), sub("\r$", "", answer[1]))
  } else {
    expect_true(is.na(info$version))
  }
})

test_that("the group-level results agree with the per-person results", {
  program <- program_or_skip()
  if (!profileanalysis:::program_info(program)$groups) skip("the program has no --groups")
  result <- run_job(build_quiz_job(), program = program)
  groups <- result$groups
  expect_equal(names(groups), c(names(profileanalysis:::group_columns), "item"))
  # Two groups: no equality test, which needs three or more.
  expect_setequal(unique(groups$test),
                  c("mean", "profile", "difference", "types", "person_fit", "item"))
  from_groups <- profile_means(result)
  result$groups <- NULL
  from_persons <- profile_means(result)
  expect_equal(from_groups[c("group", "category", "n")], from_persons[c("group", "category", "n")])
  expect_equal(from_groups$mean, from_persons$mean, tolerance = 1e-12)
  expect_true(all(from_groups$standard_error > 0))
})

test_that("the program built with the package reports what the program under test reports", {
  program <- program_or_skip()
  bundled <- profileanalysis:::bundled_program()
  if (bundled == "") skip("the package was installed without building its program")
  expect_equal(profileanalysis:::program_info(bundled)$version,
               profileanalysis:::program_info(program)$version)
  job <- build_quiz_job()
  ours <- run_job(job, program = bundled)
  theirs <- run_job(job, program = program)
  expect_identical(report_tables(ours$report), report_tables(theirs$report))
  expect_identical(ours$persons, theirs$persons)
})
