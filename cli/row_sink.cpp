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

// The walk every format makes over a workbook: `onSheet` once per sheet,
// then `onComment` for each of its comments; each sheet's comments are
// freed once written, so that a big workbook does not sit in memory twice
// (as comments and as output).
template <class OnSheet, class OnComment>
void eachComment(wb::Workbook& workbook, OnSheet&& onSheet, OnComment&& onComment) {
  for (auto& sheet : workbook.sheets) {
    onSheet(sheet);
    for (const auto& c : sheet.comments) onComment(sheet, c);
    if (sheet.comments.size() >= kFreedOnceWritten) std::vector<wb::Comment>().swap(sheet.comments);
  }
}

template <class OnComment>
void eachComment(wb::Workbook& workbook, OnComment&& onComment) {
  eachComment(
      workbook, [](const wb::Sheet&) {}, onComment);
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

class TsvSink : public RowSink {
 public:
  TsvSink(bool withFileName, OutputFile& out) : withFileName_(withFileName), out_(out) {}

  void addWorkbook(const std::string& path, wb::Workbook& workbook) override {
    eachComment(workbook, [&](const wb::Sheet& sheet, const wb::Comment& c) {
      line_.clear();
      appendLocation(line_, withFileName_ ? &path : nullptr, sheet.name, c.row, c.col);
      line_ += '\t';
      std::string_view text = c.text;
      for (size_t n; (n = pieceEnd(text)) < text.size(); text.remove_prefix(n)) {
        appendRowText(line_, text.substr(0, n));
        out_.write(line_);
        line_.clear();
      }
      appendRowText(line_, text);
      line_ += '\n';
      out_.write(line_);
    });
  }
  void finish() override {}

 private:
  bool withFileName_;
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

class JsonlSink : public RowSink {
 public:
  explicit JsonlSink(OutputFile& out) : out_(out) {}

  void addError(const std::string& path, std::string_view code, const std::string& message,
                const std::string* sheet) override {
    line_.assign("{");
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

  void addWorkbook(const std::string& path, wb::Workbook& workbook) override {
    file_.clear();
    appendFileFields(file_, path);
    eachComment(
        workbook,
        [&](const wb::Sheet& sheet) {
          sheetName_.clear();
          appendJsonString(sheetName_, sheet.name);
        },
        [&](const wb::Sheet&, const wb::Comment& c) {
          line_.assign("{");
          line_ += file_;
          line_ += ",\"sheet\":";
          line_ += sheetName_;
          line_ += ",\"cell\":\"";
          appendCellAddress(line_, c.row, c.col);
          line_ += "\",\"author\":";
          appendJsonString(line_, c.author);
          line_ += ",\"text\":";
          appendJsonString(line_, c.text);
          line_ += "}\n";
          out_.write(line_);
        });
  }
  void finish() override {}

 private:
  OutputFile& out_;
  std::string file_, sheetName_, line_;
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

class CsvSink : public RowSink {
 public:
  explicit CsvSink(OutputFile& out) : out_(out) { out_.write("file,sheet,cell,author,text\r\n"); }

  void addWorkbook(const std::string& path, wb::Workbook& workbook) override {
    file_.clear();
    appendCsvField(file_, path);
    eachComment(
        workbook,
        [&](const wb::Sheet& sheet) {
          sheetName_.clear();
          appendCsvField(sheetName_, sheet.name);
        },
        [&](const wb::Sheet&, const wb::Comment& c) {
          line_.assign(file_);
          line_ += ',';
          line_ += sheetName_;
          line_ += ',';
          appendCellAddress(line_, c.row, c.col);
          line_ += ',';
          appendCsvField(line_, c.author);
          line_ += ',';
          appendCsvField(line_, c.text);
          line_ += "\r\n";
          out_.write(line_);
        });
  }
  void finish() override {}

 private:
  OutputFile& out_;
  std::string file_, sheetName_, line_;
};

class TextSink : public RowSink {
 public:
  TextSink(bool withFileName, OutputFile& out) : withFileName_(withFileName), out_(out) {}

  void addWorkbook(const std::string& path, wb::Workbook& workbook) override {
    eachComment(workbook, [&](const wb::Sheet& sheet, const wb::Comment& c) {
      location_.clear();
      appendLocation(location_, withFileName_ ? &path : nullptr, sheet.name, c.row, c.col);
      text_.clear();
      appendRowText(text_, c.text);
      table_.addRow(location_, text_);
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
