# The converters give, through the program's model formulas, the fitting package's own
# category probabilities.

quiz_matrix <- function() as.matrix(knowledge_quiz[knowledge_quiz_parameters$item])

# Sums of three items of one domain and block (scores 0 to 3): polytomous items of the quiz.
quiz_triples <- function(responses = quiz_matrix()) {
  first <- seq(1, ncol(responses), by = 3)
  triples <- sapply(first, function(i) rowSums(responses[, i:(i + 2)]))
  colnames(triples) <- paste0(colnames(responses)[first], "-", colnames(responses)[first + 2])
  triples
}

# Booklet 1's persons without a response set aside, on booklet 1's items: eRm is slow with many
# patterns of missing responses.
quiz_booklet_one <- function() {
  responses <- quiz_matrix()[knowledge_quiz$booklet == 1, ]
  responses <- responses[, colSums(!is.na(responses)) > 0]
  responses[stats::complete.cases(responses), ]
}

theta <- c(-3, -1.25, 0, 0.4, 2.5)

test_that("psychotools' Rasch, rating scale and partial credit fits convert exactly", {
  skip_if_not_installed("psychotools")
  fits <- list(psychotools::raschmodel(quiz_matrix()),
               psychotools::rsmodel(quiz_triples()),
               psychotools::pcmodel(quiz_triples()))
  for (fit in fits) {
    items <- items_from_psychotools(fit)
    expect_true(all(items$weight == 1))
    expect_equal(category_probabilities(items, theta),
                 predict(fit, newdata = theta, type = "probability"),
                 tolerance = 1e-10, ignore_attr = TRUE, info = class(fit)[1])
    expect_equal(colnames(category_probabilities(items, theta)),
                 colnames(predict(fit, newdata = theta, type = "probability")))
  }
})

test_that("eRm's easiness parameters become difficulties and steps", {
  skip_if_not_installed("eRm")
  fits <- list(eRm::RM(quiz_booklet_one()), eRm::PCM(quiz_triples(quiz_booklet_one())))
  for (fit in fits) {
    items <- items_from_erm(fit)
    persons <- eRm::person.parameter(fit)
    ability <- stats::coef(persons)
    expected <- eRm::pmat(persons)   # the probabilities of the scores above 0
    ours <- category_probabilities(items, ability)
    expect_equal(ours[, !grepl("-C0$", colnames(ours))], expected, tolerance = 1e-10,
                 ignore_attr = TRUE, info = fit$model)
  }
  rasch <- items_from_erm(fits[[1]])
  expect_equal(rasch$step1, -unname(fits[[1]]$betapar), tolerance = 1e-14)
})

# Fits of gpcmodel() and nplmodel() need the package mirt. Without it they are put together from
# the quiz's two-parameter estimates as psychotools stores such fits (slope a1 and intercepts
# d, guessing on the logit scale), and compared with the probability functions that
# psychotools' predict() uses.
fake_psychotools_fit <- function(class, type, coefficients, items) {
  vcov <- diag(length(coefficients))
  dimnames(vcov) <- list(names(coefficients), names(coefficients))
  structure(list(coefficients = coefficients, vcov = vcov, type = type,
                 items = rep(TRUE, length(items)),
                 categories = lapply(items, function(i) {
                   seq_along(grep(paste0("^", i, "-d"), names(coefficients)))
                 }),
                 data = matrix(0L, 1, length(items), dimnames = list(NULL, items))),
            class = class)
}

test_that("generalized partial credit fits of psychotools convert exactly", {
  skip_if_not_installed("psychotools")
  p <- knowledge_quiz_parameters[c(1:6, 40:45), ]
  coefficients <- c()
  for (i in seq_len(nrow(p))) {
    # Items 7 to 12 get a second category, with an intercept above the first.
    d <- if (i <= 6) p$twopl_intercept[i] else p$twopl_intercept[i] + c(0, -0.7 + 0.1 * i)
    coefficients[paste0(p$item[i], "-a1")] <- p$twopl_slope[i]
    coefficients[paste0(p$item[i], "-d", seq_along(d))] <- cumsum(d)
  }
  fit <- fake_psychotools_fit("gpcmodel", "GPCM", coefficients, p$item)
  items <- items_from_psychotools(fit)
  expect_equal(items$discrimination, p$twopl_slope)
  expected <- psychotools:::pgpcm(theta, a = as.list(psychotools::discrpar(fit, vcov = FALSE)),
                                  b = psychotools::threshpar(fit, type = "mode", vcov = FALSE))
  expect_equal(category_probabilities(items, theta), do.call(cbind, expected),
               tolerance = 1e-10, ignore_attr = TRUE)
  # The dichotomous items are the quiz's two-parameter items: step = -intercept / slope.
  expect_equal(items$step1[1:6], p$twopl_difficulty[1:6], tolerance = 1e-10)
})

