// The shared pieces under the readers: the byte reader, the zip layer
// (limits, name normalisation) and the XML helpers.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "workbook/byte_reader.h"
#include "workbook/opc_package.h"
#include "workbook/text.h"
#include "workbook/xml_util.h"
#include "workbook/zip_archive.h"
#include "zip_writer.h"

namespace {

using wb::ByteReader;

TEST(ByteReader, ReadsLittleEndianAndStopsAtTheEnd) {
  const char data[] = {0x01, 0x02, 0x03, 0x04, 0x05};
  ByteReader r(data, sizeof data);
  EXPECT_EQ(r.u16(), 0x0201);
  uint32_t v = 7;
  EXPECT_FALSE(r.u32(v));  // 3 bytes left
  EXPECT_EQ(v, 7u);
  EXPECT_TRUE(r.failed());
  EXPECT_EQ(r.offset(), 2u);
  EXPECT_EQ(r.u8(), 3);
  EXPECT_FALSE(r.skip(5));
  EXPECT_TRUE(r.seek(5));
  EXPECT_TRUE(r.atEnd());
  EXPECT_FALSE(r.seek(6));
}

TEST(ByteReader, Utf16AndLatin1ToUtf8) {
  const char le[] = {'A', 0, '\xE9', 0, 0x3D, '\xD8', 0x00, '\xDE', 0x00, '\xD8'};
  ByteReader r(le, sizeof le);
  std::string s;
  EXPECT_TRUE(r.utf16(5, s));
  EXPECT_EQ(s, "A\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBD");  // A é 😀 and a lone surrogate as U+FFFD
  std::string l;
  ByteReader r2("\xE9x", 2);
  EXPECT_TRUE(r2.latin1(2, l));
  EXPECT_EQ(l, "\xC3\xA9x");
  ByteReader r3("ab", 2);
  std::string t;
  EXPECT_FALSE(r3.utf16(0x7FFFFFFF, t));
}

TEST(ZipArchive, EntryBeyondTheCapIsTooLarge) {
  const std::string zip = testzip::makeZip({{"big.xml", std::string(5000, 'x')}});
  auto opened = wb::detail::ZipArchive::open(zip, "z.xlsx");
  ASSERT_TRUE(opened.ok());
  const auto& a = opened.value();
  auto e = a->read("big.xml", 4096);
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().code, wb::ErrorCode::TooLarge);
  const auto out = a->read("BIG.XML", 5000);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out.value().size(), 5000u);
  EXPECT_EQ(wb::detail::kMaxPartSize, uint64_t{1} << 30);
}

TEST(ZipArchive, CorruptDeflateDataIsDamagedNamingThePart) {
  std::string zip = testzip::makeZip({{"xl/comments1.xml", std::string(20000, 'a') + "tail"}});
  // Flip bytes inside the compressed data (after the 30-byte local header
  // and the name).
  for (size_t i = 60; i < 70; ++i) zip[i] = static_cast<char>(zip[i] ^ 0x5A);
  auto opened = wb::detail::ZipArchive::open(zip, "z.xlsx");
  ASSERT_TRUE(opened.ok());
  auto e = opened.value()->read("xl/comments1.xml");
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().code, wb::ErrorCode::Damaged);
  EXPECT_EQ(e.error().part, "xl/comments1.xml");
}

