\name{run_job}
\alias{run_job}
\title{Run the Program on a Job}
\description{
  Runs profile-analysis on a job, from the job's folder, asking for the per-person results
  (\option{--persons}), the group-level results (\option{--groups}, when the program has that
  option) and the web page (\option{--html}), and reads them back. The program's settings
  (\option{--model2-expectations}, \option{--ability-distribution}, \option{--threads},
  \option{--strict}) are arguments; left at \code{NULL} or \code{FALSE} they are not given,
  and the program's default holds.
}
\usage{
run_job(job, program = NULL, persons = TRUE, groups = TRUE, html = TRUE,
        model2_expectations = NULL, ability_distribution = NULL,
        threads = getOption("profileanalysis.threads"), strict = FALSE, timeout = 0,
        use_item_covariance = TRUE, person_variables = NULL, replicates = NULL,
        by = NULL)
}
\arguments{
  \item{job}{a job from \code{\link{build_job}} or \code{\link{read_job}}, or the path of a
    job definition file.}
  \item{program}{the program's path; see \code{\link{find_program}} for where it is looked
    for when \code{NULL}: by default the program built with the package.}
  \item{persons, groups, html}{\code{TRUE} to write the file in the job's folder under a name
    taken from the job file's name without its extension (for \file{job.txt}:
    \file{job-persons.csv}, \file{job-groups.csv}, \file{job-report.html}), so that the
    outputs of two jobs in one folder never replace each other; \code{FALSE} not to write
    it, or a file name (relative to the job's folder). The group-level results are written
    only by a program that has the option \option{--groups}; with an older program
    \code{groups} is ignored.}
  \item{model2_expectations}{model code 2: at which ability the expected scores are taken,
    \option{--model2-expectations}: \code{"warm-grid"} (at each person's Warm estimate, on a
    grid of 0.05), \code{"ability-zero"} (at ability 0 for everybody) or \code{"mixture"}
    (over the group's ability distribution given the total score). \code{NULL}: the
    program's default, mixture over each group's ability distribution in the versions that
    have it, else warm-grid (\command{profile-analysis --help} names the default of the
    program at hand). Under model code 1 the expected scores do not depend on the ability
    and the setting has no effect.}
  \item{ability_distribution}{model code 2: the form of each group's ability distribution
    for the mixture, \option{--ability-distribution}: \code{"histogram"} or
    \code{"normal"}; \code{NULL}: the program's default. Under model code 1 it is not
    passed on (with a warning). Only programs that list the option in their
    \option{--help} know it.}
  \item{threads}{the threads of the data pass and the analysis, \option{--threads};
    by default the option \code{profileanalysis.threads}, and when that is not set
    (\code{NULL}) the program's default, every core the process may use. No output depends
    on it.}
  \item{strict}{\code{TRUE} gives \option{--strict}, for programs that have it (see their
    \option{--help}).}
  \item{timeout}{seconds after which the run is stopped (0: no limit).}
  \item{use_item_covariance}{\code{TRUE} passes the covariance file of the item parameters
    that \code{\link{build_job}} wrote, if it wrote one, as \option{--item-covariance}; a file
    name (in the job's folder) passes that file; \code{FALSE} none. With it the group-level
    results take in the error of the item parameters and have the column
    \code{parameter_share}.}
  \item{person_variables}{a person-variables file (CSV) of the records' weights, replicate
    weights and grouping columns, given as \option{--person-variables}; \code{NULL}: none.}
  \item{replicates}{the variance formula of its replicate weights, \code{"jk2"},
    \code{"brr"} or \code{"fay=K"} (\option{--replicates}).}
  \item{by}{the names of its grouping columns (\option{--by}).}
}
\details{
  The program is first asked for its version (\option{--version}). A program that has no
  such option answers with its usage line, which still shows that it is profile-analysis; its
  version is then \code{NA}. A program that answers neither way is not used. Whether it has
  \option{--groups} is read from its \option{--help} output.

  When the run aborts, \code{run_job} stops with an error of class
  \code{"profile_analysis_error"} whose message holds the program's own \samp{ ***Error}
  lines; the whole console output is in its element \code{console}. The warnings the program
  writes on its console (lines beginning \samp{***WARNING}, with the lines that continue
  them) are given as R warnings, one for each.
}
\value{
  An object of class \code{"profile_analysis"}, a list with
  \item{job}{the job.}
  \item{program, version}{the program's path and version (\code{NA} when unknown).}
  \item{groups_supported}{whether the program has \option{--groups}.}
  \item{arguments}{the program's command line, after the program's path.}
  \item{report}{the report, one element per line.}
  \item{persons}{the per-person results (see \code{\link{read_persons}}), or \code{NULL}.}
  \item{groups}{the group-level results (see \code{\link{read_groups}}), or \code{NULL}.}
  \item{html}{the path of the web page, or \code{NULL}.}
  \item{console}{what the program wrote on standard output.}
}
\seealso{\code{\link{profile_analysis}}, \code{\link{summary.profile_analysis}},
  \code{\link{plot.profile_analysis}}, \code{\link{as.data.frame.profile_analysis}},
  \code{\link{profile_means}}}
\examples{
items <- data.frame(item = knowledge_quiz_parameters$item, weight = 1,
                    step1 = knowledge_quiz_parameters$rasch_difficulty)
domains <- split(knowledge_quiz_parameters$item, knowledge_quiz_parameters$domain)
job <- build_job(knowledge_quiz[-(1:2)], knowledge_quiz$booklet, knowledge_quiz$gender,
                 items, list("Pol+Hist vs rest" = list(
                   "Pol+Hist" = c(domains$pol, domains$his),
                   "Other" = c(domains$eco, domains$cul, domains$nat))),
                 dir = tempfile("quiz"), maxexcl = 2)
if (!inherits(try(find_program(), silent = TRUE), "try-error")) {
  result <- run_job(job, threads = 2)
  result
  head(result$report, 12)
  head(result$persons)
}
}