test_that("two- and three-parameter logistic fits of psychotools convert exactly", {
  skip_if_not_installed("psychotools")
  p <- knowledge_quiz_parameters[1:9, ]
  guessing <- seq(0.05, 0.25, length.out = nrow(p))
  coefficients <- c()
  for (i in seq_len(nrow(p))) {
    coefficients[paste0(p$item[i], c("-a1", "-d", "-logit(g)"))] <-
      c(p$twopl_slope[i], p$twopl_intercept[i], stats::qlogis(guessing[i]))
  }
  fit <- fake_psychotools_fit("nplmodel", "3PL", coefficients, p$item)
  items <- items_from_psychotools(fit)
  expect_equal(items$guessing, guessing, tolerance = 1e-14)
  expected <- psychotools:::ppl(theta, a = psychotools::discrpar(fit, vcov = FALSE),
                                b = psychotools::itempar(fit, vcov = FALSE),
                                g = guessing, u = rep(1, nrow(p)))
  ours <- category_probabilities(items, theta)
  expect_equal(ours[, grepl("-C1$", colnames(ours))], expected, tolerance = 1e-10,
               ignore_attr = TRUE)
  four <- fake_psychotools_fit("nplmodel", "4PL", coefficients, p$item)
  expect_error(items_from_psychotools(four), "upper asymptote below 1")
})

test_that("real gpcmodel and nplmodel fits convert exactly", {
  skip_if_not_installed("psychotools")
  skip_if_not_installed("mirt")
  responses <- quiz_booklet_one()
  for (fit in list(psychotools::nplmodel(responses, type = "2PL"),
                   psychotools::gpcmodel(quiz_triples(responses)))) {
    expect_equal(category_probabilities(items_from_psychotools(fit), theta),
                 predict(fit, newdata = theta, type = "probability"),
                 tolerance = 1e-10, ignore_attr = TRUE)
  }
})

test_that("a converted table builds a job, and other objects are refused", {
  skip_if_not_installed("psychotools")
  triples <- quiz_triples()
  items <- items_from_psychotools(psychotools::pcmodel(triples))
  job <- with_warning(build_job(triples, knowledge_quiz$booklet, knowledge_quiz$gender, items,
                                list(parts = list(first = colnames(triples)[1:7],
                                                  second = colnames(triples)[8:15])),
                                tempfile("triples"), maxexcl = 2),
                      "persons have more NA responses")
  expect_equal(readLines(file.path(job$dir, "job-booklets.txt"))[1], "10 10 10")
  expect_error(items_from_erm(lm(1 ~ 1)), "fitted by eRm::RM\\(\\)")
  expect_error(items_from_psychotools(lm(1 ~ 1)), "fitted by psychotools' raschmodel\\(\\)")
})

test_that("the program's model formulas give the category probabilities", {
  items <- data.frame(item = c("a", "b"), weight = c(2, 1), step1 = c(0.5, -1),
                      step2 = c(1, NA))
  # Item a: P(x) proportional to exp(2 (x theta - (d1 + ... + dx))); at theta = 1: 1, e, e.
  expect_equal(category_probabilities(items, 1)[1, 1:3], c(1, exp(1), exp(1)) / (1 + 2 * exp(1)),
               ignore_attr = TRUE)
  three <- data.frame(item = "c", discrimination = 0.8, guessing = 0.2, step1 = 0.5)
  expected <- 0.2 + 0.8 / (1 + exp(-1.7 * 0.8 * (c(-1, 2) - 0.5)))
  expect_equal(category_probabilities(three, c(-1, 2), scale = 1.7)[, "c-C1"], expected)
})
