// What the reader must never misread in silence: text in a declared
// encoding, character references to no character, a document type
// declaration, a note whose cell cannot be placed, and a file whose name
// says workbook while it holds text. Each workbook is read from memory and
// from a file, and both reads must agree.
#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fixture_builders.h"
#include "workbook/xml_util.h"

namespace {

using namespace fixture;
namespace fs = std::filesystem;

// `utf8` in encoding `to`, through the C library as the reader does.
std::string encodeAs(const std::string& utf8, const char* to) {
  const iconv_t cd = ::iconv_open(to, "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(static_cast<intptr_t>(-1))) << to;
  std::string out(utf8.size() * 4 + 16, '\0');  // room for any encoding
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  EXPECT_NE(::iconv(cd, &in, &inLeft, &dst, &dstLeft), static_cast<size_t>(-1)) << to;
  ::iconv_close(cd);
  out.resize(out.size() - dstLeft);
  return out;
}

// A private folder, removed with this object.
struct Folder {
  fs::path path;
  Folder() {
    path = fs::temp_directory_path() / ("qng-markup-" + std::to_string(::getpid()));
    fs::create_directories(path);
  }
  ~Folder() { fs::remove_all(path); }
};

// `bytes` read as the file `name` from memory and from a file: both reads
// must say the same, which is returned.
wb::Result<wb::Workbook> readBothWays(const std::string& bytes, const std::string& name) {
  Folder folder;
  const fs::path file = folder.path / name;
  std::ofstream(file, std::ios::binary) << bytes;
  auto fromMemory = wb::readWorkbook(bytes, name);
  auto fromFile = wb::openWorkbook(file.string());
  EXPECT_EQ(describe(fromMemory), describe(fromFile)) << name;
  return fromFile;
}

// A one-sheet xlsx ("S") whose comments part is `comments`; a second
// sheet "T" with a good note follows, to show a failing sheet fails alone.
std::string xlsxWith(const std::string& comments) {
  return testzip::makeZip(xlsxPackage(
      workbookPart("<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"T\" sheetId=\"2\" r:id=\"rId2\"/>"),
      {{"rId1", relType("worksheet"), "worksheets/sheet1.xml"},
       {"rId2", relType("worksheet"), "worksheets/sheet2.xml"}},
      {{"xl/worksheets/sheet1.xml", kSheet},
       {"xl/worksheets/_rels/sheet1.xml.rels", rels({{"rId1", relType("comments"), "../comments1.xml"}})},
       {"xl/comments1.xml", comments},
       {"xl/worksheets/sheet2.xml", kSheet},
       {"xl/worksheets/_rels/sheet2.xml.rels", rels({{"rId1", relType("comments"), "../comments2.xml"}})},
       {"xl/comments2.xml",
        commentsPart("<comment ref=\"C3\" authorId=\"0\"><text><t>other sheet</t></text></comment>")}}));
}

// The three XML formats, each given one note at B2 by `author` with
// `text`, as raw markup (references and all) in a document declaring
// `encoding` (none when empty) and then encoded as `bytesIn` says.
enum class Kind { Xlsx, Ods, Xml2003 };
const char* nameOf(Kind k) { return k == Kind::Xlsx ? "xlsx" : k == Kind::Ods ? "ods" : "XML 2003"; }

std::string declaration(const std::string& encoding) {
  return encoding.empty() ? "<?xml version=\"1.0\"?>" : "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>";
}

std::string replaced(std::string s, const std::string& what, const std::string& with) {
  const auto at = s.find(what);
  EXPECT_NE(at, std::string::npos) << what;
  if (at != std::string::npos) s.replace(at, what.size(), with);
  return s;
}

std::string workbookOf(Kind kind, const std::string& author, const std::string& text, const std::string& head,
                       const char* bytesIn = nullptr) {
  const auto encode = [&](const std::string& s) { return bytesIn ? encodeAs(s, bytesIn) : s; };
  // The builders escape what they are given: placeholders are swapped for
  // the raw markup afterwards.
  const Book book = {{"S", false, {{1, 1, "AUTHOR", "TEXT"}}}, {"T", false, {{2, 2, "B", "other sheet"}}}};
  switch (kind) {
    case Kind::Xlsx:
      return xlsxWith(
          encode(head + commentsPart("<comment ref=\"B2\" authorId=\"0\"><text><t>" + text + "</t></text></comment>",
                                     "<author>" + author + "</author>")));
    case Kind::Ods: {
      std::string content = replaced(odsContent(book), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", head);
      content = replaced(replaced(content, "AUTHOR", author), "<text:p>TEXT</text:p>", "<text:p>" + text + "</text:p>");
      return odsPackage(encode(content));
    }
    case Kind::Xml2003: {
      std::string doc = replaced(xml2003(book), "<?xml version=\"1.0\"?>", head);
      return encode(replaced(replaced(doc, "AUTHOR", author), ">TEXT<", ">" + text + "<"));
    }
  }
  return {};
}
const char* fileNameOf(Kind kind) { return kind == Kind::Xlsx ? "b.xlsx" : kind == Kind::Ods ? "b.ods" : "b.xml"; }

// The note at B2 of sheet "S" must read as `author` and `text`; the other
// sheet's note is read too.
void expectNote(const wb::Result<wb::Workbook>& r, const std::string& author, const std::string& text) {
  ASSERT_TRUE(r.ok()) << r.error().message;
  ASSERT_EQ(r.value().sheets.size(), 2u);
  const auto& s = r.value().sheets[0];
  ASSERT_FALSE(s.error) << s.error->message;
  ASSERT_EQ(s.comments.size(), 1u);
  EXPECT_EQ(cellsOf(s), std::vector<std::string>{"B2"});
  EXPECT_EQ(s.comments[0].author.str(), author);
  EXPECT_EQ(s.comments[0].text, text);
  ASSERT_EQ(r.value().sheets[1].comments.size(), 1u);
  EXPECT_EQ(r.value().sheets[1].comments[0].text, "other sheet");
}

// The error the read gave: the sheet's in an xlsx (the other sheet is
// read), the workbook's in ods and XML 2003, whose notes all live in one
// document.
std::optional<wb::Error> failureOf(Kind kind, const wb::Result<wb::Workbook>& r) {
  if (kind != Kind::Xlsx) {
    EXPECT_FALSE(r.ok()) << describe(r);
    return r.ok() ? std::nullopt : std::optional<wb::Error>(r.error());
  }
  EXPECT_TRUE(r.ok()) << describe(r);
  if (!r.ok()) return std::nullopt;
  EXPECT_EQ(r.value().sheets.at(1).comments.size(), 1u) << "the other sheet is read";
  return r.value().sheets.at(0).error;
}

constexpr Kind kKinds[] = {Kind::Xlsx, Kind::Ods, Kind::Xml2003};

TEST(DeclaredEncodings, TextIsReadInTheEncodingItsDocumentDeclares) {
  const struct {
    const char* encoding;  // as declared
    const char* iconvName;
    std::string author, text;
  } cases[] = {
      {"windows-1252", "WINDOWS-1252", "Zoë", "café €5 “quoted”"},
      {"ISO-8859-1", "ISO-8859-1", "José", "café ½ ÿ"},
      {"iso-8859-15", "ISO-8859-15", "Œuvre", "€ and Š"},
      {"Shift_JIS", "CP932", "山田", "日本語 C:\\temp ①"},
      {"UTF-16", "UTF-16", "Zoë", "日本 € \U0001F600"},
  };
  for (const auto& c : cases)
    for (const Kind kind : kKinds) {
      SCOPED_TRACE(std::string(nameOf(kind)) + " in " + c.encoding);
      expectNote(
          readBothWays(workbookOf(kind, c.author, c.text, declaration(c.encoding), c.iconvName), fileNameOf(kind)),
          c.author, c.text);
    }
}

// An XML 2003 file saved in UTF-16 with its byte order mark, in either
// byte order, reads as its UTF-8 twin does: with or without a declaration
// saying so, with the namespace late in its first 4 KiB of text (twice
// as many bytes in UTF-16) or past them, and a UTF-16 document of another
// kind stays no workbook.
TEST(DeclaredEncodings, AnXml2003FileInUtf16ReadsAsItsUtf8Twin) {
  const Book book = {{"S", false, {{1, 1, "Zoë", "日本 € \U0001F600 a\r\nb"}, {4, 0, "", "plain"}}},
                     {"Hidden", true, {{2, 2, "B", "other sheet"}}}};
  const std::string plain = xml2003(book);
  const std::string decl = "<?xml version=\"1.0\"?>";
  const auto padded = [&](size_t n) { return replaced(plain, decl, decl + "<!--" + std::string(n, 'c') + "-->"); };
  const struct {
    const char* name;
    std::string doc;  // as UTF-8
    bool isXml2003;
  } cases[] = {
      {"no declaration", plain, true},
      {"declared UTF-16", replaced(plain, decl, declaration("UTF-16")), true},
      {"namespace 3,500 bytes in", padded(3300), true},
      {"namespace past 4 KiB", padded(4200), false},
      {"another kind of XML", "<?xml version=\"1.0\"?><Workbook xmlns=\"urn:example\"/>", false},
  };
  for (const auto& c : cases)
    for (const char* encoding : {"UTF-16LE", "UTF-16BE"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + encoding);
      const auto twin = readBothWays(c.doc, "b.xml");
      ASSERT_EQ(twin.ok(), c.isXml2003) << describe(twin);
      if (twin.ok()) {
        EXPECT_EQ(twin.value().format, wb::Format::Xml2003);
        ASSERT_EQ(twin.value().sheets.size(), 2u);
      } else {
        EXPECT_EQ(twin.error().code, wb::ErrorCode::NotAWorkbook);
      }
      EXPECT_EQ(describe(readBothWays(encodeAs("\uFEFF" + c.doc, encoding), "b.xml")), describe(twin));
    }
}

// content.xml is read a megabyte at a time: a big one in Shift_JIS has
// characters cut between the pieces, and each is read whole.
TEST(DeclaredEncodings, ABigOdsIsConvertedPieceByPiece) {
  Book book = {{"S", false, {}}};
  std::string text;
  for (int i = 0; i < 300; ++i) text += "日本語のメモ";  // 3,600 bytes in Shift_JIS
  for (uint32_t row = 0; row < 1000; ++row) book[0].notes.push_back({row, 1, "山田", text + std::to_string(row)});
  const std::string content = replaced(odsContent(book), "encoding=\"UTF-8\"", "encoding=\"Shift_JIS\"");
  const auto r = readBothWays(odsPackage(encodeAs(content, "CP932")), "big.ods");
  ASSERT_TRUE(r.ok()) << r.error().message;
  const auto& notes = r.value().sheets.at(0).comments;
  ASSERT_EQ(notes.size(), 1000u);
  for (uint32_t row = 0; row < 1000; ++row) {
    ASSERT_EQ(notes[row].text, text + std::to_string(row)) << row;
    ASSERT_EQ(notes[row].author.str(), "山田");
  }
}

TEST(DeclaredEncodings, AnUnknownEncodingOrBytesItDoesNotHaveAreDamage) {
  const struct {
    const char* what;
    std::string head, body;  // body: raw bytes of the note's text
    std::string says;        // in the message
  } cases[] = {
      {"an encoding iconv does not know", declaration("x-no-such-encoding"), "text",
       "in the encoding 'x-no-such-encoding', which this program cannot read"},
      {"a byte windows-1252 does not have", declaration("windows-1252"), "a\x81z",
       "bytes that are not valid windows-1252"},
      {"a character cut off in Shift_JIS", declaration("Shift_JIS"), "a\x93", "bytes that are not valid Shift_JIS"},
      {"UTF-8 bytes said to be ASCII", declaration("US-ASCII"), "caf\xC3\xA9", "bytes that are not valid US-ASCII"},
      {"a name XML does not allow", declaration("1252"), "text", "declares its encoding by a name that is not valid"},
  };
  for (const auto& c : cases)
    for (const Kind kind : kKinds) {
      SCOPED_TRACE(std::string(nameOf(kind)) + ": " + c.what);
      const auto e = failureOf(kind, readBothWays(workbookOf(kind, "A", c.body, c.head), fileNameOf(kind)));
      ASSERT_TRUE(e);
      EXPECT_EQ(e->code, wb::ErrorCode::Damaged);
      EXPECT_NE(e->message.find(c.says), std::string::npos) << e->message;
      const std::string part = kind == Kind::Xlsx  ? "the part 'xl/comments1.xml'"
                               : kind == Kind::Ods ? "the part 'content.xml'"
                                                   : "'b.xml' is damaged: it ";
      EXPECT_NE(e->message.find(part), std::string::npos) << e->message;
    }
}

TEST(DeclaredEncodings, ACharacterCutBetweenPiecesIsKeptForTheNext) {
  const std::string utf8 = "日本語 C:\\temp ① ｶﾅ";
  const std::string bytes = encodeAs(utf8, "CP932");
  const wb::detail::SourceEncoding enc = wb::detail::sourceEncoding(declaration("Shift_JIS"));
  for (const size_t piece : {size_t{1}, size_t{2}, size_t{3}, bytes.size()}) {
    SCOPED_TRACE(piece);
    auto converter = wb::detail::Utf8Converter::open(enc, "b.xlsx", "p");
    ASSERT_TRUE(converter);
    std::string out;
    for (size_t at = 0; at < bytes.size(); at += piece)
      ASSERT_TRUE(converter.value()->convert(std::string_view(bytes).substr(at, piece), out, false));
    ASSERT_TRUE(converter.value()->convert({}, out, true));
    EXPECT_EQ(out, utf8);
  }
  // A piece that ends inside a character, with nothing to follow.
  auto converter = wb::detail::Utf8Converter::open(enc, "b.xlsx", "p");
  ASSERT_TRUE(converter);
  std::string out;
  const auto cut = converter.value()->convert(bytes.substr(0, 1), out, true);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().offset, 0u);
}

TEST(ForbiddenMarkup, AReferenceToNoCharacterBecomesTheReplacementAndTheRestIsKept) {
  const struct {
    const char* what;
    std::string ref;
  } cases[] = {
      {"NUL", "&#0;"},
      {"NUL in hex", "&#x0000;"},
      {"a surrogate", "&#xD800;"},
      {"beyond Unicode", "&#x110000;"},
      {"a number of many digits", "&#99999999999999999999;"},
  };
  for (const auto& c : cases)
    for (const Kind kind : kKinds) {
      SCOPED_TRACE(std::string(nameOf(kind)) + ": " + c.what);
      expectNote(readBothWays(workbookOf(kind, "au" + c.ref + "thor", "nul" + c.ref + "after", declaration("")),
                              fileNameOf(kind)),
                 "au\uFFFDthor", "nul\uFFFDafter");
    }
  // In a name a reference is no text: the part stays not well-formed.
  const auto inName = readBothWays(xlsxWith(commentsPart("<comment ref=\"A1\" authorId=\"0\"><text><t&#0;>x</t&#0;>"
                                                         "</text></comment>")),
                                   "b.xlsx");
  ASSERT_TRUE(inName.ok());
  ASSERT_TRUE(inName.value().sheets.at(0).error);
  EXPECT_NE(inName.value().sheets[0].error->message.find("is not well-formed XML"), std::string::npos);
  // In a CDATA section or an XML comment "&#0;" is only text.
  expectNote(readBothWays(workbookOf(Kind::Xlsx, "A", "<![CDATA[a&#0;b]]><!-- &#0; -->c", ""), "b.xlsx"), "A",
             "a&#0;bc");
}

TEST(ForbiddenMarkup, ADocumentTypeDeclarationIsDamage) {
  for (const Kind kind : kKinds) {
    SCOPED_TRACE(nameOf(kind));
    const std::string head = "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e \"expanded\">]>";
    const auto e = failureOf(kind, readBothWays(workbookOf(kind, "A", "&e;", head), fileNameOf(kind)));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, wb::ErrorCode::Damaged);
    EXPECT_NE(e->message.find("has a document type declaration"), std::string::npos) << e->message;
  }
  // Any part of a package: the workbook part too.
  auto entries = xlsxEntries({{"S", false, {{0, 0, "A", "x"}}}});
  for (auto& [name, content] : entries)
    if (name == "xl/workbook.xml") content = "<!DOCTYPE workbook>" + content;
  const auto r = readBothWays(testzip::makeZip(entries), "w.xlsx");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message,
            "'w.xlsx' is damaged: the part 'xl/workbook.xml' has a document type declaration, which workbook files "
            "do not have");
}

