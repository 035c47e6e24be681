// main() for the widget tests: a QApplication on the offscreen platform and
// a private settings folder, so no test reads or writes the user's settings.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

inline int runQtTests(int argc, char** argv) {
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
