test_that("the package loads its shared object and attaches coda", {
  expect_true("kolvantex" %in% names(getLoadedDLLs()))
  expect_true("package:coda" %in% search())
})