TEST(CellReferences, BlanksAroundACellAreDroppedAndANoteThatNamesNoCellFailsItsSheet) {
  const struct {
    const char* what;
    std::string attrs;
    bool placed;  // at B2
  } cases[] = {
      {"blanks around", "ref=\" B2 \"", true},
      {"a tab and a line break around", "ref=\"\tB2\n\"", true},
      {"a referenced line break around", "ref=\"B2&#10;\"", true},
      {"a line break inside", "ref=\"B&#10;2\"", false},
      {"a blank inside", "ref=\"B 2\"", false},
      {"empty", "ref=\"\"", false},
      {"none", "", false},
      {"no cell", "ref=\"2B\"", false},
      {"too many letters", "ref=\"AAAAAAA1\"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string part = commentsPart(
        "<comment ref=\"A1\" authorId=\"0\"><text><t>first</t></text></comment>"
        "<comment " +
        c.attrs + " authorId=\"0\"><text><t>second</t></text></comment>");
    const auto r = readBothWays(xlsxWith(part), "r.xlsx");
    ASSERT_TRUE(r.ok()) << r.error().message;
    const auto& s = r.value().sheets.at(0);
    EXPECT_EQ(r.value().sheets.at(1).comments.size(), 1u) << "the other sheet is read";
    if (c.placed) {
      ASSERT_FALSE(s.error) << s.error->message;
      EXPECT_EQ(cellsOf(s), (std::vector<std::string>{"A1", "B2"}));
    } else {
      ASSERT_TRUE(s.error);
      EXPECT_EQ(s.error->message,
                "'r.xlsx' is damaged in sheet 'S': note 2 of the part 'xl/comments1.xml' has a cell reference that "
                "names no cell");
      EXPECT_TRUE(s.comments.empty());
    }
  }
}

