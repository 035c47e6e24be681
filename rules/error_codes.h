// The stable names of the reader's error codes: what scripts see in the
// command line's jsonl records and in the Python module's ReadError.
#pragma once

#include "workbook/workbook.h"

namespace rules {

constexpr const char* errorCodeName(wb::ErrorCode code) {
  switch (code) {
    case wb::ErrorCode::NotAWorkbook: return "not-a-workbook";
    case wb::ErrorCode::PasswordProtected: return "password-protected";
    case wb::ErrorCode::Damaged: return "damaged";
    case wb::ErrorCode::MissingPart: return "missing-part";
    case wb::ErrorCode::TooLarge: return "too-large";
    case wb::ErrorCode::Io: return "io";
  }
  return "damaged";
}

}  // namespace rules
