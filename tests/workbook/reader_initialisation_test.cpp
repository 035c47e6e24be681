// The reader changes nothing of the process by itself; the initialisation
// that the programs call at their start does. A program of its own, with
// its own main(): every other test program initialises the reader first.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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

// One test, in order: what reading does before the initialisation can only
// be seen before it.
TEST(ReaderInitialisation, ReadingChangesNothingTheInitialisationSetsTimeZone) {
  ::unsetenv("TZ");
  expectNoteRead();
  EXPECT_EQ(std::getenv("TZ"), nullptr);

  // A time zone that is set is left as it is.
  ::setenv("TZ", "UTC", 1);
  wb::initialiseReader();
  EXPECT_STREQ(std::getenv("TZ"), "UTC");
  expectNoteRead();

  // Unset, it names the zone file, so the C library reads it once.
  ::unsetenv("TZ");
  wb::initialiseReader();
  EXPECT_STREQ(std::getenv("TZ"), ":/etc/localtime");
  expectNoteRead();
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
