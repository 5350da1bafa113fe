test_that("the group-level file is read with its types, its empty fields and non-numbers", {
  groups <- read_groups(test_path("fixtures", "groups.csv"))
  expect_equal(vapply(groups, class, ""), unname(profileanalysis:::group_columns),
               ignore_attr = TRUE)
  expect_equal(groups$test, c(rep("mean", 4), "profile", "profile", "difference", "equality",
                              "types", "types", "ability", "ability"))
  expect_equal(groups$group[3], "boys, 12+")
  expect_equal(groups$other_group[7], "boys, 12+")
  expect_true(is.na(groups$group[8]) && is.na(groups$other_group[1]))
  expect_equal(groups$category[1:4], c(1, 2, 1, 2))
  expect_true(all(is.na(groups$category[5:10])))
  expect_equal(groups$mean[1], -1.2295967470502807)
  expect_equal(groups$chi_square[9:10], c(Inf, NaN))
  expect_equal(groups$left_out[9], "First+;Second-")
  expect_equal(groups$note[10], "expected counts of 0, test not computed")
  # The ability rows' SD in the last column, which no other row fills.
  expect_equal(groups$sd, c(rep(NA, 10), 0.9, 0.9))
  expect_equal(groups$n[11:12], c(2, 0))
  # The same file with LF line ends.
  lf <- tempfile(fileext = ".csv")
  writeLines(sub("\r$", "", readLines(test_path("fixtures", "groups.csv"))), lf)
  expect_identical(read_groups(lf), groups)
})

test_that("a group-level file with other columns is refused", {
  path <- tempfile(fileext = ".csv")
  writeLines(c("categorization,test,group", "1,mean,a"), path)
  expect_error(read_groups(path), "does not have the columns categorization,test,group,")
})

test_that("the per-person file keeps the record's start and reads flags and empty fields", {
  persons <- read_persons(test_path("fixtures", "persons.csv"), job = list(id_width = 1))
  expect_equal(persons$person, c("1", "2", "3", "4"))
  expect_equal(persons$record_start[1], "1 1 1 102                     ")
  expect_equal(persons$trivial, c(FALSE, TRUE, NA, NA))
  expect_equal(persons$disposition[3], "too many missings")
  expect_true(all(is.na(persons$expected_1[3:4])))
  expect_equal(persons$observed_1[3:4], c(2, 2))
  expect_equal(persons$deviation_1[1], -1.2295967470502807)
  expect_false("person" %in% names(read_persons(test_path("fixtures", "persons.csv"))))
})
