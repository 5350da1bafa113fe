\name{profile_means}
\alias{profile_means}
\title{The Groups' Mean Deviation Profiles}
\description{
  The mean deviation of every group in every category of every categorization of a run: from
  the group-level results when the program wrote them, with the program's standard errors;
  else computed from the per-person results, without standard errors.
}
\usage{
profile_means(x)
}
\arguments{
  \item{x}{a run, from \code{\link{run_job}}.}
}
\value{
  A data frame with the columns \code{categorization}, \code{categorization_label},
  \code{group} (the label), \code{category}, \code{category_label}, \code{n} (persons in the
  analyses), \code{mean}, \code{standard_error} and \code{z} (the mean over its standard
  error; \code{NA} without the group-level results).
}
\seealso{\code{\link{plot.profile_analysis}}}
