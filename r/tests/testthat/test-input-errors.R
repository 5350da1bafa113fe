# Each case changes one argument of the small valid job and names the fault the error must
# name. No case may leave a file behind.
build_tiny <- function(dir, responses = tiny_responses(), booklet = c(1, 1, 2, 2),
                       group = c("g", "h", "g", "h"), items = tiny_items(),
                       categorizations = tiny_categorizations(), maxexcl = 1, ...) {
  build_job(responses, booklet, group, items, categorizations, dir, maxexcl = maxexcl, ...)
}

with_value <- function(matrix, row, column, value) {
  matrix[row, column] <- value
  matrix
}

with_column <- function(items, column, value) {
  items[[column]] <- value
  items
}

test_that("faulty input stops with an error that names the fault, before any file is written", {
  rasch <- data.frame(item = c("a", "b", "c"), discrimination = 1, guessing = 0,
                      step1 = c(0, 1, 2))
  cases <- list(
    # The responses
    list(args = list(responses = with_value(tiny_responses(), 2, "a", 3)),
         error = "person 2 has the response 3 to item \"a\", above the item's maximum score 2"),
    list(args = list(responses = with_value(tiny_responses(), 3, "b", 2)),
         error = "person 3 has the response 2 to item \"b\", above the item's maximum score 1"),
    list(args = list(responses = with_value(tiny_responses(), 1, "c", -1)),
         error = "person 1 has the response -1 to item \"c\"; responses must be NA or whole"),
    list(args = list(responses = with_value(tiny_responses(), 4, "a", 0.5)),
         error = "person 4 has the response 0.5 to item \"a\""),
    list(args = list(responses = `colnames<-`(tiny_responses(), c("a", "b", "a"))),
         error = "the item name \"a\" stands on two response columns"),
    list(args = list(responses = data.frame(a = c(1, 0, 1, 2), b = factor(c(0, 1, 1, 0)),
                                            c = c(2, 1, 0, 1))),
         error = "the response column \"b\" is not numeric \\(it is factor\\)"),
    list(args = list(responses = unname(tiny_responses())), error = "needs a name"),
    list(args = list(person_id = c("p1", "p2", "p1", "p4")),
         error = "the identifier \"p1\" stands for two persons \\(rows 1 and 3\\)"),
    list(args = list(person_id = c("p1", "p 2 ", "p3", "p4")),
         error = "the identifier of the person in row 2"),
    list(args = list(person_id = c("p1", strrep("x", 31), "p3", "p4")),
         error = "row 2 .* 1 to 30 printable ASCII characters"),
    # Booklets and groups
    list(args = list(booklet = c(1, NA, 2, 2)), error = "person 2 has no booklet \\(NA\\)"),
    list(args = list(group = c("g", "h", NA, "h"), person_id = c("p1", "p2", "p3", "p4")),
         error = "person \"p3\" \\(row 3\\) has no group \\(NA\\)"),
    list(args = list(booklet = c(1, 1, 2)), error = "booklet has 3 entries for 4 persons"),
    list(args = list(booklet_items = list(c("a", "b", "c"), character())),
         error = "booklet 2 has no items"),
    list(args = list(booklet = factor(c(1, 1, 3, 3), levels = 1:3)),
         error = "booklet 2 has no items: no person has it"),
    list(args = list(booklet_items = list(c("a", "b"), c("a", "b", "c"))),
         error = "person 1 has a response to item \"c\", which is not in booklet 1"),
    list(args = list(booklet_items = list(c("a", "b", "d"), c("a", "b", "c"))),
         error = "item \"d\" of booklet 1 is not a column of the responses"),
    list(args = list(booklet_items = list(c("a", "b", "c", "a"), c("a", "b", "c"))),
         error = "item \"a\" is listed twice in booklet 1"),
    list(args = list(group = c("g", "h\nx", "g", "h\nx")), error = "holds a line break"),
    # The item table
    list(args = list(items = tiny_items()[1:2, ]),
         error = "item \"c\" of the responses is not in the item table"),
    list(args = list(items = rbind(tiny_items(), data.frame(item = "z", weight = 1, step1 = 0,
                                                             step2 = NA))),
         error = "item \"z\" of the item table is not a column of the responses"),
    list(args = list(items = with_column(tiny_items(), "weight", c(1, -1, 1))),
         error = "item \"b\" has the weight -1"),
    list(args = list(items = with_column(tiny_items(), "weight", c(1, 1.5, 1))),
         error = "item \"b\" has the weight 1.5"),
    list(args = list(items = with_column(tiny_items(), "step1", c(NA, 0.25, 0))),
         error = "item \"a\" has a gap among its step parameters"),
    list(args = list(items = with_column(tiny_items()[c("item", "weight")], "step1",
                                         c(0, NA, 0))),
         error = "item \"b\" is in use but has no step parameters"),
    list(args = list(items = with_column(tiny_items(), "step1", c(-0.5, 0.25, -800))),
         error = "item \"c\" has parameters too large in magnitude"),
    list(args = list(items = tiny_items()[c("item", "step1")]),
         error = "either a column weight .* or a column discrimination"),
    list(args = list(items = with_column(rasch, "discrimination", c(1, 0, 1)),
                     responses = pmin(tiny_responses(), 1)),
         error = "item \"b\" is in use with the discrimination 0"),
    list(args = list(items = with_column(rasch, "guessing", c(0, 1, 0)),
                     responses = pmin(tiny_responses(), 1)),
         error = "item \"b\" has the guessing parameter 1"),
    list(args = list(items = with_column(with_column(rasch, "step2", c(NA, NA, 1)),
                                         "guessing", c(0, 0, 0.2))),
         error = "item \"c\" is a partial credit item and has the guessing parameter 0.2"),
    list(args = list(items = with_column(tiny_items(), "weight", c(1, 16383, 1))),
         error = "booklet 1 has a maximum score of 16387, more than the 16383"),
    # The categorizations
    list(args = list(categorizations = list("Two parts" = list(First = c("a", "x"),
                                                               Second = "c"))),
         error = paste("item \"x\" in category \"First\" of categorization \"Two parts\"",
                       "is not a column of the responses")),
    list(args = list(categorizations = list("Two parts" = list(First = c("a", "b")))),
         error = "categorization \"Two parts\" has 1 category; it needs 2 to 4"),
    list(args = list(categorizations = list(x = list(A = "a", B = "b", C = "c", D = "a",
                                                     E = "b"))),
         error = "categorization \"x\" has 5 categories"),
    list(args = list(categorizations = list(x = list(A = c("a", "b"), B = c("b", "c")))),
         error = "item \"b\" is in two categories of categorization \"x\": \"A\" and \"B\""),
    list(args = list(categorizations = list(x = list(A = c("a", "b"), B = character()))),
         error = "category \"B\" of categorization \"x\" has no items"),
    list(args = list(categorizations = list(list(A = "a", B = "b"))),
         error = "every categorization needs a name"),
    # The settings
    list(args = list(exclusion_code = 2), error = "the exclusion code 2 is a score of item \"a\""),
    list(args = list(maxexcl = -1), error = "maxexcl must be a whole number from 0"),
    list(args = list(minsc = 0), error = "minsc must be a whole number from 1"),
    list(args = list(scale = 0), error = "scale .* must be a number above 0"))
  for (case in cases) {
    dir <- tempfile("bad")
    expect_error(do.call(build_tiny, c(list(dir = dir), case$args)), case$error,
                 class = "profile_input_error", info = case$error)
    expect_false(dir.exists(dir))
  }
})

test_that("a label longer than the report's 16 characters gives a warning", {
  expect_warning(build_tiny(tempfile("long"), group = c("g", "a label of 17 chr", "g",
                                                        "a label of 17 chr")),
                 "the label \"a label of 17 chr\" of group 1 has more than 16 characters")
})

test_that("an item not in use is written without steps and may hold any score", {
  items <- tiny_items()
  items$in_use <- c(TRUE, FALSE, TRUE)
  items$weight[2] <- NA
  items$step1[2] <- NA
  responses <- with_value(tiny_responses(), 2, "b", 7)
  job <- build_tiny(tempfile("unused"), responses = responses, items = items)
  expect_equal(readLines(file.path(job$dir, "job-items.txt"))[2], "2 0 1 1 1")
  expect_equal(job$exclusion_code, 9L)
  expect_error(build_tiny(tempfile("unused"), responses = with_value(responses, 3, "b", 9),
                          items = items, exclusion_code = 9),
               "person 3's response to item \"b\" equals the exclusion code 9")
})
