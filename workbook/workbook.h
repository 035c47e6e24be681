// The built-in spreadsheet component's reading side: open a workbook file and
// get its sheets, each with its cell comments, in the file's own order.
//
// Knows nothing of Qt or of the window. Text is UTF-8. A file that cannot be
// read gives an Error value (never an exception, never a crash) whose
// message is one sentence a user can act on and that names the file.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace wb {

// The limits a worksheet has in every spreadsheet application: what a
// reader takes for a cell and what the writer writes.
inline constexpr size_t kMaxRows = 1048576;
inline constexpr size_t kMaxColumns = 16384;
inline constexpr size_t kMaxCellCharacters = 32767;

enum class ErrorCode {
  NotAWorkbook,       // no format this reader knows
  PasswordProtected,  // encrypted with a password other than the default one
  Damaged,            // the container or a part is broken
  MissingPart,        // a part the package names is not there
  TooLarge,           // beyond the limits no real workbook reaches
  Io,                 // the file could not be opened or read
};

struct Error {
  ErrorCode code = ErrorCode::Damaged;
  std::string part;                // part, stream or entry where it happened ("" when none)
  std::optional<uint64_t> offset;  // byte offset within that part; none when not known
  std::string message;             // the sentence shown to the user
};

// The fixed sentence for each code, built around the file's name.
// `detail` (may be empty) says what exactly is wrong.
std::string errorMessage(ErrorCode code, const std::string& fileName, const std::string& detail = {});
Error makeError(ErrorCode code, const std::string& fileName, const std::string& detail = {}, std::string part = {},
                std::optional<uint64_t> offset = std::nullopt);
// Memory ran out while reading the file, wherever that was: TooLarge, with
// the one sentence "'NAME' needs more memory than is available".
Error outOfMemoryError(const std::string& fileName, std::string part = {});

// Text that many comments share, such as their author's name: copies share
// one immutable string. A workbook names each author once and lets every
// note refer to it, so a name of a megabyte used by 20,000 notes is held
// once, not 20,000 times. Reads like a const std::string.
class SharedText {
 public:
  SharedText() = default;
  explicit SharedText(std::string text)
      : p_(text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text))) {}
  const std::string& str() const { return p_ ? *p_ : empty_; }
  operator const std::string&() const { return str(); }  // NOLINT(google-explicit-constructor)
  operator std::string_view() const { return str(); }    // NOLINT(google-explicit-constructor)
  bool empty() const { return str().empty(); }
  size_t size() const { return str().size(); }
  friend bool operator==(const SharedText& a, const SharedText& b) { return a.str() == b.str(); }
  friend bool operator==(const SharedText& a, std::string_view b) { return a.str() == b; }

 private:
  static inline const std::string empty_;
  std::shared_ptr<const std::string> p_;
};
std::ostream& operator<<(std::ostream& out, const SharedText& text);

struct Comment {
  uint32_t row = 0;   // 0-based
  uint32_t col = 0;   // 0-based
  SharedText author;  // shared by the comments of one author
  std::string text;   // as stored, every line break an LF
};

enum class SheetKind { Worksheet, MacroSheet };

struct Sheet {
  std::string name;
  bool hidden = false;  // hidden or very hidden
  SheetKind kind = SheetKind::Worksheet;
  std::vector<Comment> comments;
  // Set when this sheet's comments cannot be read while the workbook
  // itself can: one damaged sheet costs only that sheet. The error has its
  // code, the part (or xls stream) where it happened, and one sentence that
  // names the file, the sheet and the part. Such a sheet has no comments.
  // What counts as a sheet's own data per format: docs/formats.md, One
  // damaged sheet costs only that sheet.
  std::optional<Error> error;
};

enum class Format { Xlsx, Xlsb, Ods, Xml2003, Xls, Text };

struct Workbook {
  std::string fileName;  // the file's name without its folder
  Format format = Format::Xlsx;
  std::vector<Sheet> sheets;
};

template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

// What a step that gives nothing back returns: done, or why not.
template <>
class Result<void> {
 public:
  Result() = default;
  Result(Error error) : e_(std::move(error)) {}
  bool ok() const { return !e_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *e_; }

 private:
  std::optional<Error> e_;
};

struct ReadOptions {
  // Threads one workbook's sheets are read on: the comments parts of an
  // xlsx or xlsb of several sheets are parsed at once (on at most four:
  // more would wait for the parts to be unpacked). Other formats keep
  // their comments in one stream and are read on one thread. The result
  // is the same whatever the number.
  unsigned sheetThreads = 1;
  // Called for each sheet once its comments are final (or its error is
  // set), on the thread that read it, with its index in the workbook: a
  // program can turn one sheet into output while others are still read,
  // and may take its comments away then. Sheets come in any order, from
  // several threads at once, each once and before the read returns. A
  // read that fails may have handed over sheets.
  std::function<void(size_t index, Sheet& sheet)> onSheetRead = nullptr;
};

// Opens the file at `path` and reads every comment of every worksheet and
// macro sheet. The format is found from the content, never the extension.
// Both entry points return memory that runs out as outOfMemoryError(),
// never as an exception.
Result<Workbook> openWorkbook(const std::string& path, const ReadOptions& options = {});

// The most a workbook read whole into memory may take: past this size no
// real workbook goes, and a file that large is refused rather than loaded
// ("it is larger than 1 GiB"). A large zip file is read where it lies.
inline constexpr uint64_t kMaxWorkbookInMemory = uint64_t{1} << 30;

// Same, for a workbook already in memory; `fileName` names it in messages.
Result<Workbook> readWorkbook(const std::string& bytes, const std::string& fileName, const ReadOptions& options = {});

// Cell addresses, the one reading and writing of them every layer uses.
// "B7" or, with dollars, "$B$7", for a 0-based row and column; columns go
// "A" ... "Z", "AA" ... "XFD" and on.
std::string cellAddress(uint32_t row, uint32_t col, bool absolute);
// The same appended to `out`.
void appendCellAddress(std::string& out, uint32_t row, uint32_t col, bool absolute = false);
// "B7", "$b$7" (letters in either case, each part optionally after a "$";
// a range "B7:C9" gives its first cell) to a 0-based row and column. At
// most six letters and nine digits; the caller holds it to a worksheet's
// size where it needs to.
bool parseCellRef(std::string_view ref, uint32_t& row, uint32_t& col);

// Everything after the last '/'.
std::string baseName(const std::string& path);

}  // namespace wb
