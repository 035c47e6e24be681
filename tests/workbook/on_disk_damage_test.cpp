// Damaged workbooks read the way a user's file is: openWorkbook on a file
// reads a zip over 256 KiB through libzip's file source and an xls through
// libgsf's file input, other code than the in-memory reads that most
// fixtures go through. Each damaged package must come to the same end
// both ways (fuzzing::openOnDisk compares them), and the zips here are
// made large enough to take the file path.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <random>

#include "fixture_builders.h"
#include "fuzz/entry_points.h"
#include "xls_fixtures.h"

namespace {

using namespace fixture;

// Bytes that do not compress, so that a zip holding them stays large.
std::string noise(size_t n) {
  std::mt19937 gen(14);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

const std::string kPadding = noise(300 * 1024);

// A one-sheet xlsx with an incompressible picture beside its parts;
// `comments` is the comments part (none when empty), `store` keeps every
// entry uncompressed.
std::string paddedXlsx(const std::string& comments, const std::string& target = "../comments1.xml",
                       bool store = false) {
  testzip::Entries e =
      xlsxPackage(kOneSheetWorkbook, {{"rId1", relType("worksheet"), "worksheets/sheet1.xml"}},
                  {{"xl/worksheets/sheet1.xml", kSheet},
                   {"xl/worksheets/_rels/sheet1.xml.rels", rels({{"rId1", relType("comments"), target}})},
                   {"xl/media/image1.bin", kPadding}});
  if (!comments.empty()) e.push_back({"xl/comments1.xml", comments});
  return testzip::makeZip(e, store);
}

std::string paddedXlsb(const std::string& commentsBin) {
  testzip::Entries e = {
      {"[Content_Types].xml",
       contentTypes("/xl/workbook.bin", "application/vnd.ms-excel.sheet.binary.macroEnabled.main")},
      {"_rels/.rels", rels({{"rId1", relType("officeDocument"), "xl/workbook.bin"}})},
      {"xl/workbook.bin",
       record(0x0083, "") + record(0x009C, le32(0) + le32(1) + wide("rId1") + wide("S")) + record(0x0084, "")},
      {"xl/_rels/workbook.bin.rels", rels({{"rId1", relType("worksheet"), "worksheets/sheet1.bin"}})},
      {"xl/worksheets/sheet1.bin", record(0x0081, "") + record(0x0082, "")},
      {"xl/worksheets/_rels/sheet1.bin.rels", rels({{"rId1", relType("comments"), "../comments1.bin"}})},
      {"xl/comments1.bin", commentsBin},
      {"xl/media/image1.bin", kPadding},
  };
  return testzip::makeZip(e);
}

std::string paddedOds(const std::string& content,
                      const std::string& mime = "application/vnd.oasis.opendocument.spreadsheet") {
  return testzip::makeZip({{"mimetype", mime}, {"content.xml", content}, {"Pictures/image1.bin", kPadding}});
}

// The first copy of `what` in `bytes` with its middle byte changed.
std::string flipped(std::string bytes, const std::string& what) {
  const size_t at = bytes.find(what);
  EXPECT_NE(at, std::string::npos) << what;
  if (at != std::string::npos) bytes[at + what.size() / 2] ^= 0x20;
  return bytes;
}

struct Case {
  const char* what;
  std::string bytes;
  bool zip;
};

std::vector<Case> damagedCases() {
  const std::string note = "<comment ref=\"B2\" authorId=\"0\"><text><t>Check the total</t></text></comment>";
  const std::string content = odsContent(budgetBook());
  const std::string xlsx = paddedXlsx(commentsPart(note));
  const std::string stream =
      xlsfix::workbookStream({{.name = "S", .records = xlsfix::textBox(1, "x") + xlsfix::note(0, 0, 1)}});
  std::string badOffset = stream;
  badOffset.replace(36, 4, xlsfix::u32(0x7FFFFFF0));  // the BOUNDSHEET offset points nowhere
  return {
      {"a sound xlsx", xlsx, true},
      {"a comments part that is not well-formed", paddedXlsx("<comments><commentList><comment ref=\"A1\">"), true},
      {"a comments part the package does not hold", paddedXlsx("", "../nowhere.xml"), true},
      {"stored comments whose bytes no longer match their checksum",
       flipped(paddedXlsx(commentsPart(note), "../comments1.xml", true), "Check the total"), true},
      {"the zip directory cut short", xlsx.substr(0, xlsx.size() - 10), true},
      {"a local header naming its entry otherwise than the directory",
       flipped(xlsx, "xl/worksheets/_rels/sheet1.xml.rels"), true},
      {"an xlsb record longer than its part",
       paddedXlsb(record(0x0274, "") + record(0x0276, "") + std::string("\x78\xFF\xFF\x7F", 4)), true},
      {"a sound ods", paddedOds(content), true},
      {"an ods whose content stops half-way", paddedOds(content.substr(0, content.size() / 2)), true},
      {"an odt", paddedOds(content, "application/vnd.oasis.opendocument.text"), true},
      {"a sound xls", xlsfix::compoundFile({{"Workbook", stream}}), false},
      {"an xls whose sheet offset points nowhere", xlsfix::compoundFile({{"Workbook", badOffset}}), false},
      {"an xls whose last record is cut short",
       xlsfix::compoundFile({{"Workbook", stream.substr(0, stream.size() - 3)}}), false},
      {"an xls whose stream is longer than the file",
       [] {
         std::string big =
             xlsfix::workbookStream({{.name = "S", .records = xlsfix::textBox(1, std::string(8000, 'n'))}});
         std::string f = xlsfix::compoundFile({{"Workbook", big}});
         return f.substr(0, f.size() - 2048);
       }(),
       false},
  };
}

TEST(OnDisk, DamagedWorkbooksFailAlikeFromMemoryAndFromAFile) {
  const auto dir = std::filesystem::temp_directory_path() / ("qng-on-disk-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "Shared.xlsx").string();
  for (const auto& c : damagedCases()) {
    SCOPED_TRACE(c.what);
    if (c.zip) {
      EXPECT_GT(c.bytes.size(), 256u * 1024) << "small enough to be read whole";
    }
    EXPECT_EQ(fuzzing::openOnDisk(c.bytes, path), "");
    // And the file's own error, not only its agreement with memory.
    auto r = wb::openWorkbook(path);
    if (!r.ok()) {
      EXPECT_EQ(r.error().message.rfind("'Shared.xlsx' ", 0), 0u) << r.error().message;
    }
  }
  std::filesystem::remove_all(dir);
}

// Damage to the zip's own structure fails the whole workbook, from a file
// as from memory.
TEST(OnDisk, ABrokenZipDirectoryIsDamagedFromAFile) {
  const auto dir = std::filesystem::temp_directory_path() / ("qng-on-disk-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "Cut.xlsx").string();
  const std::string xlsx = paddedXlsx(commentsPart(""));
  std::ofstream(path, std::ios::binary | std::ios::trunc) << xlsx.substr(0, xlsx.size() - 10);
  auto r = wb::openWorkbook(path);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, wb::ErrorCode::Damaged);
  EXPECT_EQ(r.error().message.rfind("'Cut.xlsx' is damaged", 0), 0u) << r.error().message;
  std::filesystem::remove_all(dir);
}

}  // namespace
