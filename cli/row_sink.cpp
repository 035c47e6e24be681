#include "row_sink.h"

#include "rules/aligned_table.h"
#include "rules/row_text.h"
#include "rules/visible_text.h"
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
// between two characters, so each piece's UTF-8 check sees whole characters.
constexpr size_t kPiece = rules::kTextPiece;
size_t pieceEnd(std::string_view text) { return rules::utf8PieceEnd(text, kPiece); }

// Whether a sheet holds a text that is written a piece at a time.
bool holdsLongText(const wb::Sheet& sheet) {
  for (const auto& c : sheet.comments)
    if (c.text.size() > kPiece) return true;
  return false;
}

// With `visible` (rows going to a terminal), out[from...] as a terminal may
// show it.
void showFrom(std::string& out, size_t from, bool visible) {
  if (visible) rules::toVisible(out, from);
}

// The longest cell address, "XFD1048576", and a little more.
constexpr size_t kCellRoom = 12;

class TsvSink : public RowSink {
 public:
  TsvSink(bool withFileName, bool visible, OutputFile& out)
      : withFileName_(withFileName), visible_(visible), out_(out) {}

  bool makeRows(const std::string& path, const wb::Sheet& sheet, std::string& rows) const override {
    if (holdsLongText(sheet)) return false;
    std::string location;
    appendSheetLocation(location, path, sheet);
    rows.reserve(plainSize(sheet, location.size() + kCellRoom, false));
    for (const auto& c : sheet.comments) {
      appendStart(rows, location, c);
      appendText(rows, c.text);
      rows += '\n';
    }
    return true;
  }

