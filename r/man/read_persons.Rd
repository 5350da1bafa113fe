\name{read_persons}
\alias{read_persons}
\alias{read_groups}
\title{Read the Program's Per-Person and Group-Level Results}
\description{
  Read the CSV files that the program writes with \option{--persons} and \option{--groups}.
  \code{\link{run_job}} calls them; they are exported to read files of earlier runs.
}
\usage{
read_persons(path, job = NULL)
read_groups(path)
}
\arguments{
  \item{path}{the file's path.}
  \item{job}{the job from \code{\link{build_job}} whose run wrote the file, or \code{NULL}.}
}
\details{
  Both files follow RFC 4180 (CR LF or LF line ends). An empty field is a value that was not
  computed and becomes \code{NA}; \samp{NaN}, \samp{Inf} and \samp{-Inf} are read as numbers.

  The per-person results have one row per valid data record and categorization, with the
  columns \code{line}, \code{record_start}, \code{booklet}, \code{group},
  \code{categorization}, \code{disposition}, \code{excluded_items}, \code{total_score},
  \code{observed_j}, \code{expected_j}, \code{deviation_j} (j = 1 to 4),
  \code{profile_statistic}, \code{median_statistic}, \code{profile_type}, \code{trivial}
  (logical) and, under model code 2, \code{warm_estimate}, \code{standard_error} and
  \code{estimation_status}. For a job built by \code{\link{build_job}} a first column
  \code{person} holds the person's identifier as it was given. With the job's labels (a job
  from \code{build_job}, or one whose label file \code{\link{read_job}} could read) the
  column \code{group} holds the group's label and \code{group_number} its number.

  The group-level results have the columns \code{categorization}, \code{test} (\code{mean},
  \code{profile}, \code{difference}, \code{equality}, \code{types} or \code{ability}),
  \code{group},
  \code{other_group}, \code{category}, \code{n}, \code{other_n}, \code{mean},
  \code{standard_error}, \code{z}, \code{df}, \code{chi_square}, \code{p_value},
  \code{p_holm}, \code{left_out}, \code{note} and \code{sd} (the standard deviation of a
  group's ability distribution, in the rows of test \code{"ability"} under the mixture of
  model code 2; \code{NA} elsewhere).
}
\value{A data frame.}
\seealso{\code{\link{run_job}}}
