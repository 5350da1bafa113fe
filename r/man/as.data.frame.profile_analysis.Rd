\name{as.data.frame.profile_analysis}
\alias{as.data.frame.profile_analysis}
\alias{coef.profile_analysis}
\alias{warm_estimates}
\title{The Results of a Run in Long Form}
\description{
  \code{as.data.frame} gives the per-person results, the groups' mean deviations, the
  tests, the groups' ability distributions or the items' deviations inside the categories
  of a run as a data frame in long form, with the labels of the groups,
  categorizations and categories; \code{coef} the groups' mean deviations with their
  standard errors and z; \code{warm_estimates} the persons' Warm estimates (model code 2).
}
\usage{
\method{as.data.frame}{profile_analysis}(x, row.names = NULL, optional = FALSE,
              type = c("persons", "groups", "tests", "abilities", "items"), ...)
\method{coef}{profile_analysis}(object, ...)
warm_estimates(x)
}
\arguments{
  \item{x, object}{a run, from \code{\link{run_job}} or \code{\link{profile_analysis}}.}
  \item{row.names}{row names for the frame, or \code{NULL}.}
  \item{optional}{not used.}
  \item{type}{which results: \code{"persons"}, \code{"groups"}, \code{"tests"},
    \code{"abilities"} or \code{"items"}.}
  \item{...}{not used.}
}
\value{
  A data frame.
  \describe{
    \item{\code{type = "persons"}}{one row per person, categorization and category (only the
      categories the categorization has): \code{person}, \code{line} (of the data file),
      \code{booklet}, \code{group} (the label), \code{categorization},
      \code{categorization_label}, \code{category}, \code{category_label},
      \code{disposition}, \code{excluded_items}, \code{total_score}, \code{observed},
      \code{expected} and \code{deviation} (\code{NA} for a person outside the analyses).}
    \item{\code{type = "groups"}, \code{coef}}{one row per group, categorization and
      category: \code{categorization}, \code{categorization_label}, \code{group},
      \code{category}, \code{category_label}, \code{n}, \code{mean},
      \code{standard_error} and \code{z} (the last two \code{NA} without the group-level
      results); see \code{\link{profile_means}}.}
    \item{\code{type = "tests"}}{one row per test of the group-level results:
      \code{categorization}, \code{categorization_label}, \code{test}, \code{group},
      \code{other_group}, \code{n}, \code{other_n}, \code{df}, \code{chi_square},
      \code{p_value}, \code{p_holm}, \code{left_out} and \code{note} (see
      \code{\link{read_groups}}).}
    \item{\code{type = "abilities"}}{one row per group and categorization of a run under
      model code 2 with the mixture (\code{model2_expectations = "mixture"}, the default
      there): the group's ability distribution as the expected scores took it, fitted by
      marginal maximum likelihood. \code{categorization}, \code{categorization_label},
      \code{group}, \code{n} (the records it was fitted to: those in the analyses and those
      of an extreme score; 0 for a group without any, which takes the distribution of all
      groups together), \code{mean}, \code{sd} and \code{note} (that pooled distribution, or
      a fit that did not converge). An error for a run without them.}
    \item{\code{type = "items"}}{one row per group, categorization, category and item of the
      group-level results: the item's mean deviation inside its category, the mean over the
      group's persons in the analyses of the item's score less its expectation given the
      person's items and total score (0 for a person without the item, so that the items of a
      category add up to its mean deviation). \code{categorization},
      \code{categorization_label}, \code{group}, \code{category}, \code{category_label},
      \code{item} (its number), \code{item_name} (for a job of \code{\link{build_job}}),
      \code{n}, \code{mean}, \code{standard_error} (from the items' conditional variances),
      \code{z}, \code{p_value} (two-sided), \code{p_holm} (or \code{p_bh}: adjusted over the
      group's items of the categorization) and \code{note}. An error for a run without
      them (a program before them).}
    \item{\code{warm_estimates}}{one row per valid record: \code{person}, \code{line},
      \code{booklet}, \code{group}, \code{total_score}, \code{warm_estimate},
      \code{standard_error} and \code{estimation_status}. Model code 2 only: under model
      code 1 the program computes no Warm estimates.}
  }
}
\seealso{\code{\link{run_job}}, \code{\link{read_persons}}}
\examples{
\dontrun{
result <- profile_analysis(responses, items, categorizations, group = gender)
head(as.data.frame(result))
coef(result)
as.data.frame(result, type = "tests")
as.data.frame(result, type = "abilities")  # model code 2
}
}
