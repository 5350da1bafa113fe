# summary and plot of runs, with and without the group-level results.

fake_run <- function(groups = TRUE) {
  job <- build_job(tiny_responses(), booklet = c(1, 1, 2, 2),
                   group = factor(c("girls", "boys, 12+", "girls", "boys, 12+"),
                                  levels = c("girls", "boys, 12+")),
                   tiny_items(), tiny_categorizations(), tempfile("tiny"),
                   booklet_items = list(c("a", "b", "c"), c("c", "b", "a")), maxexcl = 1)
  run_job(job, program = fake_program(groups = groups))
}

test_that("the mean profiles come from the group-level file, else from the persons", {
  with_groups <- profile_means(fake_run())
  expect_equal(with_groups$group, c("girls", "girls", "boys, 12+", "boys, 12+"))
  expect_equal(with_groups$category_label, c("First", "Second", "First", "Second"))
  expect_equal(with_groups$categorization_label, rep("Two parts", 4))
  expect_equal(with_groups$standard_error, rep(0.6663991502373374, 4))
  without <- profile_means(fake_run(groups = FALSE))
  # Only persons 1 and 2 are in the analyses, one in each group.
  expect_equal(without$n, c(1, 1, 1, 1))
  expect_equal(without$mean, c(-1.2295967470502807, 1.2295967470502813, -0.22959674705028066,
                               0.22959674705028132))
  expect_true(all(is.na(without$standard_error)))
  expect_equal(without[c("group", "category")], with_groups[c("group", "category")])
})

test_that("a group without persons in the analyses has no mean", {
  run <- fake_run(groups = FALSE)
  run$persons$disposition[run$persons$group_number == 2] <- "extreme score"
  means <- profile_means(run)
  expect_equal(means$n, c(1, 1, 0, 0))
  expect_true(all(is.na(means$mean[3:4])))
})

test_that("summary shows dispositions, profiles and, with the group-level file, the tests", {
  summary <- summary(fake_run())
  expect_equal(as.vector(summary$dispositions[["1"]]), c(1, 1, 0, 0, 1, 1, 0, 0))
  expect_equal(nrow(summary$tests), 6)
  expect_output(print(summary), "Tests:")
  expect_output(print(summary), "Mean deviation profiles:")
  expect_output(print(summary(fake_run(groups = FALSE))),
                "Mean deviation profiles \\(no standard errors: the program has no --groups\\):")
})

test_that("plot draws every categorization and returns what it drew", {
  pdf(NULL)
  on.exit(dev.off())
  drawn <- plot(fake_run())
  expect_equal(nrow(drawn), 4)
  expect_equal(drawn$standard_error, rep(0.6663991502373374, 4))
  expect_equal(nrow(plot(fake_run(groups = FALSE), level = 0.9)), 4)
  expect_error(plot(fake_run(), which = 2), "the run has no categorization 2")
})

