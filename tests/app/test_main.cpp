/*
 * Starts the widget tests through runQtTests, which sets up Qt first.
 */
#include "qt_test_main.h"

// The exit status comes from RUN_ALL_TESTS and is nonzero when any test fails.
int main(int argc, char** argv) { return runQtTests(argc, argv); }
