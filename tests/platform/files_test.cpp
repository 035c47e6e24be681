#include <gtest/gtest.h>

#include "platform/files.h"

namespace qng {
namespace {

TEST(GetFileNameFromPath, EverythingAfterTheLastSeparator) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"/data/Book1.xlsx", "Book1.xlsx"},
      {"Book1.xlsx", "Book1.xlsx"},
      {"/data/", ""},
      {"", ""},
      {"/home/u/a b/Q1 (final).XLSM", "Q1 (final).XLSM"},
      {"/data\\Book1.xlsx", "data\\Book1.xlsx"},  // a backslash is part of a Linux name
  };
  for (const auto& c : cases)
    EXPECT_EQ(GetFileNameFromPath(QString::fromUtf8(c.path)), QString::fromUtf8(c.name)) << c.path;
}

}  // namespace
}  // namespace qng
