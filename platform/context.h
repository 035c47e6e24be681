// Everything a procedure of the logic layers may reach: the window's named
// controls and the platform services. Form1 builds one over its widgets;
// tests build one over fakes.
#pragma once

#include <QString>

#include "automation.h"
#include "controls.h"
#include "files.h"
#include "services.h"

namespace qng {

struct Context {
  // controls
  ListView& ListView1;
  ListView& ListView2;
  ProgressBar& ProgressBar1;
  CheckBox& Check1;
  Window& form;
  // services
  MessageBox& messages;
  InputPrompt& prompt;
  CommonDialog& CommonDialog1;
  FolderDialog& folders;
  SettingsStore& settings;
  Clipboard& clipboard;
  Shell& shell;
  EventLoop& events;
  automation::Factory& excel;
  // the folder that holds the program, without a trailing separator
  QString programFolder;
  // the short title, caption of message boxes that name no title
  QString shortTitle;
  // the file system the folder walk and the exports reach: the disk's
  // unless a test puts another in its place
  FileSystem& files = diskFileSystem();
};

// The product title and the short title derived from it.
inline const QString kProductTitle = QStringLiteral("Quillet Note Gleaner Kit");

}  // namespace qng
