# print, summary and plot methods of jobs and runs.

print.profile_job <- function(x, ...) {
  cat("profile-analysis job", file.path(x$dir, x$job_file), "\n")
  if (!is.null(x$persons)) {
    cat(sprintf("  model code %d: %d persons, %d items, %d booklets, groups %s\n", x$model,
                x$persons, length(x$items), length(x$booklets),
                paste(x$group_labels, collapse = ", ")))
    cat(sprintf("  NA written as %d; MAXEXCL %d, MINSC %d\n", x$exclusion_code, x$maxexcl,
                x$minsc))
  }
  if (!is.null(x$categorizations)) {
    for (j in seq_along(x$categorizations)) {
      cat(sprintf("  categorization %d, %s: %s\n", j, x$categorizations[j],
                  paste(x$category_labels[[j]], collapse = " | ")))
    }
  }
  cat("  report:", x$report_file, "\n")
  invisible(x)
}

version_text <- function(x) {
  if (is.na(x$version)) "(version unknown: the program has no --version)" else x$version
}

print.profile_analysis <- function(x, ...) {
  cat("profile-analysis", version_text(x), "ran", file.path(x$job$dir, x$job$job_file), "\n")
  cat("  report:", file.path(x$job$dir, x$job$report_file), sprintf("(%d lines)\n",
                                                                    length(x$report)))
  if (!is.null(x$persons)) {
    cat(sprintf("  per-person results: %d rows, %d valid records\n", nrow(x$persons),
                length(unique(x$persons$line))))
  }
  if (!is.null(x[["groups"]])) {
    cat(sprintf("  group-level results: %d rows\n", nrow(x[["groups"]])))
  } else if (!x$groups_supported) {
    cat("  group-level results: not written (the program has no --groups)\n")
  }
  if (!is.null(x$html)) cat("  web page:", x$html, "\n")
  cat("summary() shows the tables, plot() the mean deviation profiles.\n")
  invisible(x)
}

summary.profile_analysis <- function(object, ...) {
  dispositions <- NULL
  if (!is.null(object$persons)) {
    persons <- object$persons
    labels <- object$job$group_labels
    number <- group_numbers(persons)
    group <- if (!is.null(labels)) short_label(labels)[number] else persons$group
    dispositions <- lapply(split(seq_len(nrow(persons)), persons$categorization), function(rows) {
      table(group = factor(group[rows], levels = unique(c(short_label(labels), group[rows]))),
            disposition = factor(persons$disposition[rows],
                                 levels = c("in analyses", "extreme score",
                                            "too many missings", "not applicable")))
    })
  }
  groups <- object[["groups"]]  # exactly: object$groups would also match groups_supported
  tests <- if (!is.null(groups)) {
    groups[!groups$test %in% c("mean", "ability", "person_fit"), , drop = FALSE]
  }
  structure(list(run = object, means = profile_means(object), dispositions = dispositions,
                 tests = tests), class = "summary.profile_analysis")
}

print.summary.profile_analysis <- function(x, digits = 4, ...) {
  run <- x$run
  cat("profile-analysis", version_text(run), "on", file.path(run$job$dir, run$job$job_file),
      "\n")
  for (j in sort(unique(x$means$categorization))) {
    means <- x$means[x$means$categorization == j, , drop = FALSE]
    cat("\nCategorization ", j, ": ", means$categorization_label[1], "\n", sep = "")
    if (!is.null(x$dispositions)) {
      cat("\nRecords by group and disposition:\n")
      print(x$dispositions[[as.character(j)]])
    }
    cat("\nMean deviation profiles",
        if (all(is.na(means$standard_error))) paste0(" (", no_errors_reason(run), ")"), ":\n",
        sep = "")
    shown <- data.frame(group = means$group, n = means$n, category = means$category_label,
                        mean = round(means$mean, digits),
                        standard_error = round(means$standard_error, digits),
                        z = round(means$z, digits - 2))
    print(shown, row.names = FALSE)
    if (!is.null(x$tests)) {
      adjusted <- intersect(c("p_holm", "p_bh"), names(x$tests))
      tests <- x$tests[x$tests$categorization == j, c("test", "group", "other_group", "df",
                                                      "chi_square", "p_value", adjusted,
                                                      "note")]
      if (nrow(tests) > 0) {
        cat("\nTests:\n")
        numbers <- c("chi_square", "p_value", adjusted)
        tests[numbers] <- lapply(tests[numbers], signif, digits)
        print(tests, row.names = FALSE)
      }
    }
  }
  invisible(x)
}

# The Okabe-Ito colours, distinct for colour-blind readers, in the order the groups take them.
okabe_ito <- c("#0072B2", "#D55E00", "#009E73", "#CC79A7", "#E69F00", "#56B4E9", "#000000")

# Why a run's means come without standard errors.
no_errors_reason <- function(x) {
  if (isFALSE(x$groups_supported)) {
    "no standard errors: the program has no --groups"
  } else {
    "no standard errors: the run wrote no group-level results (groups = FALSE)"
  }
}

