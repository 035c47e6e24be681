#include "workbook.h"

#include <fstream>

#include "readers.h"

namespace wb {

std::string errorMessage(ErrorCode code, const std::string& fileName,
                         const std::string& detail) {
  const std::string q = "'" + fileName + "'";
  const std::string tail = detail.empty() ? std::string() : ": " + detail;
  switch (code) {
    case ErrorCode::NotAWorkbook:
      return q + " is not a workbook this program can read" + tail;
    case ErrorCode::PasswordProtected:
      return q + " is password-protected; remove the password in the spreadsheet program and try again";
    case ErrorCode::Damaged:
      return q + " is damaged" + tail;
    case ErrorCode::MissingPart:
      return q + " is incomplete" + (detail.empty() ? std::string() : ": " + detail);
    case ErrorCode::TooLarge:
      return q + " is too large to read" + tail;
    case ErrorCode::Io:
      return q + " could not be read" + tail;
  }
  return q + " could not be read";
}

Error makeError(ErrorCode code, const std::string& fileName, const std::string& detail,
                std::string part, uint64_t offset) {
  return Error{code, std::move(part), offset, errorMessage(code, fileName, detail)};
}

std::string baseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string columnName(uint32_t col) {
  std::string s;
  uint64_t n = static_cast<uint64_t>(col) + 1;
  while (n > 0) {
    const auto rem = (n - 1) % 26;
    s.insert(s.begin(), static_cast<char>('A' + rem));
    n = (n - 1) / 26;
  }
  return s;
}

std::string cellAddress(uint32_t row, uint32_t col, bool absolute) {
  const std::string d = absolute ? "$" : "";
  return d + columnName(col) + d + std::to_string(static_cast<uint64_t>(row) + 1);
}

namespace {

bool startsWith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(0, p.size()) == p;
}

// An XML 2003 spreadsheet is an XML document whose root is Workbook in the
// spreadsheet namespace; a cheap look at the head is enough to route it.
bool looksLikeXml(std::string_view head) {
  size_t i = 0;
  if (startsWith(head, "\xEF\xBB\xBF")) i = 3;
  while (i < head.size() && (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' || head[i] == '\n')) ++i;
  return i < head.size() && head[i] == '<';
}

// Plain text (csv, tsv, txt): no NUL bytes in the head. Such a file is one
// sheet without comments.
bool looksLikeText(std::string_view head) {
  return head.find('\0') == std::string_view::npos;
}

}  // namespace

Result<Workbook> readWorkbook(const std::string& bytes, const std::string& fileName) {
  const std::string_view b(bytes);
  if (startsWith(b, "PK\x03\x04") || startsWith(b, "PK\x05\x06")) return detail::readZipPackage(b, fileName);
  if (startsWith(b, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) return detail::readCompoundFile(b, fileName);
  const auto head = b.substr(0, 4096);
  if (looksLikeXml(head) && head.find("urn:schemas-microsoft-com:office:spreadsheet") != std::string_view::npos)
    return detail::readXml2003(b, fileName);
  if (!b.empty() && looksLikeText(head) && !looksLikeXml(head)) {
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
  return makeError(ErrorCode::NotAWorkbook, fileName);
}

Result<Workbook> openWorkbook(const std::string& path) {
  const std::string name = baseName(path);
  std::ifstream in(path, std::ios::binary);
  if (!in) return makeError(ErrorCode::Io, name, "the file cannot be opened");
  // A zip is read on demand (its directory and the comments parts only),
  // so a workbook's size costs neither time nor memory; other formats are
  // read whole, in one read into a buffer of the file's size.
  char magic[4] = {};
  in.read(magic, 4);
  if (in.gcount() == 4 && std::string_view(magic, 4) == std::string_view("PK\x03\x04", 4)) {
    in.close();
    return detail::readZipFile(path, name);
  }
  in.clear();
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) return makeError(ErrorCode::Io, name, "reading failed");
  in.seekg(0, std::ios::beg);
  std::string bytes(static_cast<size_t>(size), '\0');
  if (size > 0 && !in.read(bytes.data(), size)) return makeError(ErrorCode::Io, name, "reading failed");
  return readWorkbook(bytes, name);
}

}  // namespace wb