TEST(NotWhatItsNameSays, TextNamedAsAWorkbookIsNoWorkbookAndTextNamedAsTextIsRead) {
  const std::string pointer =
      "version https://git-lfs.github.com/spec/v1\noid sha256:"
      "4d7a214614ab2935c943f9e0ff69d22eadbb8f32b1258daaa5e2ca24d17e2393\nsize 12345\n";
  for (const char* name : {"book.xlsx", "book.XLSM", "book.xltx", "book.xltm", "book.xlam", "book.xlsb", "book.xls",
                           "book.xlt", "book.xla", "book.ods"}) {
    SCOPED_TRACE(name);
    const auto r = readBothWays(pointer, name);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, wb::ErrorCode::NotAWorkbook);
    const std::string ext = std::string(name).substr(4);
    EXPECT_EQ(r.error().message, std::string("'") + name +
                                     "' is not a workbook this program can read: its name ends in '" + ext +
                                     "', but it holds plain text");
  }
  for (const char* name : {"notes.csv", "notes.txt", "notes.tsv", "notes"}) {
    SCOPED_TRACE(name);
    const auto r = readBothWays("a,b\n1,2\n", name);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r.value().format, wb::Format::Text);
  }
  // A UTF-16 byte order mark before bytes without a NUL: plain text too,
  // not XML, whatever the bytes spell.
  for (const char* text : {"\xFF\xFE\x41\x30", "\xFE\xFFurn:schemas-microsoft-com:office:spreadsheet"}) {
    const auto r = readBothWays(text, "notes.txt");
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r.value().format, wb::Format::Text);
  }
}

TEST(NotWhatItsNameSays, APathEndingInASlashIsNamedAsGiven) {
  EXPECT_EQ(wb::baseName("cases/b.xlsx"), "b.xlsx");
  EXPECT_EQ(wb::baseName("cases/b.xlsx/"), "cases/b.xlsx/");
  Folder folder;
  const std::string path = (folder.path / "missing.xlsx").string() + "/";
  const auto r = wb::openWorkbook(path);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().message.starts_with("'" + path + "' could not be read")) << r.error().message;
}

}  // namespace
