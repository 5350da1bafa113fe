\name{profile_analysis-methods}
\alias{print.profile_job}
\alias{print.profile_analysis}
\alias{summary.profile_analysis}
\alias{print.summary.profile_analysis}
\alias{plot.profile_analysis}
\alias{autoplot.profile_analysis}
\title{Print, Summarize and Plot a Job and a Run}
\description{
  \code{print} shows a job or what a run wrote; \code{summary} the tables of a run per
  categorization: the records by group and disposition, the groups' mean deviation profiles
  (with standard errors and z) and, with the group-level results, the tests and their p
  values; \code{plot} the groups' mean deviation profiles with error bars, one panel per
  categorization (base graphics); \code{autoplot} the same with ggplot2, when it is
  installed.
}
\usage{
\method{print}{profile_job}(x, ...)
\method{print}{profile_analysis}(x, ...)
\method{summary}{profile_analysis}(object, ...)
\method{print}{summary.profile_analysis}(x, digits = 4, ...)
\method{plot}{profile_analysis}(x, which = NULL, level = 0.95, ...)
\method{autoplot}{profile_analysis}(object, which = NULL, level = 0.95, ...)
}
\arguments{
  \item{x, object}{a job from \code{\link{build_job}}, or a run from \code{\link{run_job}}, or
    its summary.}
  \item{digits}{the digits shown.}
  \item{which}{the numbers of the categorizations to plot; all by default.}
  \item{level}{the coverage of the error bars: the mean plus and minus
    \code{qnorm(1 - (1 - level) / 2)} standard errors (1.96 for 0.95).}
  \item{...}{for \code{plot}: graphics arguments. \code{col}, \code{pch}, \code{lty}
    (one value per group, recycled), \code{lwd}, \code{cex}, \code{main}, \code{xlab},
    \code{ylab} and \code{ylim} replace the plot's own; any other (\code{las},
    \code{cex.axis}, \code{mar}, \code{mfrow}, \dots) is set with \code{\link{par}} while
    the plot is drawn. Not used by the other methods.}
}
\details{
  The error bars need the program's standard errors, which the group-level results hold
  (option \option{--groups}); a run without them (\code{groups = FALSE}, or a program
  without that option) is plotted without error bars, and the plot says why.
}
\value{
  \code{print} returns its argument invisibly, \code{summary} an object of class
  \code{"summary.profile_analysis"}, \code{plot} the plotted rows of
  \code{\link{profile_means}} invisibly, \code{autoplot} a ggplot object.
}