// A deflated entry is unpacked in one go into the size its headers
// declare. That size is only a hint: when the data unpacks to more or
// less, the entry is what the data unpacks to, as when it is read piece by
// piece. A CRC-32 that does not match is damage naming the part. Either
// way the archive's other entries still read.
TEST(ZipArchive, DeclaredSizeIsAHintAndTheCrcIsChecked) {
  std::string text;
  for (int i = 0; i < 3000; ++i)
    text += "<comment ref=\"A" + std::to_string(i + 1) + "\">note " + std::to_string(i) + "</comment>";
  const auto size = static_cast<uint32_t>(text.size());
  struct Case {
    const char* what;
    size_t localAt, centralAt;  // the field changed, in each header
    uint32_t value;
    bool damaged;
  } cases[] = {
      {"as written", 22, 24, size, false},
      {"a size one byte short", 22, 24, size - 1, false},
      {"a size one byte over", 22, 24, size + 1, false},
      {"twice the size", 22, 24, 2 * size, false},
      {"a size of nothing", 22, 24, 0, false},
      {"another CRC-32", 14, 16, 0x12345678, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string zip = testzip::makeZip({{"xl/comments1.xml", text}, {"xl/other.xml", "<other/>"}});
    testzip::setHeaderField(zip, "xl/comments1.xml", c.localAt, c.centralAt, c.value);
    auto opened = wb::detail::ZipArchive::open(zip, "z.xlsx");
    ASSERT_TRUE(opened.ok());
    const auto& a = opened.value();
    const auto got = a->read("xl/comments1.xml");
    if (c.damaged) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().code, wb::ErrorCode::Damaged);
      EXPECT_EQ(got.error().part, "xl/comments1.xml");
      EXPECT_EQ(got.error().message, "'z.xlsx' is damaged: the zip entry 'xl/comments1.xml' is damaged");
    } else {
      ASSERT_TRUE(got.ok()) << got.error().message;
      EXPECT_TRUE(got.value() == text) << got.value().size() << " bytes, not " << text.size();
    }
    EXPECT_EQ(a->unpacked(), text.size());
    const auto other = a->read("xl/other.xml");
    ASSERT_TRUE(other.ok());
    EXPECT_EQ(other.value(), "<other/>");
  }
}

// An entry fetched on one thread and unpacked on another gives what
// read() gives, and counts against the budget when fetched. What cannot be
// unpacked in one call is not fetched; what does not unpack as declared
// is left for read() to report.
TEST(ZipArchive, FetchedEntriesUnpackAsReadOnesDo) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "<comment ref=\"A" + std::to_string(i + 1) + "\"/>";
  const std::string deflated = testzip::makeZip({{"a.xml", text}});
  std::string badCrc = deflated, short1 = deflated;
  testzip::setHeaderField(badCrc, "a.xml", 14, 16, 0x12345678);
  testzip::setHeaderField(short1, "a.xml", 22, 24, static_cast<uint32_t>(text.size() - 1));
  enum class Fetch { Unpacks, Fails, NotFetched, Error };
  const struct {
    const char* what;
    std::string zip;
    std::string name;
    uint64_t budget;
    Fetch expected;
  } cases[] = {
      {"deflated", deflated, "a.xml", wb::detail::kUnpackBudget, Fetch::Unpacks},
      {"stored", testzip::makeZip({{"a.xml", text}}, true), "a.xml", wb::detail::kUnpackBudget, Fetch::NotFetched},
      {"another CRC-32", badCrc, "a.xml", wb::detail::kUnpackBudget, Fetch::Fails},
      {"a size one byte short", short1, "a.xml", wb::detail::kUnpackBudget, Fetch::Fails},
      {"missing", deflated, "b.xml", wb::detail::kUnpackBudget, Fetch::Error},
      {"beyond the budget", deflated, "a.xml", text.size() - 1, Fetch::Error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto opened = wb::detail::ZipArchive::open(c.zip, "z.xlsx");
    ASSERT_TRUE(opened.ok());
    auto& a = *opened.value();
    a.setUnpackBudget(c.budget);
    const auto fetched = a.fetch(c.name);
    if (c.expected == Fetch::Error) {
      ASSERT_FALSE(fetched.ok());
      EXPECT_EQ(fetched.error().message, a.read(c.name).error().message);
      continue;
    }
    ASSERT_TRUE(fetched.ok()) << fetched.error().message;
    if (c.expected == Fetch::NotFetched) {
      EXPECT_FALSE(fetched.value().has_value());
      EXPECT_EQ(a.unpacked(), 0u);
      continue;
    }
    ASSERT_TRUE(fetched.value().has_value());
    EXPECT_EQ(a.unpacked(), fetched.value()->size);
    wb::detail::ZipArchive::Inflater inflater;
    std::string out = "left over";
    const bool unpacked = wb::detail::ZipArchive::unpack(*fetched.value(), out, inflater);
    EXPECT_EQ(unpacked, c.expected == Fetch::Unpacks);
    if (unpacked) {
      EXPECT_TRUE(out == text) << out.size() << " bytes, not " << text.size();
    }
  }
}

