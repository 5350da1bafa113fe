# Weights, replicate weights and grouping columns passed through to the program, and the
# weighted files read back.

quiz_weighted <- function(...) {
  program <- program_or_skip()
  quiz <- knowledge_quiz[knowledge_quiz_parameters$item]
  n <- nrow(quiz)
  weights <- 1 + (seq_len(n) %% 5) / 2
  # Paired jackknife over 10 zones of neighbouring persons.
  zone <- (seq_len(n) - 1) %/% 2 %% 10 + 1
  first <- seq_len(n) %% 2 == 1
  replicates <- sapply(1:10, function(r) ifelse(zone == r, ifelse(first, 2, 0), 1) * weights)
  by <- data.frame(gender = knowledge_quiz$gender, half = ifelse(seq_len(n) <= n / 2, "a", "b"))
  list(run = profile_analysis(quiz, quiz_items(), quiz_categorizations(),
                              group = knowledge_quiz$gender, maxexcl = 2, program = program,
                              weights = weights, replicates = replicates, by = by, ...),
       weights = weights, replicates = replicates, by = by)
}

test_that("weights, replicates and by reach the program and the weighted files are read", {
  w <- quiz_weighted()
  groups <- w$run$groups
  expect_match(attr(groups, "weighting"),
               "^weights: column weight of .*; variance: JK2 over 10 replicate weights; groups: gender \u00d7 half$")
  expect_true(all(c("weight_sum", "other_weight_sum", "level", "expected_weight_sum") %in%
                    names(groups)))
  expect_setequal(unique(groups$group[groups$test == "mean"]),
                  as.vector(outer(unique(as.character(knowledge_quiz$gender)), c("a", "b"),
                                  paste, sep = " \u00d7 ")))
  # The weighted mean of a group from the per-person deviations and the weights.
  persons <- w$run$persons
  expect_true(all(c("weight", "weighted_group") %in% names(persons)))
  one <- persons[persons$categorization == 1 & persons$disposition == "in analyses", ]
  label <- groups$group[groups$test == "mean"][1]
  inside <- one[one$weighted_group == label, ]
  row <- groups[groups$test == "mean" & groups$group == label & groups$category == 1 &
                  groups$categorization == 1, ]
  expect_equal(row$mean, sum(inside$weight * inside$deviation_1) / sum(inside$weight),
               tolerance = 1e-9)
  expect_equal(row$weight_sum, sum(inside$weight), tolerance = 1e-12)
  expect_true(any(groups$test == "disposition"))
})

test_that("bad weights, replicates and grouping columns are refused before the run", {
  quiz <- knowledge_quiz[knowledge_quiz_parameters$item]
  run <- function(...) {
    profile_analysis(quiz, quiz_items(), quiz_categorizations(), maxexcl = 2,
                     program = fake_program(), ...)
  }
  n <- nrow(quiz)
  expect_error(run(weights = rep(1, n - 1)), "weights must be 1075 positive numbers")
  expect_error(run(weights = c(-1, rep(1, n - 1))), "weights must be 1075 positive numbers")
  expect_error(run(replicates = matrix(1, n, 2)), "replicates need weights")
  expect_error(run(weights = rep(1, n), replicates = matrix(-1, n, 2)),
               "replicates must be a matrix of non-negative numbers")
  expect_error(run(by = data.frame(weight = rep("a", n))), "by must be a data frame")
  expect_error(run(by = data.frame(g = c("", rep("a", n - 1)))),
               "the grouping column g has an empty value")
  expect_error(weighting_options(NULL, NULL, "g"), "replicates and by need person_variables")
  expect_error(weighting_options("w.csv", "fay=1", NULL), "replicates must be")
  expect_equal(weighting_options("w.csv", "fay=0.5", c("a", "b"))[-2],
               c("--person-variables", "--replicates", "fay=0.5", "--by", "a,b"))
})
