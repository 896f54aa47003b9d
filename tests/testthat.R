library(testthat)
library(kolvantex)

test_check("kolvantex")
