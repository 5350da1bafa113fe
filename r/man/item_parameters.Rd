\name{item_parameters}
\alias{item_parameters}
\alias{item-table}
\title{The Item Table and the Parametrizations of Other Packages}
\description{
  The item table gives \code{\link{build_job}} the items' parameters: one row per item, a
  data frame with the columns
  \describe{
    \item{\code{item}}{the item's name: the name of its response column.}
    \item{\code{in_use}}{(optional, \code{TRUE} by default) \code{FALSE} keeps the item in the
      job but out of every estimate; its responses score 0.}
    \item{\code{weight}}{model code 1: the item's integer weight (discrimination index) w.}
    \item{\code{discrimination}, \code{guessing}}{model code 2: the discrimination a and, for
      a dichotomous item, the guessing parameter c (0 when the column is missing).}
    \item{\code{step1}, \code{step2}, \dots}{the step parameters d1, \dots, dm; \code{NA}
      after the item's last step. A dichotomous item has one step, its difficulty; an item
      with m steps has the scores 0 to m.}
  }
}
\section{The program's models}{
  Model code 1 (partial credit model with integer weights):
  \deqn{P(X = x \mid \theta) \propto \exp(w (x \theta - (d_1 + \dots + d_x))), \quad x = 0, \dots, m.}{P(X = x | theta) proportional to exp(w (x theta - (d1 + ... + dx))), x = 0, ..., m.}
  With w = 1 this is the Rasch model (m = 1) or the partial credit model.

  Model code 2 (generalized partial credit model; three-parameter logistic model for
  dichotomous items), with the job's discrimination scale s:
  \deqn{P(X = x \mid \theta) \propto \exp(s a (x \theta - (d_1 + \dots + d_x))),}{P(X = x | theta) proportional to exp(s a (x theta - (d1 + ... + dx))),}
  \deqn{P(X = 1 \mid \theta) = c + (1 - c) / (1 + \exp(-s a (\theta - d_1))).}{P(X = 1 | theta) = c + (1 - c) / (1 + exp(-s a (theta - d1))).}

  \code{\link{category_probabilities}} computes these probabilities from an item table:
  compare them with the fitting package's own to check a conversion.
}
\section{eRm and psychotools}{
  \code{\link{items_from_erm}} and \code{\link{items_from_psychotools}} convert fits of these
  packages. eRm's parameters (\code{betapar}) are easiness parameters, of the opposite sign to
  difficulties: eRm writes \eqn{P(X = h) \propto \exp(h\theta + \beta_{ih})}{P(X = h)
  proportional to exp(h theta + beta_ih)}, so the steps are
  \eqn{d_h = -(\beta_{ih} - \beta_{i,h-1})}{d_h = -(beta_ih - beta_i,h-1)} with
  \eqn{\beta_{i0} = 0}{beta_i0 = 0}, and a Rasch item's difficulty is \eqn{-\beta_{i1}}{-beta_i1}.
  psychotools' difficulties and thresholds (\code{itempar}, \code{threshpar(type = "mode")})
  are the steps as they are; \code{discrpar} gives a and \code{guesspar} c.
}
\section{mirt}{
  mirt reports slope-intercept parameters (\code{coef(fit)}), with \eqn{\theta}{theta} on the
  scale of its latent distribution, N(0, 1) by default:
  \itemize{
    \item \code{"2PL"}, \code{"3PL"}: \eqn{P(X = 1) = g + (1 - g) / (1 + \exp(-(a_1\theta + d)))}{P(X = 1) = g + (1 - g) / (1 + exp(-(a1 theta + d)))}.
      Model code 2 with scale 1: discrimination \eqn{a_1}{a1}, guessing g,
      \eqn{d_1 = -d / a_1}{d1 = -d / a1}. (\code{"4PL"}, with an upper asymptote below 1, has
      no counterpart.)
    \item \code{"gpcm"}: \eqn{P(X = x) \propto \exp(a_1 x \theta + d_x)}{P(X = x) proportional
      to exp(a1 x theta + d_x)} with \eqn{d_0 = 0}{d_0 = 0} (the default scoring 0, 1, \dots,
      m). Model code 2: discrimination \eqn{a_1}{a1}, steps
      \eqn{d_k = -(d_k^{mirt} - d_{k-1}^{mirt}) / a_1}{d_k = -(d_k[mirt] - d_k-1[mirt]) / a1}.
    \item \code{"Rasch"}: the same with \eqn{a_1 = 1}{a1 = 1}: model code 1, weight 1, steps
      \eqn{-(d_k - d_{k-1})}{-(d_k - d_k-1)}; for a dichotomous item the difficulty
      \eqn{-d}{-d}.
    \item \code{coef(fit, IRTpars = TRUE)} gives the difficulties and steps directly: a, b
      (and g) for \code{"2PL"}/\code{"3PL"}, a and \eqn{b_1, \dots, b_m}{b1, ..., bm} for
      \code{"gpcm"}: discrimination a, steps b.
    \item The graded response model (\code{"graded"}) is no partial credit model and has no
      counterpart.
  }
}
\section{TAM}{
  TAM writes \eqn{P(X = x) \propto \exp(b_{ix} \theta + a_{ix}' \xi)}{P(X = x) proportional to
  exp(b_ix theta + a_ix' xi)} with a design matrix A and item parameters
  \eqn{\xi}{xi} (\code{fit$xsi}).
  \itemize{
    \item \code{tam.mml()} with its default design (Rasch model, partial credit model):
      \eqn{P(X = x) \propto \exp(x\theta - (\xi_{i1} + \dots + \xi_{ix}))}{P(X = x)
      proportional to exp(x theta - (xi_i1 + ... + xi_ix))}. Model code 1, weight 1, steps
      \eqn{\xi_{ik}}{xi_ik}.
    \item \code{tam.mml.2pl()} (2PL, \code{irtmodel = "GPCM"}): the slopes multiply only
      \eqn{\theta}{theta}, \eqn{b_{ix} = x a_i}{b_ix = x a_i}:
      \eqn{P(X = x) \propto \exp(x a_i \theta - (\xi_{i1} + \dots + \xi_{ix}))}{P(X = x)
      proportional to exp(x a_i theta - (xi_i1 + ... + xi_ix))}. Model code 2,
      discrimination \eqn{a_i}{a_i}, steps \eqn{\xi_{ik} / a_i}{xi_ik / a_i}.
    \item TAM's IRT parametrization (\code{fit$item_irt}: alpha, beta, tau.Cat1, \dots)
      writes the log-odds of score k against k - 1 as
      \eqn{\alpha(\theta - \beta - \tau_k)}{alpha (theta - beta - tau_k)}: discrimination
      \eqn{\alpha}{alpha}, steps \eqn{\beta + \tau_k}{beta + tau_k}.
    \item Thurstonian thresholds (\code{tam.threshold()}) are not step parameters.
  }
  TAM's designs can be changed freely: check a conversion by comparing
  \code{category_probabilities()} with \code{IRT.irfprob(fit)} at a few abilities.
}
\section{The 1.7 scale}{
  Discriminations on the normal-ogive metric, where \eqn{P(X = 1) = \Phi(a(\theta - b))}{P(X
  = 1) = Phi(a (theta - b))}, or logistic ones reported with the scaling constant
  D = 1.7, give nearly the same curve as \eqn{1 / (1 + \exp(-1.7 a (\theta - b)))}{1 / (1 +
  exp(-1.7 a (theta - b)))} (within 0.01). Keep the discriminations as reported and build the
  job with \code{scale = 1.7}: the program multiplies every discrimination by the scale.
  Parameters from mirt, TAM, eRm and psychotools are on the logistic metric: scale 1.
  Under model code 1 the scale is not used.
}
\section{Where the ability scale matters}{
  Under model code 1 the expected scores given the total score do not depend on the ability,
  nor on where the fit put the zero of its scale. Under model code 2 they depend on the
  ability, and \code{model2_expectations} of \code{\link{run_job}} says where they are
  taken: by default (\code{NULL}) as the program does by default, the mixture over each
  group's ability distribution in the versions that have it, else at each person's Warm
  estimate (\code{"warm-grid"}); \code{"ability-zero"} takes them at
  \eqn{\theta = 0}{theta = 0}, which for a marginal maximum likelihood fit is the mean of the
  latent distribution, so that the zero of the scale matters there.
}
\seealso{\code{\link{items_from_erm}}, \code{\link{category_probabilities}},
  \code{\link{build_job}}}
