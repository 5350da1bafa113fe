\name{run_job}
\alias{run_job}
\title{Run the Program on a Job}
\description{
  Runs profile-analysis on a job, from the job's folder, asking for the per-person results
  (\option{--persons}), the group-level results (\option{--groups}, when the program has that
  option) and the web page (\option{--html}), and reads them back.
}
\usage{
run_job(job, program = NULL, persons = TRUE, groups = TRUE, html = TRUE,
        timeout = 0)
}
\arguments{
  \item{job}{a job from \code{\link{build_job}} or \code{\link{read_job}}, or the path of a
    job definition file.}
  \item{program}{the program's path; see \code{\link{find_program}} for where it is looked
    for when \code{NULL}.}
  \item{persons, groups, html}{\code{TRUE} to write the file under its usual name in the job's
    folder (\file{persons.csv}, \file{groups.csv}, \file{report.html}), \code{FALSE} not to
    write it, or a file name (relative to the job's folder). The group-level results are
    written only by a program that has the option \option{--groups}; with an older program
    \code{groups} is ignored.}
  \item{timeout}{seconds after which the run is stopped (0: no limit).}
}
\details{
  The program is first asked for its version (\option{--version}). A program that has no
  such option answers with its usage line, which still shows that it is profile-analysis; its
  version is then \code{NA}. A program that answers neither way is not used. Whether it has
  \option{--groups} is read from its \option{--help} output.

  When the run aborts, \code{run_job} stops with an error of class
  \code{"profile_analysis_error"} whose message holds the program's own \samp{ ***Error}
  lines; the whole console output is in its element \code{console}.
}
\value{
  An object of class \code{"profile_analysis"}, a list with
  \item{job}{the job.}
  \item{program, version}{the program's path and version (\code{NA} when unknown).}
  \item{groups_supported}{whether the program has \option{--groups}.}
  \item{report}{the report, one element per line.}
  \item{persons}{the per-person results (see \code{\link{read_persons}}), or \code{NULL}.}
  \item{groups}{the group-level results (see \code{\link{read_groups}}), or \code{NULL}.}
  \item{html}{the path of the web page, or \code{NULL}.}
  \item{console}{what the program wrote on standard output.}
}
\seealso{\code{\link{summary.profile_analysis}}, \code{\link{plot.profile_analysis}},
  \code{\link{profile_means}}}
\examples{
\dontrun{
result <- run_job(job)          # job from build_job()
result
cat(result$report, sep = "\n")
head(result$persons)
plot(result)
browseURL(result$html)

# A bundled job file:
run_job("examples/knowledge-quiz/rasch.job", program = "build/profile-analysis")
}
}