TEST(Opc, TargetsResolveAgainstTheSourcePartFolder) {
  using wb::detail::resolveTarget;
  EXPECT_EQ(resolveTarget("xl/worksheets/sheet1.xml", "../comments1.xml"), "xl/comments1.xml");
  EXPECT_EQ(resolveTarget("xl/workbook.xml", "/xl/worksheets/sheet1.xml"), "xl/worksheets/sheet1.xml");
  EXPECT_EQ(resolveTarget("xl/workbook.xml", "worksheets\\sheet%201.xml"), "xl/worksheets/sheet 1.xml");
  EXPECT_EQ(resolveTarget("", "xl/workbook.xml"), "xl/workbook.xml");
  EXPECT_EQ(resolveTarget("a.xml", "../../../x.xml"), "x.xml");
  EXPECT_EQ(wb::detail::relsPartFor("xl/workbook.xml"), "xl/_rels/workbook.xml.rels");
  EXPECT_EQ(wb::detail::relsPartFor(""), "_rels/.rels");
}

TEST(XmlUtil, CellReferences) {
  uint32_t r = 0, c = 0;
  EXPECT_TRUE(wb::parseCellRef("XFD1048576", r, c));
  EXPECT_EQ(r, 1048575u);
  EXPECT_EQ(c, 16383u);
  EXPECT_TRUE(wb::parseCellRef("$b$7", r, c));
  EXPECT_EQ(r, 6u);
  EXPECT_EQ(c, 1u);
  EXPECT_TRUE(wb::parseCellRef("C3:D9", r, c));
  EXPECT_EQ(r, 2u);
  for (const char* bad : {"", "A", "1", "A0", "AAAAAAA1", "A99999999999", "A1x"})
    EXPECT_FALSE(wb::parseCellRef(bad, r, c)) << bad;
}

TEST(XmlUtil, XStringEscapes) {
  using wb::detail::decodeXString;
  EXPECT_EQ(decodeXString("_x0041_ and _x005F_x0041_"), "A and _x0041_");
  EXPECT_EQ(decodeXString("_x00e9_"), "\xC3\xA9");
  EXPECT_EQ(decodeXString("_x00G1_ _x41_ _x0041"), "_x00G1_ _x41_ _x0041");
  EXPECT_EQ(decodeXString("_xD83D__xDE00_"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(decodeXString("_xD83D_x"), "\xEF\xBF\xBDx");
}

// The one home of the small text rules every layer uses.
TEST(Text, CaseHexAndUtf16) {
  EXPECT_EQ(wb::asciiLower("Xl/WorkBook.XML \xC3\x84"), "xl/workbook.xml \xC3\x84");  // UTF-8 bytes untouched
  EXPECT_TRUE(wb::equalsIgnoringAsciiCase("WORKBOOK", "workbook"));
  EXPECT_FALSE(wb::equalsIgnoringAsciiCase("Book", "Books"));
  EXPECT_FALSE(wb::equalsIgnoringAsciiCase("\xC3\x84", "\xC3\xA4"));  // not ASCII: no case
  std::string hex;
  for (const int c : {'0', '9', 'a', 'f', 'A', 'F', 'g', '/', ':', '@', '`'})
    hex += std::to_string(wb::hexDigitValue(char(c))) + ' ';
  EXPECT_EQ(hex, "0 9 10 15 10 15 -1 -1 -1 -1 -1 ");
  hex.clear();
  for (const int b : {0x00, 0x0F, 0xA0, 0xFF}) wb::appendHexByte(hex, static_cast<unsigned char>(b));
  EXPECT_EQ(hex, "000fa0ff");
  // UTF-8 into UTF-16: a pair for what is beyond the BMP; every byte of a
  // broken, overlong or surrogate sequence one U+FFFD.
  struct Case {
    const char* utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"a\xC3\xA9\xE6\x9D\xB1", u"a\u00E9\u6771"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xC3", u"\uFFFD"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},
      {"\xED\xA0\x80z", u"\uFFFD\uFFFD\uFFFDz"},
  };
  for (const auto& c : cases) EXPECT_EQ(wb::utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
  // UTF-16LE into UTF-8: a lone surrogate of either kind is U+FFFD.
  std::string out;
  wb::appendUtf16LeAsUtf8(out, std::string("\x3D\xD8\x00\xDE"
                                           "A\0"
                                           "\x00\xDC"
                                           "\x3D\xD8",
                                           10));
  EXPECT_EQ(out,
            "\xF0\x9F\x98\x80"
            "A"
            "\xEF\xBF\xBD"
            "\xEF\xBF\xBD");
}

}  // namespace
