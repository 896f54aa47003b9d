/*
 * Starts R before running the tests, since their bodies evaluate R code.
 */
#include "rtest.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  kvtest::start_r();
  return RUN_ALL_TESTS();
}
