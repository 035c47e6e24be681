// Every fuzz target starts the reader as the programs do: libFuzzer calls
// this once, before the first input. Included by each fuzz_*.cpp (one per
// program), never by the tests that replay the kept inputs.
#pragma once

#include "workbook/workbook.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  wb::initialiseReader();
  return 0;
}
