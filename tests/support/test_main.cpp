// main() of the test programs: the reader is initialised first, as the
// programs do at their start, then the tests run.
#include <gtest/gtest.h>

#include "workbook/workbook.h"

int main(int argc, char** argv) {
  wb::initialiseReader();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
