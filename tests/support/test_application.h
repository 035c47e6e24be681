// The one QApplication a widget test program needs, made on first use (the
// offscreen platform comes from the test environment).
#pragma once

#include <QApplication>

namespace qng::testing {

inline QApplication& testApplication() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return *app;
  static int argc = 1;
  static char name[] = "qng-widget-tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

}  // namespace qng::testing