test_that("the long frames hold one row per person or group, categorization and category", {
  run <- fake_run()
  persons <- as.data.frame(run, type = "persons")
  expect_equal(nrow(persons), 4 * 2)
  expect_equal(persons$person, rep(c("1", "2", "3", "4"), each = 2))
  expect_equal(persons$group, rep(c("girls", "boys, 12+", "girls", "boys, 12+"), each = 2))
  expect_equal(persons$category_label, rep(c("First", "Second"), 4))
  expect_equal(persons$categorization_label, rep("Two parts", 8))
  # Person 1's second category, from the wide columns observed_2, expected_2, deviation_2.
  second <- persons[persons$person == "1" & persons$category == 2, ]
  expect_equal(unlist(second[c("observed", "expected", "deviation")]),
               c(observed = 2, expected = 0.7704032529497187, deviation = 1.2295967470502813))
  expect_true(all(is.na(persons$expected[persons$disposition == "too many missings"])))
  # The profile's p- and q-value of the person and categorization, on each category's row.
  expect_equal(persons$profile_p, rep(c(0.0625, 1, NA, NA), each = 2))
  expect_equal(persons$profile_q, rep(c(0.125, 1, NA, NA), each = 2))

  groups <- as.data.frame(run, type = "groups")
  expect_equal(groups$z, c(-1.845137898017564, 1.8451378980175648, -0.34453134536043535,
                           0.34453134536043635))
  expect_equal(groups$category_label, c("First", "Second", "First", "Second"))
  expect_identical(coef(run), groups)
  tests <- as.data.frame(run, type = "tests")
  expect_equal(tests$test, c("profile", "profile", "difference", "equality", "types", "types"))
  expect_equal(tests$categorization_label, rep("Two parts", 6))
  expect_output(print(summary(run)), "standard_error +z")

  abilities <- as.data.frame(run, type = "abilities")
  expect_equal(names(abilities), c("categorization", "categorization_label", "group", "n", "mean",
                                   "sd", "note"))
  expect_equal(abilities$group, c("girls", "boys, 12+"))
  expect_equal(abilities$categorization_label, rep("Two parts", 2))
  expect_equal(abilities$n, c(2, 0))
  expect_equal(abilities$sd, c(0.9, 0.9))
  expect_true(is.na(abilities$note[1]))
  expect_match(abilities$note[2], "^no persons of the group: .*did not converge within 5000")
  run$groups <- run$groups[run$groups$test != "ability", ]
  expect_error(as.data.frame(run, type = "abilities"),
               "no ability distributions: the program fits them under model code 2")

  expect_error(as.data.frame(run, type = "items"), "no items' deviations")
  # The items' rows of a program that writes them: the job's item names beside their numbers,
  # and the items apart from the tests.
  path <- tempfile(fileext = ".csv")
  lines <- sub("\r$", "", readLines(test_path("fixtures", "groups.csv")))
  writeLines(c(paste0(lines[1], ",item"), paste0(lines[-1], ","),
               "1,item,girls,,1,1,,-0.5,0.25,-2,,,0.0455,0.091,,,,,3",
               "1,item,\"boys, 12+\",,2,1,,0.5,0.25,2,,,0.0455,0.091,,,,,1"), path)
  run$groups <- read_groups(path)
  items <- as.data.frame(run, type = "items")
  expect_equal(names(items), c("categorization", "categorization_label", "group", "category",
                               "category_label", "item", "item_name", "n", "mean",
                               "standard_error", "z", "p_value", "p_holm", "note"))
  expect_equal(items$item, c(3L, 1L))
  expect_equal(items$item_name, c("c", "a"))
  expect_equal(items$group, c("girls", "boys, 12+"))
  expect_equal(items$category_label, c("First", "Second"))
  expect_equal(as.data.frame(run, type = "tests")$test, tests$test)

  without <- fake_run(groups = FALSE)
  expect_true(all(is.na(as.data.frame(without, type = "groups")$z)))
  expect_error(as.data.frame(without, type = "tests"), "no group-level results")
  expect_error(as.data.frame(without, type = "abilities"), "no group-level results")
  expect_error(warm_estimates(run),
               "no Warm estimates: the program computes them under model code 2")
})

test_that("plot passes graphics arguments on and leaves the settings as they were", {
  pdf(NULL)
  on.exit(dev.off())
  before <- par(c("las", "mfrow"))
  drawn <- plot(fake_run(), col = c("black", "grey50"), pch = 1, main = "Profiles", las = 1,
                ylim = c(-3, 3))
  expect_equal(nrow(drawn), 4)
  expect_equal(par(c("las", "mfrow")), before)
  expect_error(suppressWarnings(plot(fake_run(), las = "sideways")))
})

test_that("autoplot draws the same profiles with ggplot2", {
  skip_if_not_installed("ggplot2")
  picture <- ggplot2::autoplot(fake_run())
  expect_s3_class(picture, "ggplot")
  expect_equal(picture$data$mean, profile_means(fake_run())$mean)
  pdf(NULL)
  on.exit(dev.off())
  expect_silent(print(picture))
})
