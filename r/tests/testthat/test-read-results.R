test_that("the group-level file is read with its types, its empty fields and non-numbers", {
  groups <- read_groups(test_path("fixtures", "groups.csv"))
  expect_equal(vapply(groups, class, ""), unname(profileanalysis:::group_columns),
               ignore_attr = TRUE)
  expect_equal(groups$test, c(rep("mean", 4), "profile", "profile", "difference", "equality",
                              "types", "types", "ability", "ability", "person_fit",
                              "person_fit"))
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
  expect_equal(groups$sd, c(rep(NA, 10), 0.9, 0.9, NA, NA))
  expect_equal(groups$n[11:12], c(2, 0))
  # The person-fit rows: the share below 0.05 in mean, its expectation in expected.
  expect_equal(groups$expected, c(rep(NA, 12), 0.05, NA))
  expect_equal(groups$mean[13], 0)
  # The same file with LF line ends.
  lf <- tempfile(fileext = ".csv")
  writeLines(sub("\r$", "", readLines(test_path("fixtures", "groups.csv"))), lf)
  expect_identical(read_groups(lf), groups)
})

test_that("files of earlier programs and of --adjust bh are read too", {
  lines <- sub("\r$", "", readLines(test_path("fixtures", "groups.csv")))
  without <- function(n) {
    vapply(lines, function(line) sub(paste0("(,[^,]*){", n, "}$"), "", line), "",
           USE.NAMES = FALSE)
  }
  for (dropped in 1:2) {
    path <- tempfile(fileext = ".csv")
    writeLines(without(dropped)[1:13], path)
    groups <- read_groups(path)
    expect_true(all(is.na(groups$expected)))
    expect_equal(groups$chi_square[9:10], c(Inf, NaN))
    if (dropped == 2) expect_true(all(is.na(groups$sd)))
  }
  # With --item-covariance a last column parameter_share: after expected, and after sd from a
  # program that wrote no expected column.
  for (dropped in 0:1) {
    path <- tempfile(fileext = ".csv")
    writeLines(paste0(without(dropped)[1:14], c(",parameter_share", ",0.25", rep(",", 12))), path)
    groups <- read_groups(path)
    expect_equal(groups$parameter_share, c(0.25, rep(NA, 12)))
    expect_equal(groups$sd[11], 0.9)
    expect_equal(is.na(groups$expected[13]), dropped == 1)
  }
  bh <- tempfile(fileext = ".csv")
  writeLines(sub("p_holm", "p_bh", lines), bh)
  groups <- read_groups(bh)
  expect_equal(groups$p_bh[5], 0.25998293653521533)
  expect_false("p_holm" %in% names(groups))
})

test_that("the item column and the item rows are read, and so are files before them", {
  lines <- sub("\r$", "", readLines(test_path("fixtures", "groups.csv")))
  item_rows <- c("1,item,girls,,1,1,,-0.5,0.25,-2,,,0.0455,0.091,,,,,3",
                 "1,item,girls,,2,1,,0.5,0.25,2,,,0.0455,0.091,,,,,1")
  for (shares in c(FALSE, TRUE)) {
    path <- tempfile(fileext = ".csv")
    body <- c(paste0(lines[-1], ","), item_rows)
    if (shares) body <- paste0(body, c(",0.25", rep(",", length(body) - 1)))
    writeLines(c(paste0(lines[1], ",item", if (shares) ",parameter_share"), body), path)
    groups <- read_groups(path)
    expect_type(groups$item, "integer")
    expect_equal(groups$item, c(rep(NA, 14), 3L, 1L))
    expect_equal(groups$p_value[15:16], c(0.0455, 0.0455))
    expect_equal(groups$expected[13], 0.05)
    if (shares) expect_equal(groups$parameter_share[1], 0.25)
  }
  # A file before the items has no item column.
  expect_false("item" %in% names(read_groups(test_path("fixtures", "groups.csv"))))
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
  # The exact p-value of the profile and its q-value, numbers where the person has them.
  expect_equal(persons$profile_p, c(0.0625, 1, NA, NA))
  expect_equal(persons$profile_q, c(0.125, 1, NA, NA))
  expect_false("person" %in% names(read_persons(test_path("fixtures", "persons.csv"))))
})
