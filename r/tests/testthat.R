library(testthat)
library(profileanalysis)

test_check("profileanalysis")
