// Compound files whose sector chains are broken: libgsf must refuse them
// and the reader must say "damaged", without hanging or reading outside
// the file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "workbook/workbook.h"
#include "xls_fixtures.h"

namespace {

using namespace xlsfix;

using xlsfix::get32;
void put32(std::string& s, size_t at, uint32_t v) { s.replace(at, 4, u32(v)); }

// Where things are in a version-3 compound file: 512-byte
// sectors, sector n at (n + 1) * 512, the first FAT sector named in the
// header's DIFAT at 0x4C, the directory's first sector at 0x30.
struct Layout {
  std::string bytes;
  size_t sectorSize = 512;
  size_t fatAt(uint32_t sector) const {
    return (get32(bytes, 0x4C + 4 * (sector / 128)) + 1) * sectorSize + 4 * (sector % 128);
  }
  size_t entryOf(const std::u16string& name) const {
    const size_t dir = (get32(bytes, 0x30) + 1) * sectorSize;
    for (size_t e = dir; e + 128 <= dir + sectorSize; e += 128)
      if (bytes.compare(e, name.size() * 2, utf16(name)) == 0) return e;
    return 0;
  }
  std::vector<uint32_t> chain(uint32_t start) const {
    std::vector<uint32_t> out;
    for (uint32_t s = start; s < 0xFFFFFFFA && out.size() < 10000; s = get32(bytes, fatAt(s))) out.push_back(s);
    return out;
  }
};

Layout workbookFile() {
  // A stream above the 4,096-byte cutoff, so it lives in regular sectors.
  std::string records;
  for (uint16_t i = 1; i <= 100; ++i) records += textBox(i, std::string(60, 'n')) + note(i, 0, i);
  Layout l{compoundFile({{"Workbook", workbookStream({{.name = "S", .records = records}})}})};
  EXPECT_EQ(get32(l.bytes, 0x1E) & 0xFFFF, 9u) << "expected 512-byte sectors";
  EXPECT_TRUE(wb::readWorkbook(l.bytes, "Chain.xls").ok());
  return l;
}

TEST(CfbDamage, BrokenChainsAreDamaged) {
  const std::vector<std::pair<const char*, std::function<void(Layout&)>>> cases = {
      {"the stream's chain loops back to its first sector half-way",
       [](Layout& l) {
         const auto c = l.chain(get32(l.bytes, l.entryOf(u"Workbook") + 0x74));
         put32(l.bytes, l.fatAt(c[c.size() / 2]), c.front());
       }},
      {"a sector points past the end of the file",
       [](Layout& l) {
         const auto c = l.chain(get32(l.bytes, l.entryOf(u"Workbook") + 0x74));
         put32(l.bytes, l.fatAt(c[1]), 0x00FFFFF0);
       }},
      {"a sector points to itself",
       [](Layout& l) {
         const auto c = l.chain(get32(l.bytes, l.entryOf(u"Workbook") + 0x74));
         put32(l.bytes, l.fatAt(c[2]), c[2]);
       }},
      {"the stream claims more bytes than its chain holds",
       [](Layout& l) { put32(l.bytes, l.entryOf(u"Workbook") + 0x78, 0x00F00000); }},
      {"the file is cut in half", [](Layout& l) { l.bytes.resize(l.bytes.size() / 2); }},
      {"the header is cut short", [](Layout& l) { l.bytes.resize(300); }},
  };
  // The same bytes as a file on disk, which is read from the file as its
  // streams are read, must fail the same way.
  const auto dir = std::filesystem::temp_directory_path() / ("qng-cfb-damage-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "Chain.xls").string();
  for (const auto& [what, damage] : cases) {
    SCOPED_TRACE(what);
    Layout l = workbookFile();
    damage(l);
    auto r = wb::readWorkbook(l.bytes, "Chain.xls");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, wb::ErrorCode::Damaged) << r.error().message;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << l.bytes;
    auto f = wb::openWorkbook(path);
    ASSERT_FALSE(f.ok());
    EXPECT_EQ(f.error().code, r.error().code);
    EXPECT_EQ(f.error().message, r.error().message);
  }
  std::filesystem::remove_all(dir);
}

TEST(CfbDamage, ALoopingDirectoryChainEnds) {
  // libgsf stops following the directory at the loop; the one directory
  // sector is intact, so the workbook still reads.
  Layout l = workbookFile();
  const uint32_t dir = get32(l.bytes, 0x30);
  put32(l.bytes, l.fatAt(dir), dir);
  auto r = wb::readWorkbook(l.bytes, "Chain.xls");
  EXPECT_TRUE(r.ok() || r.error().code == wb::ErrorCode::Damaged);
}

}  // namespace
