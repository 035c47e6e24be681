#include "row_sink.h"

#include "rules/aligned_table.h"
#include "rules/row_text.h"
#include "workbook/text.h"

namespace cli {

using rules::appendJsonString;
using rules::appendLocation;
using rules::appendRowText;
using wb::appendCellAddress;

namespace {

// A sheet of at least this many comments has them freed as soon as they
// are written; smaller ones go with their workbook, on the thread that
// read it (see reader_pool.cpp).
constexpr size_t kFreedOnceWritten = 4096;

// The walk every format makes over a workbook: a sheet whose rows were made
// ahead is written from them, the others by `writeSheet` from their
// comments, which are then freed once written, so that a big workbook
// does not sit in memory twice (as comments and as output).
template <class WriteSheet>
void eachSheet(wb::Workbook& workbook, const MadeRows& made, OutputFile& out, WriteSheet&& writeSheet) {
  for (size_t i = 0; i < workbook.sheets.size(); ++i) {
    auto& sheet = workbook.sheets[i];
    if (i < made.size() && made[i]) {
      out.write(*made[i]);
      continue;
    }
    writeSheet(sheet);
    if (sheet.comments.size() >= kFreedOnceWritten) std::vector<wb::Comment>().swap(sheet.comments);
  }
}

// The bytes a sheet's rows take before any escaping: what `rows` is given
// ahead, so that making them seldom copies them to grow. `perRow` is what
// each row adds besides its comment's text (and author, with `authors`).
size_t plainSize(const wb::Sheet& sheet, size_t perRow, bool authors) {
  size_t n = 0;
  for (const auto& c : sheet.comments) n += perRow + c.text.size() + (authors ? c.author.size() : 0);
  return n;
}

// A text is turned into output a piece at a time, so that one comment of
// hundreds of megabytes is not copied whole into a line: the pieces end
// between two characters, so each piece's UTF-8 check sees whole
// characters (a cut never needs more than three steps back).
constexpr size_t kPiece = size_t{1} << 20;
size_t pieceEnd(std::string_view text) {
  if (text.size() <= kPiece) return text.size();
  size_t end = kPiece;
  for (int back = 0; back < 3 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++back) --end;
  return end;
}

// The longest cell address, "XFD1048576", and a little more.
constexpr size_t kCellRoom = 12;

class TsvSink : public RowSink {
 public:
  TsvSink(bool withFileName, OutputFile& out) : withFileName_(withFileName), out_(out) {}

  bool makeRows(const std::string& path, const wb::Sheet& sheet, std::string& rows) const override {
    for (const auto& c : sheet.comments)
      if (c.text.size() > kPiece) return false;
    std::string location;
    rules::appendSheetLocation(location, withFileName_ ? &path : nullptr, sheet.name);
    rows.reserve(plainSize(sheet, location.size() + kCellRoom, false));
    for (const auto& c : sheet.comments) {
      appendStart(rows, location, c);
      appendRowText(rows, c.text);
      rows += '\n';
    }
    return true;
  }

  void addWorkbook(const std::string& path, wb::Workbook& workbook, const MadeRows& made) override {
    eachSheet(workbook, made, out_, [&](const wb::Sheet& sheet) {
      location_.clear();
      rules::appendSheetLocation(location_, withFileName_ ? &path : nullptr, sheet.name);
      for (const auto& c : sheet.comments) {
        line_.clear();
        appendStart(line_, location_, c);
        std::string_view text = c.text;
        for (size_t n; (n = pieceEnd(text)) < text.size(); text.remove_prefix(n)) {
          appendRowText(line_, text.substr(0, n));
          out_.write(line_);
          line_.clear();
        }
        appendRowText(line_, text);
        line_ += '\n';
        out_.write(line_);
      }
    });
  }
  void finish() override {}

 private:
  // A row up to its text: the location, then a tab.
  static void appendStart(std::string& out, const std::string& sheetLocation, const wb::Comment& c) {
    out += sheetLocation;
    appendCellAddress(out, c.row, c.col);
    out += '\t';
  }

  bool withFileName_;
  OutputFile& out_;
  std::string location_, line_;
};

// The formats whose every row carries the file and the sheet as fields of
// their own: `Fields` says how a path, a sheet's name and a row are
// written.
template <class Fields>
class FieldRowSink : public RowSink {
 public:
  explicit FieldRowSink(OutputFile& out) : out_(out) {}

  bool makeRows(const std::string& path, const wb::Sheet& sheet, std::string& rows) const override {
    std::string file, sheetName;
    Fields::file(file, path);
    Fields::sheet(sheetName, sheet.name);
    rows.reserve(plainSize(sheet, file.size() + sheetName.size() + Fields::kFixed, true));
    for (const auto& c : sheet.comments) Fields::row(rows, file, sheetName, c);
    return true;
  }

