#include "zip_archive.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>

#include "readers.h"
#include "text.h"

namespace wb::detail {

std::string sizeText(uint64_t bytes) {
  static const char* const units[] = {"GiB", "MiB", "KiB"};
  for (int i = 0; i < 3; ++i) {
    const uint64_t unit = uint64_t{1} << (10 * (3 - i));
    if (bytes >= unit && bytes % unit == 0) return std::to_string(bytes / unit) + " " + units[i];
  }
  return std::to_string(bytes) + " bytes";
}

std::optional<Error> ZipArchive::overLimit(const std::string& key, uint64_t total, uint64_t n, uint64_t cap) const {
  if (total + n > cap)
    return makeError(ErrorCode::TooLarge, fileName_, "the part '" + key + "' unpacks to more than " + sizeText(cap),
                     key);
  if (unpacked_ + n > budget_)
    return makeError(ErrorCode::TooLarge, fileName_,
                     "its parts unpack to more than " + sizeText(budget_) + " in all (the part '" + key +
                         "' goes past that)",
                     key);
  return std::nullopt;
}

std::optional<Error> ZipArchive::take(const std::string& key, uint64_t total, uint64_t n, uint64_t cap) const {
  if (auto e = overLimit(key, total, n, cap)) return e;
  unpacked_ += n;
  return std::nullopt;
}

std::string ZipArchive::normalise(std::string_view name) {
  std::string s(name);
  for (char& c : s) c = c == '\\' ? '/' : asciiLower(c);
  size_t start = 0;
  while (start < s.size() && s[start] == '/') ++start;
  return start ? s.substr(start) : s;
}

std::optional<Error> ZipArchive::open(std::string_view bytes, const std::string& fileName,
                                      std::unique_ptr<ZipArchive>& out) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  zip_error_fini(&err);
  if (!src) return makeError(ErrorCode::Io, fileName, "out of memory");
  return openSource(src, fileName, out);
}

std::optional<Error> ZipArchive::openFile(const std::string& path, const std::string& fileName,
                                          std::unique_ptr<ZipArchive>& out) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_file_create(path.c_str(), 0, -1, &err);
  const int sys = zip_error_system_type(&err) == ZIP_ET_SYS ? zip_error_code_system(&err) : 0;
  zip_error_fini(&err);
  if (!src) return makeError(ErrorCode::Io, fileName, openFailure(sys));
  return openSource(src, fileName, out);
}

std::optional<Error> ZipArchive::openSource(zip_source_t* src, const std::string& fileName,
                                            std::unique_ptr<ZipArchive>& out) {
  zip_error_t err;
  zip_error_init(&err);
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &err);
  if (!z) {
    const int code = zip_error_code_zip(&err);
    const int sys = zip_error_system_type(&err) == ZIP_ET_SYS ? zip_error_code_system(&err) : 0;
    zip_source_free(src);
    zip_error_fini(&err);
    // The file itself, opened here when read on demand: gone or closed to
    // us since it was looked at.
    if (code == ZIP_ER_NOENT) return makeError(ErrorCode::Io, fileName, openFailure(ENOENT));
    if (code == ZIP_ER_OPEN) return makeError(ErrorCode::Io, fileName, openFailure(sys));
    if (code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS || code == ZIP_ER_READ || code == ZIP_ER_SEEK)
      return makeError(ErrorCode::Damaged, fileName, "the zip directory is damaged or truncated");
    return makeError(ErrorCode::Damaged, fileName, "the zip container cannot be opened");
  }
  zip_error_fini(&err);
  std::unique_ptr<ZipArchive> a(new ZipArchive);
  a->zip_ = z;
  a->fileName_ = fileName;
  const zip_int64_t n = zip_get_num_entries(z, 0);
  a->index_.reserve(n > 0 ? static_cast<size_t>(std::min<zip_int64_t>(n, 1 << 16)) : 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(z, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (!name) continue;
    // The first of two entries with the same normalised name wins.
    a->index_.emplace(normalise(name), static_cast<uint64_t>(i));
  }
  out = std::move(a);
  return std::nullopt;
}

