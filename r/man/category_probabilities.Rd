\name{category_probabilities}
\alias{category_probabilities}
\title{Category Probabilities of an Item Table}
\description{
  The probability of every score of every item in use at given abilities, computed from an
  item table with the program's model formulas (see \code{\link{item_parameters}}). Use it to
  check a conversion of item parameters against the fitting package's own probabilities.
}
\usage{
category_probabilities(items, theta, scale = 1)
}
\arguments{
  \item{items}{an item table.}
  \item{theta}{the abilities.}
  \item{scale}{the discrimination scale (model code 2).}
}
\value{
  A matrix with one row per ability and one column per item in use and score, named
  \code{"item-C0"}, \code{"item-C1"}, \dots (as psychotools names them).
}
\seealso{\code{\link{item_parameters}}}
\examples{
items <- data.frame(item = c("a", "b"), discrimination = c(1.2, 0.8), guessing = c(0.2, 0),
                    step1 = c(0.5, -1), step2 = c(NA, 0.4))
category_probabilities(items, theta = c(-1, 0, 1))
}
