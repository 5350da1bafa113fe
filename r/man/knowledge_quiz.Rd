\name{knowledge_quiz}
\alias{knowledge_quiz}
\alias{knowledge_quiz_parameters}
\docType{data}
\title{Knowledge Quiz: Responses of 1075 Students to 45 General-Knowledge Items}
\description{
  Real responses of 1075 university students to a 45-item general-knowledge quiz, arranged
  in three booklets of 30 items, as in the knowledge-quiz example of the program's repository
  (\file{examples/knowledge-quiz}); and the item parameters of that example.
}
\usage{
knowledge_quiz
knowledge_quiz_parameters
}
\format{
  \code{knowledge_quiz}: a data frame with 1075 rows (persons, in the order of the source)
  and 47 columns:
  \describe{
    \item{\code{gender}}{a factor with the levels \code{female} (417 persons) and \code{male}
      (658).}
    \item{\code{booklet}}{the booklet the person answered, 1 to 3.}
    \item{\code{pol1}, \dots, \code{pol9}, \code{his1}, \dots, \code{his9}, \code{eco1},
      \dots, \code{eco9}, \code{cul1}, \dots, \code{cul9}, \code{nat1}, \dots, \code{nat9}}{the
      items of the five domains politics, history, economy, culture and natural sciences: 1
      correct, 0 wrong, \code{NA} not administered (the 15 items outside the person's booklet,
      and 322 responses set aside at random).}
  }
  \code{knowledge_quiz_parameters}: a data frame with one row per item: \code{item} (the
  column name), \code{domain} (a factor: \code{pol}, \code{his}, \code{eco}, \code{cul},
  \code{nat}), \code{rasch_difficulty} (Rasch model, conditional maximum likelihood, sum
  zero), \code{twopl_slope}, \code{twopl_intercept} and \code{twopl_difficulty}
  (two-parameter logistic model, marginal maximum likelihood with a standard normal ability
  distribution: \eqn{P(1) = 1 / (1 + \exp(-(a\theta + d)))}{P(1) = 1 / (1 + exp(-(a theta +
  d)))}, difficulty \eqn{-d/a}{-d/a}). The parameters were estimated from the complete
  responses, before the booklets were formed.
}
\details{
  Booklet 1 holds the items 1-6, 10-15, 19-24, 28-33 and 37-42 (in column order), booklet 2
  the items 4-9, 13-18, 22-27, 31-36 and 40-45, booklet 3 the items 1-3, 7-12, 16-21, 25-30,
  34-39 and 43-45; each person was given one at random. Then 1 \% of the responses in the
  booklets were set aside at random as not administered. Item 23 (\code{eco5}) has a negative
  slope in the two-parameter model.
}
\source{
  The data set \code{SPISA} of the R package psychotree (version 0.16-0; licence GPL-2 |
  GPL-3), a subsample of the online quiz \dQuote{Studentenpisa} that SPIEGEL Online ran in
  2009: university students enrolled in Bavaria who answered the same questionnaire. The
  booklets and the responses set aside were added for the program's example job; this data
  set was made from that job's files (\file{examples/knowledge-quiz}: \file{responses.dat},
  \file{booklets.txt}) and the parameter table written with it, by the script
  \file{data-raw/knowledge-quiz.R} of the package's source. The responses that are not
  \code{NA} are those of \code{SPISA}.
}
\references{
  Strobl C, Kopf J, Zeileis A (2015). Rasch Trees: A New Method for Detecting Differential
  Item Functioning in the Rasch Model. \emph{Psychometrika}, 80(2), 289-316.
  \doi{10.1007/s11336-013-9388-3}

  Trepte S, Verbeet M (2010). \emph{Allgemeinbildung in Deutschland - Erkenntnisse aus dem
  SPIEGEL-Studentenpisa-Test}. VS Verlag, Wiesbaden.
}
\examples{
table(knowledge_quiz$booklet, knowledge_quiz$gender)
colMeans(knowledge_quiz[-(1:2)], na.rm = TRUE)
head(knowledge_quiz_parameters)
}
\keyword{datasets}
