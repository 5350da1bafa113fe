\name{find_program}
\alias{find_program}
\title{Find the Program profile-analysis}
\description{
  Finds the program's executable: the argument \code{program}, else the option
  \code{profileanalysis.program}, else the environment variable \env{PROFILE_ANALYSIS}, else
  the program built with the package when it was installed (in its folder \file{bin}), else
  \command{profile-analysis} on the \env{PATH}.
}
\usage{
find_program(program = NULL)
}
\arguments{
  \item{program}{the program's path, or \code{NULL}.}
}
\value{The program's normalized path. An error when it is not found, does not exist or is not
  executable, saying where the path came from.}
\examples{
try(find_program())
\dontrun{
options(profileanalysis.program = "~/profile-analysis/build/profile-analysis")
find_program()
}
}
