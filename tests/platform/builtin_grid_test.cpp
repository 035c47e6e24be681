// The in-memory grid's Range takes a cell reference as the reader reads
// one (wb::parseCellRef), held to a worksheet's size and to one cell.
#include <gtest/gtest.h>

#include "platform/builtin_grid.h"
#include "platform/failure.h"

namespace qng::testing {
namespace {

TEST(BuiltinGrid, RangeTakesOneCellOfAWorksheet) {
  auto grid = std::make_shared<automation::Grid>();
  automation::GridWorkbook book(QStringLiteral("Book1"), QStringLiteral("Sheet1"), grid, nullptr, true);
  const auto sheet = book.activeSheet();
  struct Case {
    const char* reference;
    const char* address;
  };  // address null: refused
  const Case cases[] = {
      {"A1", "$A$1"},     {" $b$7 ", "$B$7"}, {"XFD1048576", "$XFD$1048576"},
      {"A$1$", "$A$1"},   {"XFE1", nullptr},  {"A1048577", nullptr},
      {"A1:B2", nullptr}, {"A0", nullptr},    {"1A", nullptr},
      {"A", nullptr},     {"A 1", nullptr},   {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reference);
    if (c.address) {
      EXPECT_EQ(sheet->range(QString::fromUtf8(c.reference))->address(), QString::fromUtf8(c.address));
    } else {
      EXPECT_THROW(sheet->range(QString::fromUtf8(c.reference)), Failure);
    }
  }
}

}  // namespace
}  // namespace qng::testing
