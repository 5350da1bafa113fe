\name{read_job}
\alias{read_job}
\title{Read an Existing Job Definition File}
\description{
  Reads a job definition file written by hand (or by another tool), so that
  \code{\link{run_job}} can run it. The program is run from the job file's folder, so the
  file names inside the job are taken relative to that folder.
}
\usage{
read_job(path)
}
\arguments{
  \item{path}{the path of the job definition file.}
}
\value{
  An object of class \code{"profile_job"} with the folder, the job file's name, the report
  file's name (line 11), the input files' names (lines 6 to 9), the model code and, when the
  label file can be read, the group, categorization and category labels.
}
\details{
  The counts are read from the start of lines 1, 2 and 5 (blanks or commas between values,
  \code{r*v} for \code{r} copies of \code{v}); a job whose lines do not each hold their values
  is still run, without labels.
}
\seealso{\code{\link{run_job}}, \code{\link{build_job}}}
\examples{
job <- build_job(matrix(c(1, 0, 1, 1, 0, 0, 1, 0), 4, 2, dimnames = list(NULL, c("a", "b"))),
                 booklet = 1, group = rep(c("x", "y"), 2),
                 items = data.frame(item = c("a", "b"), weight = 1, step1 = c(0, 0.5)),
                 categorizations = list(c = list(A = "a", B = "b")),
                 dir = file.path(tempdir(), "tiny"))
read_job(file.path(job$dir, "job.txt"))
}