  void addWorkbook(const std::string& path, wb::Workbook& workbook, const MadeRows& made) override {
    eachSheet(workbook, made, out_, [&](const wb::Sheet& sheet) {
      location_.clear();
      appendSheetLocation(location_, path, sheet);
      for (const auto& c : sheet.comments) {
        line_.clear();
        appendStart(line_, location_, c);
        std::string_view text = c.text;
        for (size_t n; (n = pieceEnd(text)) < text.size(); text.remove_prefix(n)) {
          appendText(line_, text.substr(0, n));
          out_.write(line_);
          line_.clear();
        }
        appendText(line_, text);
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
  // What every location of a sheet starts with, as the rows show it.
  void appendSheetLocation(std::string& out, const std::string& path, const wb::Sheet& sheet) const {
    rules::appendSheetLocation(out, withFileName_ ? &path : nullptr, sheet.name);
    showFrom(out, 0, visible_);
  }
  // A text, or a piece of it, as the rows show it.
  void appendText(std::string& out, std::string_view text) const {
    const size_t start = out.size();
    appendRowText(out, text);
    showFrom(out, start, visible_);
  }

  bool withFileName_;
  bool visible_;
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
    if (holdsLongText(sheet)) return false;
    std::string file, sheetName;
    Fields::file(file, path);
    Fields::sheet(sheetName, sheet.name);
    rows.reserve(plainSize(sheet, file.size() + sheetName.size() + Fields::kFixed, true));
    for (const auto& c : sheet.comments) {
      const bool quoted = Fields::rowStart(rows, file, sheetName, c);
      Fields::textPiece(rows, c.text, quoted);
      Fields::rowEnd(rows, quoted);
    }
    return true;
  }

  // A sheet whose rows were not made ahead (a read without them, or one
  // with a long text) has them made here the same way, a row at a time, a
  // long text a piece at a time.
  void addWorkbook(const std::string& path, wb::Workbook& workbook, const MadeRows& made) override {
    eachSheet(workbook, made, out_, [&](const wb::Sheet& sheet) {
      std::string file, sheetName;
      Fields::file(file, path);
      Fields::sheet(sheetName, sheet.name);
      for (const auto& c : sheet.comments) {
        line_.clear();
        const bool quoted = Fields::rowStart(line_, file, sheetName, c);
        std::string_view text = c.text;
        for (size_t n; (n = pieceEnd(text)) < text.size(); text.remove_prefix(n)) {
          Fields::textPiece(line_, text.substr(0, n), quoted);
          out_.write(line_);
          line_.clear();
        }
        Fields::textPiece(line_, text, quoted);
        Fields::rowEnd(line_, quoted);
        out_.write(line_);
      }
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
  wb::appendValidUtf8(valid, path);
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
  // A row is its start, its text's pieces, in order, and its end; the
  // start says whether the text is quoted (a JSON string always is).
  static bool rowStart(std::string& out, const std::string& fileFields, const std::string& sheetName,
                       const wb::Comment& c) {
    out += '{';
    out += fileFields;
    out += ",\"sheet\":";
    out += sheetName;
    out += ",\"cell\":\"";
    appendCellAddress(out, c.row, c.col);
    out += "\",\"author\":";
    appendJsonString(out, c.author);
    out += ",\"text\":\"";
    return true;
  }
  static void textPiece(std::string& out, std::string_view piece, bool /*quoted*/) {
    rules::appendJsonEscaped(out, piece);
  }
  static void rowEnd(std::string& out, bool /*quoted*/) { out += "\"}\n"; }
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
// break, quotes doubled inside; records end in CR LF. What makes a field
// quoted is ASCII, which the UTF-8 check keeps and never brings in, so it is
// seen in the field as stored.
bool csvQuoted(std::string_view in) { return in.find_first_of(",\"\r\n") != std::string_view::npos; }

// A piece of a field (see utf8PieceEnd), quotes doubled when it is quoted.
void appendCsvPiece(std::string& out, std::string_view piece, bool quoted) {
  const size_t start = out.size();
  wb::appendValidUtf8(out, piece);
  if (!quoted || out.find('"', start) == std::string::npos) return;
  const std::string field = out.substr(start);
  out.resize(start);
  for (const char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
}

void appendCsvField(std::string& out, std::string_view in) {
  const bool quoted = csvQuoted(in);
  if (quoted) out += '"';
  appendCsvPiece(out, in, quoted);
  if (quoted) out += '"';
}

struct CsvFields {
  // The commas, the cell and the line's end.
  static constexpr size_t kFixed = 6 + kCellRoom;

  static void file(std::string& out, const std::string& path) { appendCsvField(out, path); }
  static void sheet(std::string& out, const std::string& name) { appendCsvField(out, name); }
  // A row is its start, its text's pieces, in order, and its end; the
  // start says whether the text's field is quoted, which the whole text
  // decides.
  static bool rowStart(std::string& out, const std::string& file, const std::string& sheetName, const wb::Comment& c) {
    out += file;
    out += ',';
    out += sheetName;
    out += ',';
    appendCellAddress(out, c.row, c.col);
    out += ',';
    appendCsvField(out, c.author);
    out += ',';
    const bool quoted = csvQuoted(c.text);
    if (quoted) out += '"';
    return quoted;
  }
  static void textPiece(std::string& out, std::string_view piece, bool quoted) { appendCsvPiece(out, piece, quoted); }
  static void rowEnd(std::string& out, bool quoted) {
    if (quoted) out += '"';
    out += "\r\n";
  }
};

class CsvSink : public FieldRowSink<CsvFields> {
 public:
  explicit CsvSink(OutputFile& out) : FieldRowSink(out) { out_.write("file,sheet,cell,author,text\r\n"); }
};

// The table keeps every row until the end, when the location column's
// width is known; a long text is taken over from its comment, not copied.
class TextSink : public RowSink {
 public:
  TextSink(bool withFileName, bool visible, OutputFile& out)
      : withFileName_(withFileName), visible_(visible), out_(out), table_(visible) {}

  void addWorkbook(const std::string& path, wb::Workbook& workbook, const MadeRows& made) override {
    eachSheet(workbook, made, out_, [&](wb::Sheet& sheet) {
      for (auto& c : sheet.comments) {
        location_.clear();
        appendLocation(location_, withFileName_ ? &path : nullptr, sheet.name, c.row, c.col);
        showFrom(location_, 0, visible_);
        table_.addRow(location_, std::move(c.text));
      }
    });
  }
  void finish() override { table_.write(out_); }

 private:
  bool withFileName_;
  bool visible_;
  OutputFile& out_;
  rules::TextTable table_;
  std::string location_;
};

}  // namespace

std::unique_ptr<RowSink> makeRowSink(OutputFormat format, bool withFileName, bool toTerminal, OutputFile& out) {
  switch (format) {
    case OutputFormat::Tsv: return std::make_unique<TsvSink>(withFileName, toTerminal, out);
    case OutputFormat::Jsonl: return std::make_unique<JsonlSink>(out);
    case OutputFormat::Csv: return std::make_unique<CsvSink>(out);
    case OutputFormat::Text: break;
  }
  return std::make_unique<TextSink>(withFileName, toTerminal, out);
}

}  // namespace cli
