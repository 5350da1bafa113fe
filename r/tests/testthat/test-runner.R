# The runner against stand-ins for the program (shell scripts), so that every path is covered
# whatever the program in the tree can do.

test_that("the program is found from the argument, the option, the variable or the PATH", {
  fake <- fake_program()
  other <- fake_program()
  old_option <- options(profileanalysis.program = NULL)
  old_variable <- Sys.getenv("PROFILE_ANALYSIS", unset = NA)
  old_path <- Sys.getenv("PATH")
  on.exit({
    options(old_option)
    if (is.na(old_variable)) Sys.unsetenv("PROFILE_ANALYSIS") else
      Sys.setenv(PROFILE_ANALYSIS = old_variable)
    Sys.setenv(PATH = old_path)
  })
  Sys.setenv(PROFILE_ANALYSIS = other)
  expect_equal(find_program(fake), normalizePath(fake))
  expect_equal(find_program(), normalizePath(other))
  options(profileanalysis.program = fake)
  expect_equal(find_program(), normalizePath(fake))
  options(profileanalysis.program = NULL)
  Sys.unsetenv("PROFILE_ANALYSIS")
  on_path <- tempfile("bin")
  dir.create(on_path)
  file.copy(fake, file.path(on_path, "profile-analysis"))
  Sys.chmod(file.path(on_path, "profile-analysis"), "0755")
  Sys.setenv(PATH = on_path)
  # The program built with the package comes before the PATH; without it nothing is found.
  bundled <- profileanalysis:::bundled_program()
  if (bundled != "") {
    expect_equal(find_program(), normalizePath(bundled))
  } else {
    expect_equal(find_program(), normalizePath(file.path(on_path, "profile-analysis")))
    Sys.setenv(PATH = tempfile("empty"))
    expect_error(find_program(), "cannot find the program profile-analysis")
  }
})

test_that("a path that is not an executable program is refused", {
  skip_on_os("windows")
  missing <- tempfile("missing")
  expect_error(find_program(missing), "does not exist")
  plain <- tempfile("plain")
  writeLines("not a program", plain)
  Sys.chmod(plain, "0644")
  expect_error(find_program(plain), "is not executable")
  other <- fake_program(version = "some-other-tool 1.0")
  expect_error(run_job(build_quiz_job(), program = other),
               "does not answer --version as profile-analysis does")
})

test_that("the version and the --groups option are detected", {
  info <- profileanalysis:::program_info(fake_program(version = "profile-analysis 1.2.3"))
  expect_equal(info$version, "1.2.3")
  expect_true(info$groups)
  info <- profileanalysis:::program_info(fake_program(version = NULL, groups = FALSE))
  expect_true(is.na(info$version))
  expect_false(info$groups)
})

tiny_job <- function() {
  build_job(tiny_responses(), booklet = c(1, 1, 2, 2),
            group = factor(c("girls", "boys, 12+", "girls", "boys, 12+"),
                           levels = c("girls", "boys, 12+")),
            tiny_items(), tiny_categorizations(), tempfile("tiny"),
            booklet_items = list(c("a", "b", "c"), c("c", "b", "a")), maxexcl = 1)
}

test_that("the run asks for the outputs the program can write and reads them back", {
  job <- tiny_job()
  result <- run_job(job, program = fake_program())
  expect_equal(readLines(file.path(job$dir, "args.txt")),
               paste("job.txt --persons job-persons.csv --groups job-groups.csv",
                     "--html job-report.html --threads 2"))
  expect_equal(result$version, "9.9.9")
  expect_equal(result$report, c("first line", "second line"))
  expect_equal(nrow(result$groups), 14)  # every row of the fixture
  expect_equal(result$persons$person, c("1", "2", "3", "4"))
  expect_equal(result$html, normalizePath(file.path(job$dir, "job-report.html")))

  result <- run_job(job, program = fake_program(version = NULL, groups = FALSE))
  expect_equal(readLines(file.path(job$dir, "args.txt")),
               "job.txt --persons job-persons.csv --html job-report.html --threads 2")
  expect_null(result$groups)
  expect_output(print(result), "version unknown: the program has no --version")
  expect_output(print(result), "not written \\(the program has no --groups\\)")

  run_job(job, program = fake_program(), persons = FALSE, groups = "g.csv", html = "page.html")
  expect_equal(readLines(file.path(job$dir, "args.txt")),
               "job.txt --groups g.csv --html page.html --threads 2")
  expect_error(run_job(job, program = fake_program(), html = 1), "html must be TRUE, FALSE")
})

test_that("an aborted run's error holds the error lines, and the whole console output", {
  error <- tryCatch(run_job(tiny_job(), program = fake_program(fail = TRUE)),
                    error = function(e) e)
  expect_s3_class(error, "profile_analysis_error")
  expect_match(conditionMessage(error), "\n ***Error: cannot find file data.txt", fixed = TRUE)
  expect_false(grepl("Reading the job", conditionMessage(error)))
  expect_equal(error$console, c(" Reading the job", " ***Error: cannot find file data.txt"))
})

test_that("a job written by hand is run from its own folder", {
  job <- tiny_job()
  file.rename(file.path(job$dir, "job.txt"), file.path(job$dir, "my job.txt"))
  result <- run_job(file.path(job$dir, "my job.txt"), program = fake_program())
  expect_equal(readLines(file.path(job$dir, "args.txt")),
               paste("my job.txt --persons my job-persons.csv --groups my job-groups.csv",
                     "--html my job-report.html --threads 2"))
  expect_equal(result$job$group_labels, c("girls", "boys, 12+"))
  expect_equal(result$job$categorizations, "Two parts")
  expect_equal(result$job$files[["data"]], "job-data.txt")
})