  // A sheet whose rows were not made ahead (a read without them) has them
  // made here, the same way.
  void addWorkbook(const std::string& path, wb::Workbook& workbook, const MadeRows& made) override {
    eachSheet(workbook, made, out_, [&](const wb::Sheet& sheet) {
      line_.clear();
      makeRows(path, sheet, line_);
      out_.write(line_);
    });
  }
  void finish() override {}

 protected:
  OutputFile& out_;
  std::string line_;
};

// The "file" field, and when the path is not valid UTF-8 (its bytes then
// show U+FFFD there) a "file_hex" field with its exact bytes in hex, so that
// the record still leads back to the real file.
void appendFileFields(std::string& out, const std::string& path) {
  out += "\"file\":";
  appendJsonString(out, path);
  std::string valid;
  rules::appendValidUtf8(valid, path);
  if (valid == path) return;
  out += ",\"file_hex\":\"";
  for (const char ch : path) wb::appendHexByte(out, static_cast<unsigned char>(ch));
  out += '"';
}

// One JSON object per line.
struct JsonFields {
  // What a row adds besides its fields' values: the names, the quotes
  // around the text and the author, the cell and the line's end.
  static constexpr size_t kFixed = 48 + kCellRoom;

  static void file(std::string& out, const std::string& path) { appendFileFields(out, path); }
  static void sheet(std::string& out, const std::string& name) { appendJsonString(out, name); }
  static void row(std::string& out, const std::string& fileFields, const std::string& sheetName, const wb::Comment& c) {
    out += '{';
    out += fileFields;
    out += ",\"sheet\":";
    out += sheetName;
    out += ",\"cell\":\"";
    appendCellAddress(out, c.row, c.col);
    out += "\",\"author\":";
    appendJsonString(out, c.author);
    out += ",\"text\":";
    appendJsonString(out, c.text);
    out += "}\n";
  }
};

class JsonlSink : public FieldRowSink<JsonFields> {
 public:
  using FieldRowSink::FieldRowSink;

  void addError(const std::string& path, std::string_view code, const std::string& message,
                const std::string* sheet) override {
    line_.clear();
    line_ += '{';
    appendFileFields(line_, path);
    if (sheet) {
      line_ += ",\"sheet\":";
      appendJsonString(line_, *sheet);
    }
    line_ += ",\"error\":\"";
    line_ += code;
    line_ += "\",\"message\":";
    appendJsonString(line_, message);
    line_ += "}\n";
    out_.write(line_);
  }
};

// RFC 4180: a field is quoted when it holds a comma, a quote or a line
// break, quotes doubled inside; records end in CR LF.
void appendCsvField(std::string& out, std::string_view in) {
  const size_t start = out.size();
  rules::appendValidUtf8(out, in);
  const std::string_view field(out.data() + start, out.size() - start);
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) return;
  std::string quoted = "\"";
  for (const char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  out.resize(start);
  out += quoted;
}

struct CsvFields {
  // The commas, the cell and the line's end.
  static constexpr size_t kFixed = 6 + kCellRoom;

  static void file(std::string& out, const std::string& path) { appendCsvField(out, path); }
  static void sheet(std::string& out, const std::string& name) { appendCsvField(out, name); }
  static void row(std::string& out, const std::string& file, const std::string& sheetName, const wb::Comment& c) {
    out += file;
    out += ',';
    out += sheetName;
    out += ',';
    appendCellAddress(out, c.row, c.col);
    out += ',';
    appendCsvField(out, c.author);
    out += ',';
    appendCsvField(out, c.text);
    out += "\r\n";
  }
};

class CsvSink : public FieldRowSink<CsvFields> {
 public:
  explicit CsvSink(OutputFile& out) : FieldRowSink(out) { out_.write("file,sheet,cell,author,text\r\n"); }
};

class TextSink : public RowSink {
 public:
  TextSink(bool withFileName, OutputFile& out) : withFileName_(withFileName), out_(out) {}

  void addWorkbook(const std::string& path, wb::Workbook& workbook, const MadeRows& made) override {
    eachSheet(workbook, made, out_, [&](const wb::Sheet& sheet) {
      for (const auto& c : sheet.comments) {
        location_.clear();
        appendLocation(location_, withFileName_ ? &path : nullptr, sheet.name, c.row, c.col);
        text_.clear();
        appendRowText(text_, c.text);
        table_.addRow(location_, text_);
      }
    });
  }
  void finish() override { table_.write(out_); }

 private:
  bool withFileName_;
  OutputFile& out_;
  rules::TextTable table_;
  std::string location_, text_;
};

}  // namespace

std::unique_ptr<RowSink> makeRowSink(OutputFormat format, bool withFileName, OutputFile& out) {
  switch (format) {
    case OutputFormat::Tsv: return std::make_unique<TsvSink>(withFileName, out);
    case OutputFormat::Jsonl: return std::make_unique<JsonlSink>(out);
    case OutputFormat::Csv: return std::make_unique<CsvSink>(out);
    case OutputFormat::Text: break;
  }
  return std::make_unique<TextSink>(withFileName, out);
}

}  // namespace cli
