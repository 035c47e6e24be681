// The one-pass comments reader against the tree reader: for each part,
// whether the one-pass reader takes it, and that the comments part reader
// gives exactly what the tree gives (comments, or the same error).
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <sstream>

#include "fixture_builders.h"
#include "workbook/ooxml.h"

namespace {

using wb::Comment;
using wb::Result;
using wb::detail::PartSource;

// The tree reader and the comments part reader get the same file and part names, so error messages
// that mention them can be compared as plain strings.
const std::string kFile = "book.xlsx", kPart = "xl/comments1.xml";

// Writes one line per comment as "row,col|author|text". Two lists compare equal only when every
// field of every comment matches in the same order. A comment at row 1, column 1 by A saying hello
// becomes "1,1|A|hello\n".
std::string describe(const std::vector<Comment>& comments) {
  std::ostringstream out;
  for (const Comment& c : comments) out << c.row << ',' << c.col << '|' << c.author.str() << '|' << c.text << "\n";
  return out.str();
}

// A failure becomes "error <code>: <message>", so it never equals a comment list, and two failures
// are equal only when both the numeric code and the message match.
std::string describe(const Result<std::vector<Comment>>& r) {
  if (!r) return "error " + std::to_string(static_cast<int>(r.error().code)) + ": " + r.error().message;
  return describe(r.value());
}

// Takes its own copy of the part, so the caller's bytes stay unchanged for the readers that run
// after it. Every expected value in these tests comes from here.
std::string treeRead(std::string part) { return describe(wb::detail::readCommentsXmlTree(part, {kFile, kPart})); }

// A case says only whether the one-pass reader must take the part; the comments or the error it
// should produce always come from the tree reader.
struct Case {
  const char* name;
  std::string part;
  // False means scanCommentsXml must return nothing and leave the buffer exactly as it was given.
  bool taken;  // by the one-pass reader
};

// Wraps the given comment elements and authors block into a whole part. The default gives one
// author, A, at index 0.
std::string list(const std::string& comments, const std::string& authors = "<author>A</author>") {
  return fixture::commentsPart(comments, authors);
}
// One comment on B2 by author 0, whose text element holds the given markup.
std::string one(const std::string& text, const std::string& attrs = "ref=\"B2\" authorId=\"0\"") {
  return list("<comment " + attrs + "><text>" + text + "</text></comment>");
}
// Builds depth empty elements, each inside the one before; nested(2) gives "<d><d></d></d>". The
// cases use depths 40, 100 and 300: only 40 is taken by the one-pass reader.
std::string nested(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "<d>";
  for (int i = 0; i < depth; ++i) s += "</d>";
  return s;
}
// Opens a run with its formatting properties and stops right after the opening t, so each use
// appends its own text and closing tags.
const std::string kRun = "<r><rPr><sz val=\"8\"/><rFont val=\"Tahoma\"/></rPr><t>";

// Whether or not a part is taken, readCommentsXml must give what the tree gives. For the malformed
// parts this is an error, and both readers are compared on its code and message.
const Case kCases[] = {
    {"plain", one("<t>hello</t>"), true},
    {"runs joined, formatting and phonetic runs left out",
     one(kRun + "bold</t></r>" + kRun +
         " plain</t></r><rPh sb=\"0\" eb=\"1\"><t>ph</t></rPh><phoneticPr fontId=\"1\"/>"),
     true},
    {"entities and character references",
     one("<t>&lt;a&gt; &amp; &quot;q&quot; &apos;s&apos; &#65;&#x42;&#x10FFFF;&#233;</t>"), true},
    {"line breaks written literally", one("<t>one\r\ntwo\rthree\nfour\r</t>"), true},
    {"escaped CR survives", one("<t>a&#13;&#10;b</t>"), true},
    {"_x escapes per run, not across runs",
     one("<r><t>_x0041__x00</t></r><r><t>42_ _x005F_x0041_ _xD83D__xDE00_ _xD800_</t></r>"), true},
    {"an escape across the text pieces of one run", one("<t>_x00<b/>41_</t>"), true},
    {"an escape begun by a reference", one("<t>&#95;x0041_</t><t>x<b/>_x0042_</t>"), true},
    {"blanks alone kept as the one child", one("<r><t> </t></r><r><t xml:space=\"preserve\">\r\n\t</t></r>"), true},
    {"blanks between elements dropped", one("<t>a<b/> </t>"), true},
    {"blanks before a child dropped, text after kept", one("<t> <b/>x</t>"), true},
    {"leading blanks of text kept", one("<t>  x  </t>"), true},
    {"nested t inside a run is not its text", one("<t>a<t>b</t>c</t>"), true},
    {"only the first t of a run", one("<r><t>one</t><t>two</t></r>"), true},
    {"a run without t", one("<r><rPr/></r><t>x</t>"), true},
    {"only the first text of a comment",
     list("<comment ref=\"A1\"><text><t>a</t></text><text><t>b</t></text></comment>"), true},
    {"text outside text is not the note", list("<comment ref=\"A1\"><t>no</t><text><t>yes</t></text></comment>"), true},
    {"self-closing comment, text and t",
     list("<comment ref=\"A1\"/><comment ref=\"A2\"><text/></comment>"
          "<comment ref=\"A3\"><text><t/></text></comment>"),
     true},
    {"authors after the comment list",
     "<comments><commentList><comment ref=\"A1\" authorId=\"1\"><text><t>x</t></text>"
     "</comment></commentList><authors><author>A</author><author>B</author></authors>"
     "</comments>",
     true},
    {"authors: escapes, entities, nested text left out, empty",
     list(
         "<comment ref=\"A1\" authorId=\"0\"/><comment ref=\"A2\" authorId=\"1\"/><comment ref=\"A3\" authorId=\"2\"/>",
         "<author>_x0041_&amp;<i>no</i>b</author><author/><author> </author>"),
     true},
    {"authorId missing, beyond the list, not a number",
     list("<comment ref=\"A1\"/><comment ref=\"A2\" authorId=\"7\"/><comment ref=\"A3\" authorId=\"x\"/>"
          "<comment ref=\"A4\" authorId=\" 0 \"/><comment ref=\"A5\" authorId=\"4294967296\"/>"),
     true},
    {"refs: $, ranges, lower case, blanks around",
     list("<comment ref=\"$c$3\"/><comment ref=\"B7:C9\"/><comment ref=\"  d4 \"/>"), true},
    {"a ref that is empty", list("<comment ref=\"A1\"/><comment ref=\"\"/>"), false},
    {"a ref that is no cell", list("<comment ref=\"A1\"/><comment ref=\"1A\"/>"), false},
    {"a ref of too many letters", list("<comment ref=\"AAAAAAA1\"/>"), false},
    {"a ref with a blank inside", list("<comment ref=\"A 1\"/>"), false},
    {"a ref with a line break inside", list("<comment ref=\"A&#10;1\"/>"), false},
    {"a ref with line breaks around", list("<comment ref=\"\nA1\t\"/>"), false},
    {"no ref", list("<comment/>"), false},
    {"the first ref and authorId count", list("<comment x:ref=\"C1\" ref=\"A1\" authorId=\"0\" authorId=\"9\"/>"),
     true},
    {"other elements and attributes anywhere",
     "<comments a='1' b = \"2\"><extLst><ext><commentList><comment ref=\"Z9\"/></commentList></ext></extLst>"
     "<authors><x>y</x><author>A</author></authors><commentList><other ref=\"A1\"/>"
     "<comment ref=\"A1\" authorId=\"0\" shapeId=\"0\" xr:uid=\"{1}\"><text><t>t</t></text><commentPr/></comment>"
     "</commentList></comments>",
     true},
    {"only the first authors and comment list",
     "<comments><authors><author>A</author></authors><authors><author>B</author></authors>"
     "<commentList><comment ref=\"A1\" authorId=\"1\"/></commentList><commentList><comment ref=\"A2\"/></commentList>"
     "</comments>",
     true},
    {"prefixes",
     "<x:comments xmlns:x=\"u\"><x:authors><x:author>P</x:author></x:authors><x:commentList>"
     "<x:comment x:ref=\"A1\" x:authorId=\"0\"><x:text><x:r><x:t>p</x:t></x:r></x:text></x:comment>"
     "</x:commentList></x:comments>",
     true},
    {"declaration, byte-order mark, blanks around the root",
     "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n" + one("<t>x</t>") + "\n  ", true},
    {"declaration in lower case, single quotes", "<?xml version='1.0' encoding = 'utf-8'?>" + one("<t>x</t>"), true},
    {"an empty list", "<comments/>", true},
    {"a root of another name", "<worksheet/>", false},
    {"another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + one("<t>caf\xE9</t>"), false},
    {"CDATA", one("<t><![CDATA[<x>]]></t>"), false},
    {"an XML comment", one("<t>a<!-- c -->b</t>"), false},
    {"a processing instruction inside", one("<t>a<?pi x?>b</t>"), false},
    {"a DOCTYPE", "<!DOCTYPE comments>" + one("<t>x</t>"), false},
    {"another entity", one("<t>&nbsp;</t>"), false},
    {"a bare ampersand", one("<t>a & b</t>"), false},
    {"a character reference out of range", one("<t>&#x110000;</t>"), true},
    {"a surrogate reference", one("<t>&#xD800;</t>"), true},
    {"a NUL reference, the rest kept", one("<t>nul&#0;after</t>"), true},
    {"a NUL reference in an author", list("<comment ref=\"A1\" authorId=\"0\"/>", "<author>a&#0;b</author>"), true},
    {"a reference of many digits", one("<t>a&#99999999999;b</t>"), false},
    {"a reference to no character in a name", one("<t&#0;>a</t&#0;>"), false},
    {"references to no character in values of other attributes",
     list("<comment ref=\"A1\" x=\"&#0;\" y='&#xD800;>'><text><t>a&#0;</t></text></comment>"), true},
    {"references to no character beside CDATA",
     one("<t>&#0;<![CDATA[&#0;]]>&#xDFFF;</t>", "<author>&#x110000;</author>"), false},
    {"an entity in ref", list("<comment ref=\"&#65;1\"/>"), false},
    {"a tab in authorId", list("<comment ref=\"A1\" authorId=\"\t0\"/>"), false},
    {"a NUL byte in a run", one(std::string("<t>a\0b</t>", 9)), false},
    {"a NUL byte between elements", one(std::string("<rPr>\0</rPr><t>x</t>", 21)), false},
    {"a NUL byte in an attribute", list(std::string("<comment ref=\"A1\" x=\"\0\"/>", 26)), false},
    {"a NUL byte in the declaration", std::string("<?xml version=\"1.0\0\"?>", 23) + one("<t>x</t>"), false},
    {"a name beyond ASCII", one("<t>a<\xC3\xA9/>b</t>"), false},
    {"some nesting", one(nested(40) + "<t>x</t>"), true},
    {"deeper nesting, for the tree", one(nested(100) + "<t>x</t>"), false},
    {"too deep for the reader", one(nested(300) + "<t>x</t>"), false},
    {"mismatched end tag", one("<t>x</tt>"), false},
    {"end tag of a longer name", one("<tt>x</t>"), false},
    {"unclosed", one("<t>x</t>").substr(0, 60), false},
    {"attribute without a value", list("<comment ref/>"), false},
    {"attributes without a blank between", list("<comment ref=\"A1\"authorId=\"0\"/>"), false},
    {"less-than in an attribute", list("<comment ref=\"A1\" x=\"<\"/>"), false},
    {"text after the root", one("<t>x</t>") + "junk", false},
    {"a second root", one("<t>x</t>") + "<comments/>", false},
    {"text before the root", "junk" + one("<t>x</t>"), false},
    {"a lone less-than", one("<t>a < b</t>"), false},
    {"UTF-16", std::string("\xFF\xFE<\0c\0/\0>\0", 10), false},
    {"UTF-16 with a declaration",
     std::string("\xFF\xFE<\0?\0x\0m\0l\0 \0e\0n\0c\0o\0d\0i\0n\0g\0=\0'\0U\0T\0F\0-\0"
                 "1\0"
                 "6\0'\0?\0>\0<\0c\0/\0>\0",
                 60),
     false},
    {"windows-1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + one("<t>caf\xE9 \x80</t>"), false},
    {"an encoding no one knows", "<?xml version=\"1.0\" encoding=\"x-none\"?>" + one("<t>x</t>"), false},
    {"a DOCTYPE with an entity", "<!DOCTYPE comments [<!ENTITY e \"E\">]>" + one("<t>&e;</t>"), false},
    {"empty", "", false},
};

// gtest finds this through the parameter's namespace. Printing just the name keeps failure output
// short instead of dumping the part's bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class CommentsScan : public testing::TestWithParam<Case> {};

// Each case runs three readers, each on its own copy of the part: the tree, the one-pass scan, and
// readCommentsXml, which must agree with the tree whichever path it takes.
TEST_P(CommentsScan, TakesWhatItCanAndReadsAsTheTreeDoes) {
  const Case& c = GetParam();
  // The expected value is worked out first, from a copy, before any buffer is handed to the other
  // readers.
  const std::string expected = treeRead(c.part);

  // scanCommentsXml gets a non-const buffer it may use up, so it is given a copy that can be
  // checked against c.part afterward.
  std::string data = c.part;
  const auto scanned = wb::detail::scanCommentsXml(data);
  EXPECT_EQ(scanned.has_value(), c.taken);
  // A taken part must match the tree. A part that is not taken must leave its bytes untouched,
  // because the tree reader still has to read them.
  if (scanned) EXPECT_EQ(describe(*scanned), expected);
  else EXPECT_EQ(data, c.part) << "a part left to the tree reader must be left as it was";

  // readCommentsXml gets a fresh copy. Afterwards that copy must be empty whether the scan took
  // the part or the tree read it.
  std::string read = c.part;
  EXPECT_EQ(describe(wb::detail::readCommentsXml(read, {kFile, kPart})), expected);
  EXPECT_TRUE(read.empty()) << "the part's buffer is handed back emptied";
}

// gtest accepts only letters, digits and underscores in parameter names, so every other character
// becomes '_': "a ref that is empty" becomes "a_ref_that_is_empty". The cast to unsigned char
// keeps bytes above 0x7F from reaching isalnum as negative values.
std::string caseName(const testing::TestParamInfo<Case>& info) {
  std::string s;
  for (const char ch : std::string(info.param.name)) s += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return s;
}

// The cases appear as Parts/CommentsScan.TakesWhatItCanAndReadsAsTheTreeDoes/<name>.
INSTANTIATE_TEST_SUITE_P(Parts, CommentsScan, testing::ValuesIn(kCases), caseName);

// A text of more than half of a part of a megabyte or more is built in the
// part's own buffer, which then becomes the text: no second copy of it.
TEST(CommentsScan, AHugeTextBecomesThePartsBuffer) {
  // Grows until big holds at least 3 << 19 = 1,572,864 bytes. Each piece carries an entity, a _x
  // escape and a CRLF, so the whole text must be decoded as it is built.
  std::string big;
  for (int i = 0; big.size() < (size_t{3} << 19); ++i) big += "line &amp; _x0041_\r\n" + std::to_string(i) + " ";
  // The big text fills the first run of the middle comment. That run ends with "_x00" and the next
  // run begins "41_", so the split escape must stay literal, as in the per-run case above.
  const std::string part = list(
      "<comment ref=\"A1\" authorId=\"0\"><text><t>before</t></text></comment>"
      "<comment ref=\"B2\" authorId=\"0\"><text><r><t>" +
      big +
      "_x00</t></r><r><t>41_ tail</t></r></text></comment>"
      "<comment ref=\"C3\" authorId=\"0\"><text><t>after</t></text></comment>");
  // The part reaches 1 MiB, 1,048,576 bytes, the size from which the huge-text path applies.
  ASSERT_GE(part.size(), size_t{1} << 20);
  std::string data = part;
  // The buffer's address is noted before the scan, so the check on the second comment's text can
  // show that the text took over this storage rather than copying it.
  const char* const buffer = data.data();
  const auto scanned = wb::detail::scanCommentsXml(data);
  ASSERT_TRUE(scanned.has_value());
  EXPECT_EQ(describe(*scanned), treeRead(part));
  ASSERT_EQ(scanned->size(), 3u);
  // The middle comment's text must start at the address data held before the scan.
  EXPECT_EQ(scanned->at(1).text.data(), buffer);
  // The first piece decodes as "&amp;" to "&", "_x0041_" to "A" and CRLF to "\n", then "0 " and
  // the next "line": "line & A\n0 l".
  EXPECT_EQ(scanned->at(1).text.substr(0, 12), "line & A\n0 l");
}

// Every comments part of the real workbooks is taken by the one-pass
// reader and read as the tree reads it.
TEST(CommentsScan, EveryCommentsPartOfTheCorpus) {
  // QNG_CORPUS_DIR is set when the test is built. Without a files directory there, the test is
  // skipped rather than failed.
  const std::filesystem::path files = std::filesystem::path(QNG_CORPUS_DIR) / "files";
  if (!std::filesystem::is_directory(files))
    GTEST_SKIP() << "the corpus of real workbooks is not at " << files << "; this case is left out";
  int parts = 0;
  for (const auto& entry : std::filesystem::directory_iterator(files)) {
    int err = 0;
    // Files that libzip cannot open as an archive are passed over, so other files in the directory
    // do no harm.
    zip_t* z = zip_open(entry.path().c_str(), ZIP_RDONLY, &err);
    if (!z) continue;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
      const std::string name = zip_get_name(z, static_cast<zip_uint64_t>(i), 0);
      // Keeps the name after the last slash or backslash, so xl/comments1.xml matches on
      // "comments1.xml".
      const auto slash = name.find_last_of("/\\");
      const std::string base = name.substr(slash == std::string::npos ? 0 : slash + 1);
      if (!base.starts_with("comments") || !base.ends_with(".xml")) continue;
      // zip_stat_index gives the uncompressed size, so the whole part is read in one zip_fread,
      // and a short read fails the test.
      zip_stat_t st;
      zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
      ASSERT_TRUE(f && zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) == 0) << entry.path() << " " << name;
      std::string data(st.size, '\0');
      ASSERT_EQ(zip_fread(f, data.data(), st.size), static_cast<zip_int64_t>(st.size));
      zip_fclose(f);
      // The tree reads first, because scanCommentsXml may empty data.
      const std::string expected = treeRead(data);
      const auto scanned = wb::detail::scanCommentsXml(data);
      // Unlike the hand-made cases, every real part must be taken by the one-pass reader.
      ASSERT_TRUE(scanned.has_value()) << entry.path() << " " << name << " was left to the tree reader";
      EXPECT_EQ(describe(*scanned), expected) << entry.path() << " " << name;
      ++parts;
    }
    zip_close(z);
  }
  // Without this check, a corpus with no comments parts would pass without comparing anything.
  EXPECT_GT(parts, 0) << "no comments part found in " << files;
}

}  // namespace