# The groups' mean deviation profiles, one panel per categorization, with error bars of the
# given level (from the program's standard errors). Colours from the Okabe-Ito palette; the
# groups differ by marker and line type too. col, pch, lty, lwd, cex, main, xlab, ylab and ylim
# replace the plot's own; every other graphics argument is set with par() for the plot.
plot.profile_analysis <- function(x, which = NULL, level = 0.95, ...) {
  means <- profile_means(x)
  categorizations <- if (is.null(which)) sort(unique(means$categorization)) else which
  unknown <- setdiff(categorizations, means$categorization)
  if (length(unknown) > 0) stop("the run has no categorization ", unknown[1], call. = FALSE)
  dots <- list(...)
  own <- c("col", "pch", "lty", "lwd", "cex", "main", "xlab", "ylab", "ylim")
  pick <- function(name, default) if (is.null(dots[[name]])) default else dots[[name]]
  colours <- pick("col", okabe_ito)
  markers <- pick("pch", 15:20)
  line_types <- pick("lty", 1:6)
  cycle <- function(values, g) values[(g - 1) %% length(values) + 1]
  z <- stats::qnorm(1 - (1 - level) / 2)
  panels <- length(categorizations)
  columns <- ceiling(sqrt(panels))
  old <- par(c(list(mfrow = c(ceiling(panels / columns), columns), mar = c(4, 4, 3, 1)),
               dots[setdiff(names(dots), own)]))
  on.exit(par(old))
  dev.hold()
  on.exit(dev.flush(), add = TRUE)
  for (j in categorizations) {
    rows <- means[means$categorization == j, , drop = FALSE]
    groups <- unique(rows$group)
    low <- rows$mean - z * rows$standard_error
    high <- rows$mean + z * rows$standard_error
    range <- range(c(0, rows$mean, low, high), na.rm = TRUE)
    range[2] <- range[2] + 0.2 * diff(range)  # room for the legend above the profiles
    categories <- sort(unique(rows$category))
    plot.new()
    plot.window(xlim = c(0.7, length(categories) + 0.3), ylim = pick("ylim", range))
    axis(1, at = seq_along(categories),
         labels = rows$category_label[match(categories, rows$category)])
    axis(2)
    box()
    abline(h = 0, lty = 3, col = "grey40")
    title(main = pick("main", paste0(j, ": ", rows$categorization_label[1])),
          ylab = pick("ylab", "mean deviation"),
          xlab = pick("xlab", if (all(is.na(rows$standard_error))) {
            paste0("(", no_errors_reason(x), ")")
          }))
    offsets <- (seq_along(groups) - (length(groups) + 1) / 2) * 0.06
    for (g in seq_along(groups)) {
      of_g <- rows[rows$group == groups[g], , drop = FALSE]
      at <- match(of_g$category, categories) + offsets[g]
      colour <- cycle(colours, g)
      lines(at, of_g$mean, col = colour, lty = cycle(line_types, g), lwd = pick("lwd", 1))
      points(at, of_g$mean, col = colour, pch = cycle(markers, g), cex = pick("cex", 1))
      bars <- !is.na(of_g$standard_error) & of_g$standard_error > 0
      if (any(bars)) {
        arrows(at[bars], of_g$mean[bars] - z * of_g$standard_error[bars], at[bars],
               of_g$mean[bars] + z * of_g$standard_error[bars], angle = 90, code = 3,
               length = 0.04, col = colour, lwd = pick("lwd", 1))
      }
    }
    shown <- seq_along(groups)
    legend("top", horiz = TRUE, legend = groups, col = cycle(colours, shown),
           lty = cycle(line_types, shown), pch = cycle(markers, shown), bty = "n", cex = 0.8)
  }
  invisible(means[means$categorization %in% categorizations, , drop = FALSE])
}

# The same profiles with ggplot2 (registered as ggplot2's autoplot method when ggplot2 is
# installed): one facet per categorization, error bars of the given level.
autoplot.profile_analysis <- function(object, which = NULL, level = 0.95, ...) {
  if (!requireNamespace("ggplot2", quietly = TRUE)) {
    stop("autoplot() needs the package ggplot2; plot() draws the profiles with base graphics",
         call. = FALSE)
  }
  means <- profile_means(object)
  if (!is.null(which)) means <- means[means$categorization %in% which, , drop = FALSE]
  z <- stats::qnorm(1 - (1 - level) / 2)
  means$low <- means$mean - z * means$standard_error
  means$high <- means$mean + z * means$standard_error
  means$panel <- factor(paste0(means$categorization, ": ", means$categorization_label),
                        levels = unique(paste0(means$categorization, ": ",
                                               means$categorization_label)))
  means$group <- factor(means$group, levels = unique(means$group))
  # One position per categorization and category, shown by the category's label.
  means$position <- factor(paste(means$categorization, means$category),
                           levels = unique(paste(means$categorization, means$category)))
  labels <- stats::setNames(means$category_label, as.character(means$position))
  dodge <- ggplot2::position_dodge(width = 0.15)
  aes <- ggplot2::aes
  .data <- ggplot2::.data
  ggplot2::ggplot(means, aes(x = .data$position, y = .data$mean, colour = .data$group,
                             group = .data$group,
                             shape = .data$group, linetype = .data$group)) +
    ggplot2::geom_hline(yintercept = 0, linetype = 3, colour = "grey40") +
    ggplot2::geom_errorbar(aes(ymin = .data$low, ymax = .data$high), width = 0.1,
                           position = dodge, na.rm = TRUE) +
    ggplot2::geom_line(position = dodge) +
    ggplot2::geom_point(position = dodge) +
    ggplot2::scale_x_discrete(labels = labels) +
    ggplot2::scale_colour_manual(values = rep_len(okabe_ito, nlevels(means$group))) +
    ggplot2::facet_wrap(~panel, scales = "free_x") +
    ggplot2::labs(x = NULL, y = "mean deviation", colour = "group", shape = "group",
                  linetype = "group")
}
