/*
 * Opens a zip held in memory or read from a file through libzip, indexes its entries by normalised
 * name, and unpacks them under a per-part cap and an archive-wide budget. read() first tries to
 * unpack a deflated entry in one libdeflate call using the sizes and CRC-32 from the directory. If
 * that fails, it reads the entry piecewise with zip_fread, which reports what is wrong. fetch()
 * and unpack() split that one-call path so the unpacking can run off the archive's thread. Every
 * byte counted, including those from streams, goes through take() into the mutable unpacked_
 * counter.
 */
#include "zip_archive.h"

#include <libdeflate.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>

#include "readers.h"
#include "text.h"

namespace wb::detail {

// Uses the largest unit that divides the size exactly: 3072 gives "3 KiB", while 1536 fails every
// unit and gives "1536 bytes".
std::string sizeText(uint64_t bytes) {
  static const char* const units[] = {"GiB", "MiB", "KiB"};
  for (int i = 0; i < 3; ++i) {
    // For i = 0, 1, 2 this is 1<<30, 1<<20 and 1<<10, in line with units[i].
    const uint64_t unit = uint64_t{1} << (10 * (3 - i));
    if (bytes >= unit && bytes % unit == 0) return std::to_string(bytes / unit) + " " + units[i];
  }
  return std::to_string(bytes) + " bytes";
}

// Counts nothing: the part's own cap is tested with the bytes so far (total), and the budget with
// everything the archive has unpacked.
Result<void> ZipArchive::overLimit(const std::string& key, uint64_t total, uint64_t n, uint64_t cap) const {
  if (total + n > cap)
    return makeError(ErrorCode::TooLarge, fileName_, "the part '" + key + "' unpacks to more than " + sizeText(cap),
                     key);
  if (unpacked_ + n > budget_)
    return makeError(
        ErrorCode::TooLarge, fileName_,
        "its parts unpack to more than " + sizeText(budget_) + " in all (the part '" + key + "' goes past that)", key);
  return {};
}

Result<void> ZipArchive::take(const std::string& key, uint64_t total, uint64_t n, uint64_t cap) const {
  if (auto within = overLimit(key, total, n, cap); !within) return within;
  // A refused chunk is never counted; unpacked_ is mutable so that const readers can count.
  unpacked_ += n;
  return {};
}

std::string ZipArchive::normalise(std::string_view name) {
  std::string s(name);
  // For example, "\XL\Workbook.xml" becomes "/xl/workbook.xml" here, and then "xl/workbook.xml"
  // once the leading slashes are stripped.
  for (char& c : s) c = c == '\\' ? '/' : asciiLower(c);
  size_t start = 0;
  while (start < s.size() && s[start] == '/') ++start;
  return start ? s.substr(start) : s;
}

Result<std::unique_ptr<ZipArchive>> ZipArchive::open(std::string_view bytes, const std::string& fileName) {
  zip_error_t err;
  zip_error_init(&err);
  // The freep argument 0 leaves `bytes` owned by the caller, so they must outlive the source and
  // the archive.
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  zip_error_fini(&err);
  if (!src) return makeError(ErrorCode::Io, fileName, "out of memory");
  return openSource(src, fileName);
}

Result<std::unique_ptr<ZipArchive>> ZipArchive::openFile(const std::string& path, const std::string& fileName) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_file_create(path.c_str(), 0, -1, &err);
  // The errno is taken before zip_error_fini, which releases err.
  const int sys = zip_error_system_type(&err) == ZIP_ET_SYS ? zip_error_code_system(&err) : 0;
  zip_error_fini(&err);
  if (!src) return makeError(ErrorCode::Io, fileName, openFailure(sys));
  return openSource(src, fileName);
}

