\name{item_covariance}
\alias{item_covariance}
\title{Covariance Matrix of a Fit's Step Parameters}
\description{
  The covariance matrix of the estimated item parameters of an eRm or psychotools fit, mapped
  onto the step parameters of the item table that \code{\link{items_from_erm}} and
  \code{\link{items_from_psychotools}} make of the fit, for the program's
  \option{--item-covariance}.
}
\usage{
item_covariance(fit)
}
\arguments{
  \item{fit}{a model fitted by \code{eRm::RM()}, \code{eRm::PCM()} or \code{eRm::RSM()}, or by
    psychotools' \code{raschmodel()}, \code{rsmodel()} or \code{pcmodel()}.}
}
\details{
  eRm's estimates are the free parameters \eqn{\eta}{eta} with \code{vcov()} their covariance
  matrix \eqn{V}; its easiness parameters are \eqn{\beta = -W\eta}{beta = -W eta} and the
  steps \eqn{d_h = -(\beta_{ih} - \beta_{i,h-1})}{d_h = -(beta_ih - beta_i,h-1)}, so the
  covariance of the steps is \eqn{A W V W^T A^T}{A W V W' A'} with \eqn{A} the differences
  within each item. psychotools gives the covariance of its difficulties
  (\code{itempar()}) and thresholds (\code{threshpar(type = "mode")}) directly. The
  normalisation of the fit (a sum or a first parameter fixed) makes the matrix singular; the
  program takes positive semi-definite matrices.
}
\value{
  A symmetric matrix with rows and columns named \samp{item:step}, the item by its name; or
  \code{NULL} for fits of model code 2 (\code{gpcmodel()}, \code{nplmodel()}), whose
  parameters the program takes as known, and, with a warning, for a fit without a
  covariance matrix.
}
\seealso{\code{\link{build_job}}, \code{\link{items_from_erm}}}
\examples{
if (requireNamespace("psychotools", quietly = TRUE)) {
  responses <- as.matrix(knowledge_quiz[-(1:2)])
  fit <- psychotools::raschmodel(responses)
  sqrt(diag(item_covariance(fit)))[1:5]
}
}
