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
                 dir = NULL, overwrite = FALSE, weights = NULL, replicates = NULL,
                 replicate_type = "jk2", by = NULL, ...)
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
  \item{weights}{the sampling weight of every person (positive numbers, one per row of
    \code{responses}); \code{NULL}: no weights. With \code{weights}, \code{replicates} or
    \code{by} the groups and persons files carry the program's weighted group results.}
  \item{replicates}{a matrix of replicate weights, one row per person and one column per
    replicate (non-negative numbers), which needs \code{weights}; \code{NULL}: the model's
    covariance, weighted.}
  \item{replicate_type}{the variance formula of \code{replicates}: \code{"jk2"} (paired
    jackknife), \code{"brr"} or \code{"fay=K"} (Fay's variant, \code{"fay=0.5"} for 80
    replicates as PISA publishes them).}
  \item{by}{a data frame of grouping columns, one row per person: the weighted results are
    given per observed combination of their values (their labels joined by a multiplication
    sign between blanks).}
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

  The weights, replicate weights and grouping columns go to the program in a person-variables
  file in the job's folder, keyed by the line of each person's record (see the user guide's
  page on weights). They change nothing in the report or in a person's own results; the
  \code{groups} of the run then hold the weighted means, standard errors and tests, with the
  columns \code{weight_sum}, \code{other_weight_sum}, \code{level} and
  \code{expected_weight_sum}, and the \code{persons} the columns \code{weight} and
  \code{weighted_group}; both carry the program's description of the weighting in the
  attribute \code{"weighting"}.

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
