# Category probabilities of the items of an item table at given abilities, by the program's
# model formulas:
#   model code 1:  P(x) proportional to exp(w (x theta - (d1 + ... + dx)))
#   model code 2:  P(x) proportional to exp(s a (x theta - (d1 + ... + dx))), and for a
#                  dichotomous item with guessing c: P(1) = c + (1 - c) / (1 + exp(-s a (theta - d1)))
# with w the weight, a the discrimination, s the discrimination scale. One row per ability, one
# column per item and score, named "item-C0", "item-C1", ... Items not in use are left out.
category_probabilities <- function(items, theta, scale = 1) {
  table <- check_item_table(items, as.character(items$item), scale)
  columns <- list()
  for (i in which(table$in_use)) {
    steps <- table$steps[[i]]
    x <- table$factor[i]
    sums <- c(0, Reduce(`+`, steps, accumulate = TRUE))
    scores <- seq_along(sums) - 1
    exponent <- outer(theta, scores) * x - rep(x * sums, each = length(theta))
    exponent <- exponent - apply(exponent, 1, max)
    p <- exp(exponent)
    p <- p / rowSums(p)
    if (table$model == 2 && length(steps) == 1 && table$guessing[i] > 0) {
      c1 <- table$guessing[i] + (1 - table$guessing[i]) * p[, 2]
      p <- cbind(1 - c1, c1)
    }
    colnames(p) <- paste0(table$names[i], "-C", scores)
    columns[[length(columns) + 1]] <- p
  }
  result <- do.call(cbind, columns)
  rownames(result) <- NULL
  result
}
