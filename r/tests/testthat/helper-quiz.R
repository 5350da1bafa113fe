# The knowledge quiz as the bundled model-1 job has it: Rasch difficulties, gender groups and
# the five domains combined into two, three and four categories.
quiz_items <- function() {
  p <- knowledge_quiz_parameters
  data.frame(item = p$item, weight = 1, step1 = p$rasch_difficulty)
}

quiz_categorizations <- function() {
  d <- split(knowledge_quiz_parameters$item, knowledge_quiz_parameters$domain)
  list("Domains in 2" = list("Pol+Hist+Econ" = c(d$pol, d$his, d$eco),
                             "Cult+Nat.Sci" = c(d$cul, d$nat)),
       "Domains in 3" = list("Pol+Econ" = c(d$pol, d$eco), "Hist+Cult" = c(d$his, d$cul),
                             "Nat.Sci" = d$nat),
       "Domains in 4" = list("Politics" = d$pol, "History" = d$his,
                             "Econ+Cult" = c(d$eco, d$cul), "Nat.Sci" = d$nat))
}

# The value of expr, whose warnings must be exactly one that matches pattern.
with_warning <- function(expr, pattern) {
  said <- character()
  value <- withCallingHandlers(expr, warning = function(w) {
    said <<- c(said, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  expect_length(said, 1)
  expect_match(said, pattern)
  value
}

# Five quiz persons have more than two responses set aside in their booklet.
build_quiz_job <- function(dir = tempfile("quiz")) {
  with_warning(build_job(knowledge_quiz[knowledge_quiz_parameters$item], knowledge_quiz$booklet,
                         knowledge_quiz$gender, quiz_items(), quiz_categorizations(), dir,
                         maxexcl = 2, minsc = 1),
               paste("^5 of 1075 persons have more NA responses among their booklet's items",
                     "than maxexcl = 2"))
}

# A job of four persons and three items small enough to read whole.
tiny_responses <- function() {
  matrix(c(1, 0, NA, 2,
           0, 1, 1, NA,
           2, 1, 0, 1), nrow = 4, dimnames = list(NULL, c("a", "b", "c")))
}

tiny_items <- function() {
  data.frame(item = c("a", "b", "c"), weight = c(1, 2, 1), step1 = c(-0.5, 0.25, 1e-5),
             step2 = c(0.75, NA, 1.5))
}

tiny_categorizations <- function() list("Two parts" = list(First = c("a", "b"), Second = "c"))

# The quiz's categorizations without the given items.
quiz_categorizations_without <- function(items) {
  lapply(quiz_categorizations(), function(categories) {
    lapply(categories, function(members) setdiff(members, items))
  })
}