// Takes ownership of `src`: it is freed here on failure, and on success it belongs to the zip
// handle, which is why zip_source_stat can still use it below.
Result<std::unique_ptr<ZipArchive>> ZipArchive::openSource(zip_source_t* src, const std::string& fileName) {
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
  zip_stat_t whole;
  zip_stat_init(&whole);
  // When the whole size is unknown, size_ stays 0, and readCompressed then refuses every entry.
  if (zip_source_stat(src, &whole) == 0 && (whole.valid & ZIP_STAT_SIZE)) a->size_ = whole.size;
  const zip_int64_t n = zip_get_num_entries(z, 0);
  // A forged entry count reserves at most 65536 slots; the map still grows past that as entries
  // come.
  a->index_.reserve(n > 0 ? static_cast<size_t>(std::min<zip_int64_t>(n, 1 << 16)) : 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(z, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    // An entry without a name is skipped and so can never be found.
    if (!name) continue;
    // The first of two entries with the same normalised name wins.
    a->index_.emplace(normalise(name), static_cast<uint64_t>(i));
  }
  return a;
}

ZipArchive::~ZipArchive() {
  if (zip_) zip_discard(zip_);
}

ZipArchive::Inflater::~Inflater() {
  if (d_) libdeflate_free_decompressor(d_);
}

libdeflate_decompressor* ZipArchive::Inflater::get() {
  // Allocated on first use; if allocation fails it stays null and is tried again on the next call.
  if (!d_) d_ = libdeflate_alloc_decompressor();
  return d_;
}

bool ZipArchive::has(std::string_view name) const { return index_.count(normalise(name)) != 0; }

Result<ZipArchive::Entry> ZipArchive::find(std::string_view name) const {
  Entry e{normalise(name)};
  const auto it = index_.find(e.key);
  if (it == index_.end())
    return makeError(ErrorCode::MissingPart, fileName_, "the part '" + e.key + "' is missing", e.key);
  e.index = it->second;
  return e;
}

Result<zip_file_t*> ZipArchive::openEntry(const Entry& entry) const {
  if (zip_file_t* file = zip_fopen_index(zip_, entry.index, 0)) return file;
  const int code = zip_error_code_zip(zip_get_error(zip_));
  // Cleared so that a later call does not see this stale error.
  zip_error_clear(zip_);
  if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD)
    return makeError(ErrorCode::PasswordProtected, fileName_, {}, entry.key);
  return makeError(ErrorCode::Damaged, fileName_, "the zip entry '" + entry.key + "' cannot be unpacked", entry.key);
}

Result<void> ZipArchive::statChecked(const Entry& entry, uint64_t cap, zip_stat_t& st) const {
  zip_stat_init(&st);
  if (zip_stat_index(zip_, entry.index, 0, &st) != 0)
    return makeError(ErrorCode::Damaged, fileName_, "the zip entry '" + entry.key + "' is damaged", entry.key);
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
    return makeError(ErrorCode::PasswordProtected, fileName_, {}, entry.key);
  // What the header declares is checked before anything is unpacked.
  const uint64_t hint = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
  // With `total` 0 this tests only the declared size and counts nothing yet.
  return overLimit(entry.key, 0, hint, cap);
}

Result<std::string> ZipArchive::read(std::string_view name, uint64_t cap, std::string out) const {
  out.clear();
  const auto found = find(name);
  if (!found) return found.error();
  const Entry& entry = found.value();
  const std::string& key = entry.key;
  zip_stat_t st;
  if (auto checked = statChecked(entry, cap, st); !checked) return checked.error();
  const uint64_t hint = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
  // Nothing is counted until the whole entry has unpacked and matched its CRC-32, so a failure
  // leaves the budget as it was.
  if (inflateWhole(entry, st, out)) {
    if (auto taken = take(key, 0, out.size(), cap); !taken) return taken.error();
    return out;
  }
  // Drops whatever a failed one-call attempt left in the buffer.
  out.clear();
  const auto opened = openEntry(entry);
  if (!opened) return opened.error();
  zip_file_t* const f = opened.value();
  // The declared size is only a hint (a damaged header may lie), but it is
  // within the budget: the buffer is made that size at once, so a big part
  // is not copied while it grows; past it, it grows with what really comes
  // out, never past the cap.
  out.reserve(static_cast<size_t>(hint));
  uint64_t total = 0;
  Result<void> result;
  char buf[1 << 16];
  for (;;) {
    const zip_int64_t got = zip_fread(f, buf, sizeof buf);
    if (got < 0) {
      // The error carries how many bytes came out before the data broke.
      result = makeError(ErrorCode::Damaged, fileName_, "the zip entry '" + key + "' is damaged", key, total);
      break;
    }
    if (got == 0) break;
    // Checked before appending, so a chunk that would pass the cap is neither kept nor counted.
    if (!(result = take(key, total, static_cast<uint64_t>(got), cap))) break;
    total += static_cast<uint64_t>(got);
    out.append(buf, static_cast<size_t>(got));
  }
  // Reached on every exit from the loop, so the entry is always closed.
  zip_fclose(f);
  if (!result) return result.error();
  return out;
}

