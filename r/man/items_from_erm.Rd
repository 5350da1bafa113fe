\name{items_from_erm}
\alias{items_from_erm}
\alias{items_from_psychotools}
\title{Item Tables from eRm and psychotools Fits}
\description{
  Turn a fitted model into the item table of \code{\link{build_job}}, on the ability scale of
  the fit: \code{category_probabilities()} of the table equals the fit's own category
  probabilities.
}
\usage{
items_from_erm(fit)
items_from_psychotools(fit)
}
\arguments{
  \item{fit}{for \code{items_from_erm}, a model fitted by \code{eRm::RM()}, \code{eRm::PCM()}
    or \code{eRm::RSM()}; for \code{items_from_psychotools}, one fitted by psychotools'
    \code{raschmodel()}, \code{rsmodel()} or \code{pcmodel()} (model code 1), or
    \code{gpcmodel()} or \code{nplmodel()} of type \code{"1PL"}, \code{"2PL"} or
    \code{"3PL"} (model code 2; fitting these needs the package mirt).}
}
\details{
  eRm's parameters are easiness parameters: eRm writes \eqn{P(X = h) \propto \exp(h\theta +
  \beta_{ih})}{P(X = h) proportional to exp(h theta + beta_ih)}, so the steps are
  \eqn{d_h = -(\beta_{ih} - \beta_{i,h-1})}{d_h = -(beta_ih - beta_i,h-1)}; a Rasch item's
  difficulty is \eqn{-\beta_{i1}}{-beta_i1}. An item's number of steps is its highest
  response in the fit's data.

  psychotools: the difficulties of \code{itempar()} (Rasch model) and the thresholds of
  \code{threshpar(type = "mode")} are the steps; \code{discrpar()} gives the discriminations
  and \code{guesspar()} the guessing parameters (model code 2, to be used with the
  discrimination scale 1).

  \code{\link{item_parameters}} gives the formulas for mirt's and TAM's parametrizations.
}
\value{
  An item table: a data frame with the columns \code{item}, \code{weight} (model code 1) or
  \code{discrimination} and \code{guessing} (model code 2), and \code{step1}, \code{step2},
  \dots.
}
\seealso{\code{\link{item_parameters}}, \code{\link{category_probabilities}}}
\examples{
if (requireNamespace("psychotools", quietly = TRUE)) {
  responses <- as.matrix(knowledge_quiz[-(1:2)])
  fit <- psychotools::raschmodel(responses)
  items <- items_from_psychotools(fit)
  head(items)
  theta <- c(-1, 0, 1)
  max(abs(category_probabilities(items, theta) -
          predict(fit, newdata = theta, type = "probability")))
}
}