ZipArchive::~ZipArchive() {
  if (zip_) zip_discard(zip_);
}

bool ZipArchive::has(std::string_view name) const { return index_.count(normalise(name)) != 0; }

std::optional<Error> ZipArchive::find(std::string_view name, std::string& key, uint64_t& index) const {
  key = normalise(name);
  const auto it = index_.find(key);
  if (it == index_.end())
    return makeError(ErrorCode::MissingPart, fileName_, "the part '" + key + "' is missing", key);
  index = it->second;
  return std::nullopt;
}

std::optional<Error> ZipArchive::openEntry(const std::string& key, uint64_t index, zip_file_t*& file) const {
  file = zip_fopen_index(zip_, index, 0);
  if (file) return std::nullopt;
  const int code = zip_error_code_zip(zip_get_error(zip_));
  zip_error_clear(zip_);
  if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD)
    return makeError(ErrorCode::PasswordProtected, fileName_, {}, key);
  return makeError(ErrorCode::Damaged, fileName_, "the zip entry '" + key + "' cannot be unpacked", key);
}

std::optional<Error> ZipArchive::read(std::string_view name, std::string& out, uint64_t cap) const {
  out.clear();
  std::string key;
  uint64_t index = 0;
  if (auto e = find(name, key, index)) return e;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(zip_, index, 0, &st) != 0)
    return makeError(ErrorCode::Damaged, fileName_, "the zip entry '" + key + "' is damaged", key);
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
    return makeError(ErrorCode::PasswordProtected, fileName_, {}, key);
  // What the header declares is checked before anything is unpacked.
  const uint64_t hint = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
  if (auto e = overLimit(key, 0, hint, cap)) return e;
  zip_file_t* f = nullptr;
  if (auto e = openEntry(key, index, f)) return e;
  // The declared size is only a hint (a damaged header may lie), but it is
  // within the budget: the buffer is made that size at once, so a big part
  // is not copied while it grows; past it, it grows with what really comes
  // out, never past the cap.
  out.reserve(static_cast<size_t>(hint));
  uint64_t total = 0;
  std::optional<Error> result;
  char buf[1 << 16];
  for (;;) {
    const zip_int64_t got = zip_fread(f, buf, sizeof buf);
    if (got < 0) {
      result = makeError(ErrorCode::Damaged, fileName_, "the zip entry '" + key + "' is damaged", key, total);
      break;
    }
    if (got == 0) break;
    if ((result = take(key, total, static_cast<uint64_t>(got), cap))) break;
    total += static_cast<uint64_t>(got);
    out.append(buf, static_cast<size_t>(got));
  }
  zip_fclose(f);
  if (result) out.clear();
  return result;
}

std::optional<Error> ZipArchive::openStream(std::string_view name, std::unique_ptr<ZipEntryStream>& out,
                                            uint64_t cap) const {
  std::string key;
  uint64_t index = 0;
  if (auto e = find(name, key, index)) return e;
  zip_file_t* f = nullptr;
  if (auto e = openEntry(key, index, f)) return e;
  std::unique_ptr<ZipEntryStream> s(new ZipEntryStream);
  s->file_ = f;
  s->zip_ = this;
  s->cap_ = cap;
  s->key_ = key;
  out = std::move(s);
  return std::nullopt;
}

ZipEntryStream::~ZipEntryStream() {
  if (file_) zip_fclose(file_);
}

bool ZipEntryStream::readMore(std::string& out, size_t n) {
  if (error_ || !file_) return false;
  const size_t old = out.size();
  out.resize(old + n);
  const zip_int64_t got = zip_fread(file_, out.data() + old, n);
  if (got < 0) {
    out.resize(old);
    error_ = makeError(ErrorCode::Damaged, zip_->fileName(), "the zip entry '" + key_ + "' is damaged", key_, total_);
    return false;
  }
  out.resize(old + static_cast<size_t>(got));
  if (auto e = zip_->take(key_, total_, static_cast<uint64_t>(got), cap_)) {
    error_ = std::move(e);
    return false;
  }
  total_ += static_cast<uint64_t>(got);
  return got > 0;
}

}  // namespace wb::detail
