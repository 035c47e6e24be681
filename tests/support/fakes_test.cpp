#include <gtest/gtest.h>

#include "tests/support/fakes.h"

namespace qng::testing {
namespace {

TEST(FakeListView, RowsCountFromOneAndOutOfRangeFails) {
  FakeListView list;
  list.addRow(QStringLiteral("a"));
  list.setSubItem(1, 1, QStringLiteral("x"));
  EXPECT_EQ(list.text(1), QStringLiteral("a"));
  EXPECT_EQ(list.subItem(1, 1), QStringLiteral("x"));
  EXPECT_TRUE(list.checked(1));
  EXPECT_THROW(list.text(2), Failure);
  EXPECT_THROW(list.text(0), Failure);
}

}  // namespace
}  // namespace qng::testing
