\name{build_job}
\alias{build_job}
\title{Write a Job from R Objects}
\description{
  Writes the five files of a job of the program profile-analysis into a folder, named after
  the job (\code{name}, by default \code{"job"}): the job definition file \file{job.txt}, the
  label file \file{job-labels.txt}, the item and category file \file{job-items.txt}, the
  booklet definition file \file{job-booklets.txt} and the data file \file{job-data.txt}; the
  report will be \file{job-report.txt}. Everything the program would refuse, and everything
  it would silently read otherwise than meant, is checked first: a fault stops with an R error
  that names the item, person, booklet or category, and no file is written. Files of the same
  names already in the folder are not replaced unless \code{overwrite = TRUE}.
  \code{\link{profile_analysis}} builds and runs a job in one call.
}
\usage{
build_job(responses, booklet = NULL, group = NULL, items, categorizations, dir,
          maxexcl = 0, minsc = 1, booklet_items = NULL, exclusion_code = NULL,
          scale = 1, person_id = NULL, name = "job", overwrite = FALSE,
          item_covariance = TRUE)
}
\arguments{
  \item{responses}{a numeric matrix or a data frame of numeric columns: one row per person,
    one column per item, named with the item's name. A response is a score from 0 to the
    item's maximum score, or \code{NA} for an item the person was not given (or did not
    reach, or omitted: whatever is to be set aside).}
  \item{booklet}{the booklet (test form) of every person: a factor (booklets 1, 2, ... in the
    order of its levels), or any distinct codes (numbers such as 10, 20, 30, or text), which
    are numbered 1, 2, ... in sorted order. With \code{booklet_items}, positive whole numbers
    are the booklet numbers, the positions in \code{booklet_items}. \code{NULL} (the default)
    derives the booklets from the items each person answered: one booklet for each pattern
    of answered items, so that an \code{NA} is never counted as a missing response.}
  \item{group}{the group of every person: a factor, whose levels are the group labels of the
    report; anything else is made a factor. \code{NULL}: one group, \code{"all"}.}
  \item{items}{the item table: one row per item; see \code{\link{item_parameters}}. Its
    columns say the model: \code{weight} for model code 1, \code{discrimination} (and
    \code{guessing}) for model code 2. A model fitted by eRm (\code{RM}, \code{PCM},
    \code{RSM}) or psychotools (\code{raschmodel}, \code{rsmodel}, \code{pcmodel},
    \code{gpcmodel}, \code{nplmodel}) is converted by \code{\link{items_from_erm}} or
    \code{\link{items_from_psychotools}}.}
  \item{categorizations}{a named list of categorizations; the names are their labels. Each is
    a named list of 2 to 4 categories; the names are the category labels, each category a
    character vector of item names. An item that no category of a categorization names takes
    no part in it.}
  \item{dir}{the folder the files are written to; it is created when missing.}
  \item{maxexcl}{MAXEXCL: the largest number of \code{NA} responses in a person's booklet with
    which the person is still analysed.}
  \item{minsc}{MINSC: total scores below \code{minsc}, or above the item set's maximum minus
    \code{minsc}, are extreme and left out. At least 1.}
  \item{booklet_items}{the items of every booklet: a list with one character vector of item
    names per booklet, in booklet order, in the order in which the data records are to hold
    them. By default each booklet holds the items that at least one of its persons has a
    response to, in column order.}
  \item{exclusion_code}{the code written for \code{NA}. By default the first of 9, 99, 999,
    \dots that is above every item's maximum score and every response.}
  \item{scale}{the discrimination scale of model code 2, by which the program multiplies
    every discrimination (1.7 for discriminations on the normal-ogive metric).}
  \item{person_id}{identifiers of the persons, written at the start of each data record (at
    most 30 printable ASCII characters each, unique; numbers are written without an
    exponent). By default the row names of \code{responses}, else the row numbers. The
    per-person results give them back as they were given.}
  \item{name}{the job's name, which its files are named after: letters, digits, \samp{.},
    \samp{_} and \samp{-}. Jobs of different names can share a folder.}
  \item{overwrite}{\code{TRUE} to replace files of the job's names in \code{dir}; by
    default such a file stops \code{build_job} before anything is written.}
  \item{item_covariance}{the covariance matrix of the item parameters' estimates, which
    \code{\link{run_job}} passes to the program (\option{--item-covariance}) so that the group
    tests take in the parameters' error. \code{TRUE} (the default) takes it from a fit of
    model code 1 given as \code{items} (\code{\link{item_covariance}}); a matrix gives it
    directly, its rows and columns named \samp{item:step} by the items' names; \code{FALSE}
    writes none. It is written to \file{<name>-item-covariance.csv}, named by the items'
    numbers in the item file.}
}
\details{
  The data file holds one record per person: the identifier right-aligned in the first
  columns, a blank, the booklet number, a blank, the group number, a blank, and the responses
  to the booklet's items in booklet order, each in a field as wide as the widest response or
  code (record layout code 0). Line 10 of the job definition file states this layout as six
  numbers; for identifiers of up to four characters, one-digit booklet and group numbers and
  one-column responses it is \code{6 1 8 1 10 1}. An \code{NA} response to an item of the
  person's booklet is written as the exclusion code.

  The checks, beyond the form of every argument: every response column has one row in the
  item table and the table no other rows; a response is a whole number from 0 to 32767 and, for
  an item in use, at most its maximum score; with \code{booklet_items}, no person has a
  response to an item outside the person's booklet; every booklet has items; an item in use has
  step parameters, a weight that is a whole number of 0 or more (model code 1), a
  discrimination above 0 and a guessing parameter from 0 up to 1 for a dichotomous item and of
  0 for a partial credit item (model code 2), and parameters whose exponential terms stay
  within the range of doubles; a categorization has 2 to 4 categories, each with items of the
  responses, and no item in two of them; a booklet's maximum score fits the program's score
  tables (16383); the exclusion code is no score of an item in use; a booklet's item list fits
  one line of the booklet file and a record the 2047 columns the program reads. A label longer
  than 16 characters gives a warning: the report shows its first 16.

  Warnings say when persons would leave the analysis without a word: a person without a
  single response is left out of the job (the count and the first such person are named),
  and the count of persons with more \code{NA} responses among their booklet's items than
  \code{maxexcl} allows is given, whom the program leaves out of the analyses as \dQuote{too
  many missings} (with the default \code{maxexcl = 0}, a single \code{NA} is enough; a single
  booklet given for a design of several booklets leaves every person out).
}
\value{
  An object of class \code{"profile_job"}: a list with the folder (\code{dir}), the file names
  (\code{job_file}, \code{report_file}, \code{files}), the model code, the item names, the
  labels, the booklets' items, the person identifiers and the settings. Pass it to
  \code{\link{run_job}}.
}
\seealso{\code{\link{run_job}}, \code{\link{item_parameters}}, \code{\link{read_job}}}
\examples{
p <- knowledge_quiz_parameters
items <- data.frame(item = p$item, weight = 1, step1 = p$rasch_difficulty)
by_domain <- split(p$item, p$domain)
categorizations <- list(
  "Domains in 2" = list("Pol+Hist+Econ" = c(by_domain$pol, by_domain$his, by_domain$eco),
                        "Cult+Nat.Sci" = c(by_domain$cul, by_domain$nat)))
job <- build_job(knowledge_quiz[p$item], knowledge_quiz$booklet, knowledge_quiz$gender,
                 items, categorizations, dir = file.path(tempdir(), "quiz"),
                 maxexcl = 2, minsc = 1, overwrite = TRUE)
job
readLines(file.path(job$dir, "job.txt"))

# Booklets from the items each person answered: no NA counts as missing.
derived <- build_job(knowledge_quiz[p$item], NULL, knowledge_quiz$gender, items,
                     categorizations, dir = file.path(tempdir(), "quiz"), name = "derived")
length(derived$booklets)

# A fault names what is wrong:
bad <- categorizations
bad[[1]][[2]] <- c(bad[[1]][[2]], "art1")
try(build_job(knowledge_quiz[p$item], knowledge_quiz$booklet, knowledge_quiz$gender,
              items, bad, dir = file.path(tempdir(), "bad")))
}
