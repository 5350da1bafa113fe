\name{profile_analysis}
\alias{profile_analysis}
\title{From R Data to the Results in One Call}
\description{
  Builds a job from the responses, the item parameters (or a fitted model) and the
  categorizations in a folder of its own, runs the program on it and returns the run: what
  \code{\link{build_job}} followed by \code{\link{run_job}} does.
}
\usage{
profile_analysis(responses, items, categorizations, group = NULL, booklet = NULL,
                 dir = NULL, overwrite = FALSE, ...)
}
\arguments{
  \item{responses}{one row per person, one column per item: see \code{\link{build_job}}.}
  \item{items}{the item table (see \code{\link{item_parameters}}), or a model fitted by eRm
    or psychotools, converted by \code{\link{items_from_erm}} or
    \code{\link{items_from_psychotools}}.}
  \item{categorizations}{a named list of categorizations, each a named list of 2 to 4
    categories of item names: see \code{\link{build_job}}.}
  \item{group}{the group of every person; \code{NULL}: one group.}
  \item{booklet}{the booklet of every person, any distinct codes; \code{NULL} (the default):
    derived from the items each person answered.}
  \item{dir}{the folder of the job: \code{NULL} for a new temporary folder (below
    \code{tempdir()}), or a folder that is new or empty.}
  \item{overwrite}{\code{TRUE} allows a folder that is not empty and replaces the job's files
    in it.}
  \item{...}{further arguments, by name, of \code{\link{build_job}} (\code{maxexcl},
    \code{minsc}, \code{booklet_items}, \code{exclusion_code}, \code{scale},
    \code{person_id}, \code{name}, \code{item_covariance}) and of \code{\link{run_job}}
    (\code{program}, \code{persons}, \code{groups}, \code{html},
    \code{model2_expectations}, \code{ability_distribution}, \code{threads}, \code{strict},
    \code{timeout}, \code{use_item_covariance}).}
}
\details{
  With \code{items} a fit of eRm or psychotools of model code 1, the fit's covariance matrix
  of its parameters goes with the job by default (see \code{item_covariance} of
  \code{\link{build_job}}): the group tests then count the item parameters as estimates.
  When the fit was made on the same responses, the tests are conservative (see the user
  guide); \code{item_covariance = FALSE} treats the parameters as known.

  The warnings of \code{build_job} (persons left out, persons with too many \code{NA}
  responses for \code{maxexcl}) and of \code{run_job} (the program's console warnings) are
  passed on.
}
\value{
  The run: an object of class \code{"profile_analysis"} (see \code{\link{run_job}}), for
  \code{summary}, \code{plot}, \code{coef}, \code{as.data.frame} and
  \code{\link{warm_estimates}}.
}
\seealso{\code{\link{build_job}}, \code{\link{run_job}},
  \code{\link{as.data.frame.profile_analysis}}}
\examples{
p <- knowledge_quiz_parameters
items <- data.frame(item = p$item, weight = 1, step1 = p$rasch_difficulty)
d <- split(p$item, p$domain)
parts <- list("Domains in 2" = list("Pol+Hist+Econ" = c(d$pol, d$his, d$eco),
                                    "Cult+Nat.Sci" = c(d$cul, d$nat)))
if (!inherits(try(find_program(), silent = TRUE), "try-error")) {
  result <- profile_analysis(knowledge_quiz[p$item], items, parts,
                             group = knowledge_quiz$gender, threads = 2)
  summary(result)
  head(as.data.frame(result, type = "groups"))
  plot(result)
}
}
