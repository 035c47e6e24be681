// The reader changes nothing of the process by itself; the time zone
// setting that the programs call at their start does. A program of its
// own, with its own main(), so that nothing has set the zone before.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "rules/time_zone.h"
#include "tests/workbook/fixture_builders.h"
#include "workbook/workbook.h"

namespace {

std::string noteBook() {
  return std::string(fixture::kXmlHead) +
         "<Worksheet ss:Name=\"S\"><Table><Row><Cell><Comment><ss:Data>a note</ss:Data></Comment></Cell></Row>"
         "</Table></Worksheet></Workbook>";
}

void expectNoteRead() {
  auto r = wb::readWorkbook(noteBook(), "n.xml");
  ASSERT_TRUE(r.ok()) << r.error().message;
  ASSERT_EQ(r.value().sheets.size(), 1u);
  ASSERT_EQ(r.value().sheets[0].comments.size(), 1u);
  EXPECT_EQ(r.value().sheets[0].comments[0].text, "a note");
}

TEST(ReaderInitialisation, ReadingLeavesTheEnvironmentAlone) {
  ::unsetenv("TZ");
  expectNoteRead();
  EXPECT_EQ(std::getenv("TZ"), nullptr);
}

// The programs' start names the zone file where TZ is not set, so the C
// library reads it once; a TZ that is set is left as it is.
TEST(ReaderInitialisation, ProgramStartNamesTheZoneFileOnlyWhereNoneIsSet) {
  const struct {
    const char* before;  // null: not set
    const char* after;
  } cases[] = {{nullptr, ":/etc/localtime"}, {"UTC", "UTC"}, {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before ? c.before : "(not set)");
    if (c.before) ::setenv("TZ", c.before, 1);
    else ::unsetenv("TZ");
    rules::readTimeZoneOnce();
    EXPECT_STREQ(std::getenv("TZ"), c.after);
    expectNoteRead();
  }
  ::unsetenv("TZ");
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
