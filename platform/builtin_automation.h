// The program's own spreadsheet component: answers the object model with the
// built-in workbook reader, so no spreadsheet application is needed.
#pragma once

#include "automation.h"

namespace qng {

class Clipboard;
class Shell;
class MessageBox;

namespace automation {

struct BuiltinServices {
  Clipboard* clipboard = nullptr;  // for Range.Copy and Worksheet.Paste
  Shell* shell = nullptr;          // hands a new workbook to the desktop when made visible
  MessageBox* messages = nullptr;  // tells the user where that workbook is when nothing opens it
};

class BuiltinFactory : public Factory {
 public:
  explicit BuiltinFactory(BuiltinServices services = {}) : services_(services) {}
  std::shared_ptr<Application> create() override;
  // Nothing runs outside this process that could be attached to.
  std::shared_ptr<Application> attach() override;

 private:
  BuiltinServices services_;
};

}  // namespace automation
}  // namespace qng
