// The real window started over fakes of the dialog, the message boxes, the
// settings, the shell and the clipboard, as the window-driving tests of the
// logic layers need it: no sample list is recorded and the vendor page never
// opens. Returns null when the start-up asked the program to end.
#pragma once

#include <QTemporaryDir>
#include <memory>

#include "app/form1.h"
#include "tests/support/fakes.h"

namespace qng::testing {

// The window's services over the settings and message boxes of `fakes`
// alone: for tests of the window's layout and drawing, which neither load
// nor run it.
inline Form1Services settingsAndMessagesOf(FakeContext& fakes) {
  Form1Services services;
  services.settings = &fakes.settings;
  services.messages = &fakes.messages;
  return services;
}

// `services` may bring more (a prompt, a folder dialog, the component's
// reader); the fakes named here are put in it.
inline std::unique_ptr<Form1> startFormWithFakes(FakeCommonDialog& dialog, FakeMessageBox& messages,
                                                 FakeSettings& settings, FakeShell& shell, FakeClipboard& clipboard,
                                                 const QString& programFolder, Form1Services services = {}) {
  services.dialog = &dialog;
  services.messages = &messages;
  services.settings = &settings;
  services.shell = &shell;
  services.clipboard = &clipboard;
  services.programFolder = programFolder;
  services.secondsSinceMidnight = [] { return 1; };
  settings.values.insert(QStringLiteral("Snapshot"), QStringLiteral("none"));
  auto form = std::make_unique<Form1>(services);
  if (!form->Form_Load()) return nullptr;
  form->show();
  return form;
}

// Those fakes and the program folder, as a window-driving test fixture
// holds them (it derives from this), and the window started over them.
struct FormFakes {
  std::unique_ptr<Form1> startForm(Form1Services services = {}) {
    return startFormWithFakes(dialog, messages, settings, shell, clipboard, programFolder.path(), std::move(services));
  }

  FakeCommonDialog dialog;
  FakeMessageBox messages;
  FakeSettings settings;
  FakeShell shell;
  FakeClipboard clipboard;
  QTemporaryDir programFolder;
};

}  // namespace qng::testing
