#include "workbook.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "readers.h"
#include "text.h"
#include "xml_util.h"

namespace wb {

std::string errorMessage(ErrorCode code, const std::string& fileName, const std::string& detail) {
  const std::string q = "'" + fileName + "'";
  const std::string tail = detail.empty() ? std::string() : ": " + detail;
  switch (code) {
    case ErrorCode::NotAWorkbook: return q + " is not a workbook this program can read" + tail;
    case ErrorCode::PasswordProtected:
      return q + " is password-protected; remove the password in the spreadsheet program and try again";
    case ErrorCode::Damaged: return q + " is damaged" + tail;
    case ErrorCode::MissingPart: return q + " is incomplete" + (detail.empty() ? std::string() : ": " + detail);
    case ErrorCode::TooLarge: return q + " is too large to read" + tail;
    case ErrorCode::Io: return q + " could not be read" + tail;
  }
  return q + " could not be read";
}

Error makeError(ErrorCode code, const std::string& fileName, const std::string& detail, std::string part,
                std::optional<uint64_t> offset) {
  return Error{code, std::move(part), offset, errorMessage(code, fileName, detail)};
}

std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.str(); }

Error outOfMemoryError(const std::string& fileName, std::string part) {
  return Error{ErrorCode::TooLarge, std::move(part), std::nullopt,
               "'" + fileName + "' needs more memory than is available"};
}

namespace detail {

std::string openFailure(int err) {
  if (err == ENOENT) return "the file does not exist";
  if (err == 0) return "the file cannot be opened";  // no reason given
  char buf[256];
  return std::string("the file cannot be opened (") + ::strerror_r(err, buf, sizeof buf) + ")";
}

bool failsSheetAlone(const Error& e) { return e.code == ErrorCode::Damaged || e.code == ErrorCode::MissingPart; }

Error sheetError(const Error& e, const std::string& fileName, const std::string& sheet) {
  Error out = e;
  const std::string head = errorMessage(e.code, fileName);
  const std::string where = " in sheet '" + sheet + "'";
  if (e.message.compare(0, head.size(), head) == 0) out.message = head + where + e.message.substr(head.size());
  else out.message = head + where;
  return out;
}

}  // namespace detail

std::string baseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  // A path that ends in '/' names no file in it: it is named as it is.
  if (slash + 1 == path.size()) return path;
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void appendCellAddress(std::string& out, uint32_t row, uint32_t col, bool absolute) {
  char letters[8];
  size_t k = sizeof letters;
  for (uint64_t c = uint64_t{col} + 1; c > 0; c = (c - 1) / 26) letters[--k] = static_cast<char>('A' + (c - 1) % 26);
  if (absolute) out += '$';
  out.append(letters + k, sizeof letters - k);
  if (absolute) out += '$';
  out += std::to_string(uint64_t{row} + 1);
}

std::string cellAddress(uint32_t row, uint32_t col, bool absolute) {
  std::string s;
  appendCellAddress(s, row, col, absolute);
  return s;
}

bool parseCellRef(std::string_view ref, uint32_t& row, uint32_t& col) {
  size_t i = 0;
  if (i < ref.size() && ref[i] == '$') ++i;
  uint64_t c = 0;
  size_t letters = 0;
  while (i < ref.size()) {
    const char ch = asciiLower(ref[i]);
    if (ch < 'a' || ch > 'z') break;
    c = c * 26 + static_cast<uint64_t>(ch - 'a' + 1);
    if (++letters > 6) return false;
    ++i;
  }
  if (letters == 0) return false;
  if (i < ref.size() && ref[i] == '$') ++i;
  uint64_t r = 0;
  size_t digits = 0;
  while (i < ref.size() && ref[i] >= '0' && ref[i] <= '9') {
    r = r * 10 + static_cast<uint64_t>(ref[i] - '0');
    if (++digits > 9) return false;
    ++i;
  }
  if (digits == 0 || r == 0) return false;
  if (i < ref.size() && ref[i] != ':') return false;
  row = static_cast<uint32_t>(r - 1);
  col = static_cast<uint32_t>(c - 1);
  return true;
}