bool ZipArchive::readCompressed(const Entry& entry, const zip_stat_t& st, std::string& packed) const {
  constexpr zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
  if ((st.valid & needed) != needed || st.comp_method != ZIP_CM_DEFLATE) return false;
  // The sizes come from the file: the compressed bytes must lie within the
  // archive, and deflate cannot unpack one byte to more than 1032, so a
  // declared size beyond that is a lie the piecewise read reports.
  const uint64_t size = st.comp_size;
  // For example, 20000 unpacked bytes from 10 compressed gives 20000 / 1032 = 19 > 10, so the
  // entry is refused and goes to the piecewise read.
  if (size_ == 0 || size > size_ || st.size / 1032 > size) return false;
  // ZIP_FL_COMPRESSED yields the raw deflate stream without decompressing it.
  zip_file_t* const f = zip_fopen_index(zip_, entry.index, ZIP_FL_COMPRESSED);
  if (!f) {
    zip_error_clear(zip_);
    return false;
  }
  packed.resize(static_cast<size_t>(size));
  const zip_int64_t got = zip_fread(f, packed.data(), size);
  zip_fclose(f);
  // A short or failed read means the one-call path is not taken.
  return got >= 0 && static_cast<uint64_t>(got) == size;
}

namespace {

// Without a count of what came out, anything but exactly `size` bytes is
// a failure.
bool inflateExactly(std::string_view packed, uint64_t size, uint32_t crc, std::string& out,
                    ZipArchive::Inflater& inflater) {
  // Passing null for the output count makes libdeflate succeed only when the output fills exactly
  // `size` bytes.
  libdeflate_decompressor* const d = inflater.get();
  if (!d) return false;
  out.resize(static_cast<size_t>(size));
  if (libdeflate_deflate_decompress(d, packed.data(), packed.size(), out.data(), out.size(), nullptr) !=
      LIBDEFLATE_SUCCESS)
    return false;
  // Even an exact-length unpack fails when its CRC-32 differs from the directory's.
  return libdeflate_crc32(0, out.data(), out.size()) == crc;
}

}  // namespace

bool ZipArchive::inflateWhole(const Entry& entry, const zip_stat_t& st, std::string& out) const {
  // Reuses the archive's own compressed buffer and decompressor across reads.
  return readCompressed(entry, st, packed_) && inflateExactly(packed_, st.size, st.crc, out, inflater_);
}

Result<std::optional<ZipArchive::Packed>> ZipArchive::fetch(std::string_view name, uint64_t cap,
                                                            std::string buffer) const {
  const auto found = find(name);
  if (!found) return found.error();
  zip_stat_t st;
  if (auto checked = statChecked(found.value(), cap, st); !checked) return checked.error();
  // The CRC is cast before it is checked, but readCompressed requires ZIP_STAT_CRC before this
  // Packed is ever returned.
  Packed p{std::move(buffer), st.size, static_cast<uint32_t>(st.crc)};
  // Not a deflated entry with full directory data: nullopt, with nothing counted, and the caller
  // falls back to read().
  if (!readCompressed(found.value(), st, p.bytes)) return std::optional<Packed>();
  // The declared size is counted here, on the archive's thread, so unpack() never touches the
  // counter.
  if (auto taken = take(found.value().key, 0, p.size, cap); !taken) return taken.error();
  return std::optional<Packed>(std::move(p));
}

// Static and given its own Inflater, so it uses no archive state.
bool ZipArchive::unpack(const Packed& packed, std::string& out, Inflater& inflater) {
  out.clear();
  return inflateExactly(packed.bytes, packed.size, packed.crc, out, inflater);
}

Result<std::unique_ptr<ZipEntryStream>> ZipArchive::openStream(std::string_view name, uint64_t cap) const {
  const auto found = find(name);
  if (!found) return found.error();
  const auto opened = openEntry(found.value());
  if (!opened) return opened.error();
  std::unique_ptr<ZipEntryStream> s(new ZipEntryStream);
  s->file_ = opened.value();
  // The stream counts through this archive's take(), so streamed bytes share the same budget.
  s->zip_ = this;
  s->cap_ = cap;
  s->key_ = found.value().key;
  return s;
}

ZipEntryStream::~ZipEntryStream() {
  // Closes the entry, and only if openStream had set one.
  if (file_) zip_fclose(file_);
}

Result<size_t> ZipEntryStream::readMore(std::string& out, size_t n) {
  const size_t old = out.size();
  // Grows by `n`, reads into the new space, then shrinks back to what actually came out.
  out.resize(old + n);
  const zip_int64_t got = zip_fread(file_, out.data() + old, n);
  if (got < 0) {
    out.resize(old);
    return makeError(ErrorCode::Damaged, zip_->fileName(), "the zip entry '" + key_ + "' is damaged", key_, total_);
  }
  out.resize(old + static_cast<size_t>(got));
  // Each chunk is tested against the cap with the stream's running total_ and counted against the
  // archive's budget.
  if (auto within = zip_->take(key_, total_, static_cast<uint64_t>(got), cap_); !within) return within.error();
  total_ += static_cast<uint64_t>(got);
  return static_cast<size_t>(got);
}

}  // namespace wb::detail
