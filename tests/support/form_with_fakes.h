// The real window started over fakes of the dialog, the message boxes, the
// settings, the shell and the clipboard, as the window-driving tests of the
// logic layers need it: no sample list is recorded and the vendor page never
// opens. Returns null when the start-up asked the program to end.
#pragma once

#include <memory>

#include "app/form1.h"
#include "tests/support/fakes.h"

namespace qng::testing {

inline std::unique_ptr<Form1> startFormWithFakes(FakeCommonDialog& dialog, FakeMessageBox& messages,
                                                 FakeSettings& settings, FakeShell& shell,
                                                 FakeClipboard& clipboard, const QString& programFolder,
                                                 automation::WorkbookReader reader = {}) {
  Form1Services services;
  services.dialog = &dialog;
  services.messages = &messages;
  services.settings = &settings;
  services.shell = &shell;
  services.clipboard = &clipboard;
  services.programFolder = programFolder;
  services.reader = std::move(reader);
  services.secondsSinceMidnight = [] { return 1; };
  settings.values.insert(QStringLiteral("Snapshot"), QStringLiteral("none"));
  auto form = std::make_unique<Form1>(services);
  if (!form->Form_Load()) return nullptr;
  form->show();
  return form;
}

}  // namespace qng::testing
