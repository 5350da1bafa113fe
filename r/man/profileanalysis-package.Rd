\name{profileanalysis-package}
\alias{profileanalysis-package}
\alias{profileanalysis}
\docType{package}
\title{Jobs, Runs and Results of the Program profile-analysis}
\description{
  The batch program \command{profile-analysis} compares, for every person and every
  categorization of the items, the observed score in each category with the score expected
  given the person's total score, and reports per group of persons how these deviation
  profiles are distributed. This package writes the program's input files from R objects,
  runs the program and reads its results back into R.
}
\details{
  \itemize{
    \item \code{\link{build_job}} writes a job (label, item and category, booklet definition,
      data and job definition files) from a response matrix, the booklet and group of every
      person, an item table and the categorizations, after checking everything the program
      would refuse.
    \item \code{\link{run_job}} runs the program on a job and returns an object of class
      \code{"profile_analysis"} with the report, the per-person results, the group-level
      results and the path of the web page; \code{\link[=summary.profile_analysis]{summary}}
      and \code{\link[=plot.profile_analysis]{plot}} show them.
    \item \code{\link{items_from_erm}} and \code{\link{items_from_psychotools}} turn fitted
      models into item tables; \code{\link{item_parameters}} describes the table and the
      conversions from other packages' parametrizations.
    \item \code{\link{knowledge_quiz}} is a real data set to try it on.
  }
  The package uses base R only. It comes with the program: installing the package builds it
  from the program's C++ sources (with CMake, a C++20 compiler and the Boost headers), and
  \code{run_job} uses that build unless told otherwise (see \code{\link{find_program}}).
  \code{\link{profile_analysis}} builds and runs a job in one call, and
  \code{\link[=as.data.frame.profile_analysis]{as.data.frame}} gives the results in long
  form.
}
\examples{
items <- data.frame(item = knowledge_quiz_parameters$item, weight = 1,
                    step1 = knowledge_quiz_parameters$rasch_difficulty)
domains <- split(knowledge_quiz_parameters$item, knowledge_quiz_parameters$domain)
job <- build_job(knowledge_quiz[-(1:2)], knowledge_quiz$booklet, knowledge_quiz$gender,
                 items, list("Pol+Hist vs rest" = list(
                   "Pol+Hist" = c(domains$pol, domains$his),
                   "Other" = c(domains$eco, domains$cul, domains$nat))),
                 dir = tempfile("quiz"), maxexcl = 2)
job
if (!inherits(try(find_program(), silent = TRUE), "try-error")) {
  result <- run_job(job, threads = 2)
  summary(result)
  plot(result)
}
}
\keyword{package}
