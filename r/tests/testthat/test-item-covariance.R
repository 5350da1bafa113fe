# The covariance of a fit's item parameters on the item file's steps, the file build_job()
# writes of it, and the runs that use it by default.

complete_booklet_one <- function() {
  responses <- as.matrix(knowledge_quiz[knowledge_quiz_parameters$item])
  responses <- responses[knowledge_quiz$booklet == 1, ]
  responses <- responses[, colSums(!is.na(responses)) > 0]
  responses[stats::complete.cases(responses), ]
}

build_quiet <- function(...) suppressWarnings(build_job(...))

test_that("eRm's and psychotools' Rasch fits give one covariance of the difficulties", {
  skip_if_not_installed("eRm")
  skip_if_not_installed("psychotools")
  responses <- complete_booklet_one()
  from_erm <- item_covariance(eRm::RM(responses))
  from_psychotools <- item_covariance(psychotools::raschmodel(responses))
  expect_equal(rownames(from_erm), paste0(colnames(responses), ":1"))
  expect_equal(dimnames(from_erm), dimnames(from_psychotools))
  # Both fix the sum of the difficulties: the matrix is singular, every row sums to 0.
  expect_lt(max(abs(rowSums(from_erm))), 1e-8)
  expect_equal(from_erm, from_psychotools, tolerance = 1e-3)
})

test_that("eRm's partial credit steps take the differences of its easiness parameters", {
  skip_if_not_installed("eRm")
  responses <- complete_booklet_one()
  pairs <- sapply(seq(1, ncol(responses) - 1, by = 2), function(i) rowSums(responses[, i:(i + 1)]))
  colnames(pairs) <- paste0("P", seq_len(ncol(pairs)))
  fit <- eRm::PCM(pairs)
  beta <- fit$W %*% stats::vcov(fit) %*% t(fit$W)
  covariance <- item_covariance(fit)
  expect_equal(rownames(covariance)[1:2], c("P1:1", "P1:2"))
  # d1 = -beta1, d2 = beta1 - beta2.
  expect_equal(covariance[1, 1], beta[1, 1])
  expect_equal(covariance[2, 2], beta[1, 1] + beta[2, 2] - 2 * beta[1, 2])
  expect_equal(covariance[1, 2], -(beta[1, 1] - beta[1, 2]))
  expect_true(isSymmetric(unname(covariance)))
})

test_that("build_job() writes the fit's covariance by the items' numbers, or none", {
  skip_if_not_installed("psychotools")
  responses <- knowledge_quiz[knowledge_quiz_parameters$item]
  fit <- psychotools::raschmodel(as.matrix(responses))
  d <- split(knowledge_quiz_parameters$item, knowledge_quiz_parameters$domain)
  parts <- list("Two" = list("A" = c(d$pol, d$his, d$eco), "B" = c(d$cul, d$nat)))
  job <- build_quiet(responses, knowledge_quiz$booklet, knowledge_quiz$gender, fit, parts,
                     tempfile("covariance"), maxexcl = 2)
  expect_equal(job$item_covariance_file, "job-item-covariance.csv")
  lines <- readLines(file.path(job$dir, job$item_covariance_file))
  expect_equal(lines[1], paste0(seq_along(responses), ":1", collapse = ","))
  written <- as.matrix(utils::read.csv(file.path(job$dir, job$item_covariance_file),
                                       check.names = FALSE))
  expect_equal(unname(written), unname(item_covariance(fit)), tolerance = 1e-15)

  without <- build_quiet(responses, knowledge_quiz$booklet, knowledge_quiz$gender, fit, parts,
                         tempfile("without"), maxexcl = 2, item_covariance = FALSE)
  expect_null(without$item_covariance_file)
  expect_false(file.exists(file.path(without$dir, "job-item-covariance.csv")))
  table <- build_quiet(responses, knowledge_quiz$booklet, knowledge_quiz$gender,
                       items_from_psychotools(fit), parts, tempfile("table"), maxexcl = 2)
  expect_null(table$item_covariance_file)

  covariance <- item_covariance(fit)
  expect_error(build_quiet(responses, knowledge_quiz$booklet, knowledge_quiz$gender, fit, parts,
                           tempfile("short"), maxexcl = 2,
                           item_covariance = covariance[-1, -1]),
               paste0("item_covariance has no row for the step parameter ", names(responses)[1],
                      ":1"))
})

test_that("a run with a fit takes its covariance by default and widens the profile tests", {
  skip_if_not_installed("psychotools")
  program <- program_or_skip()
  responses <- knowledge_quiz[knowledge_quiz_parameters$item]
  fit <- psychotools::raschmodel(as.matrix(responses))
  d <- split(knowledge_quiz_parameters$item, knowledge_quiz_parameters$domain)
  parts <- list("Two" = list("A" = c(d$pol, d$his, d$eco), "B" = c(d$cul, d$nat)))
  run <- function(...) {
    suppressWarnings(profile_analysis(responses, fit, parts, group = knowledge_quiz$gender,
                                      booklet = knowledge_quiz$booklet, maxexcl = 2,
                                      program = program, html = FALSE, persons = FALSE, ...))
  }
  with <- run()
  known <- run(use_item_covariance = FALSE)
  expect_true(any(grepl("--item-covariance", with$arguments)))
  means <- with$groups$test == "mean"
  expect_true(all(with$groups$parameter_share[means] > 0))
  expect_true(all(is.na(with$groups$parameter_share[!means])))
  expect_false("parameter_share" %in% names(known$groups))
  profiles <- with$groups$test == "profile"
  expect_true(all(with$groups$chi_square[profiles] < known$groups$chi_square[profiles]))
})