namespace {

// An XML document in UTF-8. A head with a UTF-16 byte order mark and no
// NUL bytes is taken as plain text.
bool looksLikeUtf8Xml(std::string_view head) { return detail::xmlStart(head) == detail::XmlStart::Utf8; }

// How much of a file's start its format is told from: 4 KiB of text, which
// in UTF-16 takes up to twice as many bytes.
constexpr size_t kHeadText = 4096;
constexpr size_t kHeadBytes = 2 + 2 * kHeadText;

// The text after a UTF-16 byte order mark (either byte order), as UTF-8,
// cut to kHeadText bytes: the same look at the start as a UTF-8 file gets.
// Empty when there is no such mark.
std::string utf16HeadAsUtf8(std::string_view head) {
  const bool littleEndian = head.starts_with("\xFF\xFE");
  if (!littleEndian && !head.starts_with("\xFE\xFF")) return {};
  std::string le(head.substr(2, 2 * kHeadText));
  le.resize(le.size() & ~size_t{1});
  if (!littleEndian)
    for (size_t i = 0; i < le.size(); i += 2) std::swap(le[i], le[i + 1]);
  std::string text;
  appendUtf16LeAsUtf8(text, le);
  if (text.size() > kHeadText) text.resize(kHeadText);
  return text;
}

// An XML 2003 spreadsheet is an XML document whose root is Workbook in the
// spreadsheet namespace; a cheap look at the head's text is enough to route
// it.
bool looksLikeXml2003(std::string_view text) {
  return looksLikeUtf8Xml(text) && text.find("urn:schemas-microsoft-com:office:spreadsheet") != std::string_view::npos;
}

// Plain text (csv, tsv, txt): no NUL bytes in the head. Such a file is one
// sheet without comments.
bool looksLikeText(std::string_view head) { return head.find('\0') == std::string_view::npos; }

enum class Kind { Zip, Compound, Xml2003, Text, Unknown };

// The format from the first bytes alone; a head of kHeadBytes is enough.
Kind classify(std::string_view head) {
  if (head.starts_with("PK\x03\x04") || head.starts_with("PK\x05\x06")) return Kind::Zip;
  if (head.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) return Kind::Compound;
  // In UTF-16 (with its byte order mark) as in UTF-8; the reader turns the
  // whole document into UTF-8 before parsing it.
  if (looksLikeXml2003(utf16HeadAsUtf8(head))) return Kind::Xml2003;
  head = head.substr(0, kHeadText);
  if (looksLikeXml2003(head)) return Kind::Xml2003;
  if (!head.empty() && looksLikeText(head) && !looksLikeUtf8Xml(head)) return Kind::Text;
  return Kind::Unknown;
}

// The extensions of the workbook formats: a file so named that holds
// plain text is no workbook (a large-file pointer a clone left in place
// of the workbook, say), not a text file of one sheet.
bool namedAsWorkbook(const std::string& fileName, std::string& extension) {
  const auto dot = fileName.find_last_of('.');
  if (dot == std::string::npos) return false;
  extension = fileName.substr(dot);
  static constexpr std::string_view kWorkbooks[] = {".xlsx", ".xlsm", ".xltx", ".xltm", ".xlam",
                                                    ".xlsb", ".xls",  ".xlt",  ".xla",  ".ods"};
  for (const std::string_view e : kWorkbooks)
    if (equalsIgnoringAsciiCase(extension, e)) return true;
  return false;
}

Result<Workbook> textWorkbook(const std::string& fileName) {
  if (std::string extension; namedAsWorkbook(fileName, extension))
    return makeError(ErrorCode::NotAWorkbook, fileName,
                     "its name ends in '" + extension + "', but it holds plain text");
  Workbook w;
  w.fileName = fileName;
  w.format = Format::Text;
  w.sheets.push_back(Sheet{});
  // The one sheet is named after the file without its extension, as
  // spreadsheet programs do when they open a text file.
  auto dot = fileName.find_last_of('.');
  w.sheets.back().name = dot == std::string::npos ? fileName : fileName.substr(0, dot);
  return w;
}

// An XML spreadsheet or a small zip is read whole, and so is a compound
// file that its reader refuses (to judge it on every byte).
constexpr uint64_t kMaxWholeFile = kMaxWorkbookInMemory;

struct FileCloser {
  int fd;
  ~FileCloser() { ::close(fd); }
};

// Up to `n` bytes from `offset`; fewer only at the end of the file, -1 on
// an error.
ssize_t readAt(int fd, char* to, size_t n, uint64_t offset) {
  size_t have = 0;
  while (have < n) {
    const ssize_t r = ::pread(fd, to + have, n - have, static_cast<off_t>(offset + have));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    have += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(have);
}

// A zip this small is read whole in one go: cheaper than the dozen seeks and
// reads of opening it on demand, which count when a folder holds thousands.
constexpr uint64_t kSmallZip = 256 * 1024;

// A line break is a line break (docs/formats.md, Line breaks): CR LF and a
// lone CR become LF, whichever format held the text and however it was
// stored there (a literal CR, an XML character reference, an _x000D_
// escape, CR LF in an xls note). A text then reads the same in every
// format, and the window, which takes out LFs, leaves no stray CR behind.
// In place: a text never grows.
void unifyLineBreaks(std::string& s) {
  const auto first = s.find('\r');
  if (first == std::string::npos) return;
  size_t w = first;
  for (size_t r = first; r < s.size(); ++r) {
    if (s[r] != '\r') {
      s[w++] = s[r];
      continue;
    }
    s[w++] = '\n';
    if (r + 1 < s.size() && s[r + 1] == '\n') ++r;
  }
  s.resize(w);
}

// Runs `read` with every sheet it reads handed over with its line breaks
// unified, whatever the format: a reader that hands sheets over as they
// are read (on the threads that read them) has them unified there, and the
// sheets it did not hand over are handed over here, in order.
template <class Read>
Result<Workbook> withSheetsHandedOver(const ReadOptions& options, Read&& read) {
  std::mutex m;
  std::vector<bool> handed;
  ReadOptions inner = options;
  inner.onSheetRead = [&](size_t index, Sheet& sheet) {
    for (Comment& c : sheet.comments) unifyLineBreaks(c.text);
    if (options.onSheetRead) options.onSheetRead(index, sheet);
    std::lock_guard lock(m);
    if (handed.size() <= index) handed.resize(index + 1);
    handed[index] = true;
  };
  Result<Workbook> r = read(static_cast<const ReadOptions&>(inner));
  if (r.ok()) {
    auto& sheets = r.value().sheets;
    for (size_t i = 0; i < sheets.size(); ++i)
      if (i >= handed.size() || !handed[i]) inner.onSheetRead(i, sheets[i]);
  }
  return r;
}

Result<Workbook> readWorkbookBytes(const std::string& bytes, const std::string& fileName, const ReadOptions& options) {
  const std::string_view b(bytes);
  switch (classify(b)) {
    case Kind::Zip: return detail::readZipPackage(b, fileName, options);
    case Kind::Compound: return detail::readCompoundFile(b, fileName);
    case Kind::Xml2003: return detail::readXml2003(b, fileName);
    case Kind::Text: return textWorkbook(fileName);
    case Kind::Unknown: break;
  }
  return makeError(ErrorCode::NotAWorkbook, fileName);
}

}  // namespace

Result<Workbook> readWorkbook(const std::string& bytes, const std::string& fileName, const ReadOptions& options) {
  // Whatever was allocated is freed by the time the exception gets here,
  // so the sentence can be built.
  try {
    return withSheetsHandedOver(options, [&](const ReadOptions& o) { return readWorkbookBytes(bytes, fileName, o); });
  } catch (const std::bad_alloc&) {
    return outOfMemoryError(fileName);
  }
}

namespace {

Result<Workbook> openWorkbookFile(const std::string& path, const ReadOptions& options) {
  const std::string name = baseName(path);
  // Only a regular file is read: a folder cannot be read as one, and a
  // named pipe or a device would wait for a writer forever (the open does
  // not wait, and what was opened is checked before anything is read).
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return makeError(ErrorCode::Io, name, detail::openFailure(errno));
  const FileCloser closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return makeError(ErrorCode::Io, name, detail::openFailure(errno));
  if (S_ISDIR(st.st_mode)) return makeError(ErrorCode::Io, name, "it is a folder, not a file");
  if (!S_ISREG(st.st_mode)) return makeError(ErrorCode::NotAWorkbook, name);
  const uint64_t size = static_cast<uint64_t>(st.st_size);

  // A file no larger than a small zip is read in one go, its head with it:
  // one read instead of two for each of thousands of small files. At least
  // the head is asked for, as below, in case the file says it is shorter
  // than it is; the whole file is then what its size says.
  char headBuf[kHeadBytes];
  std::string bytes;
  const bool haveWhole = size <= kSmallZip;
  if (haveWhole) bytes.resize(std::max(static_cast<size_t>(size), sizeof headBuf));
  char* const into = haveWhole ? bytes.data() : headBuf;
  const ssize_t got = readAt(fd, into, haveWhole ? bytes.size() : sizeof headBuf, 0);
  if (got < 0) return makeError(ErrorCode::Io, name, "reading failed");
  if (haveWhole) bytes.resize(static_cast<size_t>(got));
  const std::string_view head(into, std::min(static_cast<size_t>(got), sizeof headBuf));
  const Kind kind = classify(head);
  // A zip is read on demand (its directory and the comments parts only),
  // so a workbook's size costs neither time nor memory; a small one is read
  // whole below, which for thousands of small files saves a dozen seeks
  // and reads each. A text file has no comments, so its head is all that
  // is needed.
  if (kind == Kind::Zip && size > kSmallZip) return detail::readZipFile(path, name, options);
  if (kind == Kind::Text) return textWorkbook(name);
  if (kind == Kind::Unknown) return makeError(ErrorCode::NotAWorkbook, name);

  if (size > kMaxWholeFile) return makeError(ErrorCode::TooLarge, name, "it is larger than 1 GiB");
  if (haveWhole && bytes.size() > size) bytes.resize(static_cast<size_t>(size));
  const auto readWhole = [&]() -> bool {
    if (haveWhole) return true;
    bytes.assign(static_cast<size_t>(size), '\0');
    size_t have = 0;
    while (have < bytes.size()) {
      const ssize_t n = readAt(fd, bytes.data() + have, bytes.size() - have, have);
      if (n < 0) return false;
      if (n == 0) break;  // shorter than when it was looked at
      have += static_cast<size_t>(n);
    }
    bytes.resize(have);
    return true;
  };
  // An xls is read from the file as its records are read: its size costs
  // no memory.
  if (kind == Kind::Compound) {
    return detail::readCompoundFileAt(
        path, [&] { return readWhole() ? bytes : std::string(); }, name);
  }
  if (!readWhole()) return makeError(ErrorCode::Io, name, "reading failed");
  return readWorkbookBytes(bytes, name, options);
}

}  // namespace

Result<Workbook> openWorkbook(const std::string& path, const ReadOptions& options) {
  try {
    return withSheetsHandedOver(options, [&](const ReadOptions& o) { return openWorkbookFile(path, o); });
  } catch (const std::bad_alloc&) {
    return outOfMemoryError(baseName(path));
  }
}

}  // namespace wb
