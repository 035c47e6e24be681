// Read access to a zip container (xlsx family, xlsb, ods) over libzip; a
// deflated entry whose sizes the zip directory gives is unpacked in one call
// with libdeflate.
//
// Entries are indexed once by their normalised name: lower case (part
// names compare without regard to case) with '\' turned into '/'
// (spreadsheet programs open archives written with backslashes; see
// docs/formats.md, The xlsx family). What a workbook's entries unpack to
// is bounded in all, not per entry (docs/formats.md, Limits): no real
// workbook's parts together come near 1 GiB, while a crafted zip of a few
// kilobytes can name a huge part many times or hold many; past the budget
// reading is TooLarge rather than an allocation without bound.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "workbook.h"

struct zip;
struct zip_source;
struct zip_file;
struct zip_stat;
struct libdeflate_decompressor;

namespace wb::detail {

// The most one entry may unpack to, and the most all the entries a
// workbook reads may unpack to together.
inline constexpr uint64_t kMaxPartSize = uint64_t{1} << 30;  // 1 GiB unpacked
inline constexpr uint64_t kUnpackBudget = uint64_t{1} << 30;

class ZipArchive;

// One entry read piece by piece (for parts too large to hold whole, such
// as the content.xml of a big ods).
class ZipEntryStream {
 public:
  ~ZipEntryStream();
  ZipEntryStream(const ZipEntryStream&) = delete;
  ZipEntryStream& operator=(const ZipEntryStream&) = delete;
  // Appends up to `n` bytes to `out` and says how many: 0 at the end of the
  // entry. Damaged when its data is broken, TooLarge past the cap.
  Result<size_t> readMore(std::string& out, size_t n);

 private:
  friend class ZipArchive;
  ZipEntryStream() = default;
  struct zip_file* file_ = nullptr;
  const ZipArchive* zip_ = nullptr;  // its budget and file name; it outlives the stream
  uint64_t total_ = 0, cap_ = 0;
  std::string key_;
};

class ZipArchive {
 public:
  // `bytes` must outlive the archive. Fails with Damaged when the zip
  // directory cannot be read.
  static Result<std::unique_ptr<ZipArchive>> open(std::string_view bytes, const std::string& fileName);
  // The same over the file at `path`, read on demand.
  static Result<std::unique_ptr<ZipArchive>> openFile(const std::string& path, const std::string& fileName);
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  // `name` in any case, with '/' or '\' and without a leading '/'.
  bool has(std::string_view name) const;

  // Unpacks one entry. Missing entry: MissingPart; broken data: Damaged
  // naming the part; more than `cap` bytes, or more than what is left of
  // the workbook's budget: TooLarge, at once when the entry's header
  // already says so. The entry is unpacked into `buffer` (emptied first),
  // so a caller reading many parts can hand the same memory on.
  Result<std::string> read(std::string_view name, uint64_t cap = kMaxPartSize, std::string buffer = {}) const;

  Result<std::unique_ptr<ZipEntryStream>> openStream(std::string_view name, uint64_t cap = kMaxPartSize) const;

  // An entry read in two steps, for a reader that unpacks on several
  // threads: fetch() takes its compressed bytes on the archive's thread
  // and counts what they unpack to against the budget; unpack() may then
  // run on any thread. Only a deflated entry whose sizes and CRC-32 the
  // zip directory gives is fetched so: for the others fetch() gives
  // nullopt, with nothing counted, and the entry is read(). Errors are
  // those read() gives before it unpacks anything.
  struct Packed {
    std::string bytes;  // compressed
    uint64_t size = 0;  // what they must unpack to
    uint32_t crc = 0;
  };
  // A decompressor for one thread's unpack() calls.
  class Inflater {
   public:
    Inflater() = default;
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    ::libdeflate_decompressor* get();  // null when there is no memory for one

   private:
    ::libdeflate_decompressor* d_ = nullptr;
  };
  Result<std::optional<Packed>> fetch(std::string_view name, uint64_t cap = kMaxPartSize,
                                      std::string buffer = {}) const;
  // Unpacks into `out` (emptied first, its memory reused). False when the
  // bytes do not unpack to exactly what the directory says: read() then
  // says what is wrong.
  static bool unpack(const Packed& packed, std::string& out, Inflater& inflater);

  static std::string normalise(std::string_view name);
  const std::string& fileName() const { return fileName_; }

  // Bytes unpacked so far by every read and stream of this archive.
  uint64_t unpacked() const { return unpacked_; }
  // Forgets what was unpacked since unpacked() gave `mark`, for a reader
  // that throws away a try and reads the same parts again.
  void rewindUnpacked(uint64_t mark) const { unpacked_ = mark; }
  // The budget for them all (kUnpackBudget unless set, as tests do).
  void setUnpackBudget(uint64_t bytes) { budget_ = bytes; }

 private:
  ZipArchive() = default;
  struct Entry {
    std::string key;  // the normalised name
    uint64_t index = 0;
  };
  // The entry under its normalised name, or MissingPart.
  Result<Entry> find(std::string_view name) const;
  // Opens an entry for unpacking; an encrypted or unreadable one is an error.
  Result<::zip_file*> openEntry(const Entry& entry) const;
  // The entry's directory record, checked: Damaged when it cannot be
  // read, PasswordProtected when encrypted, TooLarge when the size it
  // declares is already beyond `cap` or the budget.
  Result<void> statChecked(const Entry& entry, uint64_t cap, struct ::zip_stat& st) const;
  // The compressed bytes of an entry that can be unpacked in one call
  // (deflated, with sizes and CRC-32 the directory gives that fit the
  // archive) into `packed`; false for any other.
  bool readCompressed(const Entry& entry, const struct ::zip_stat& st, std::string& packed) const;
  static Result<std::unique_ptr<ZipArchive>> openSource(::zip_source* src, const std::string& fileName);
  // Unpacks such an entry in one call into `out`, made its declared size.
  // False, with nothing counted, when anything does not fit (the data is
  // broken, it unpacks to more or less than declared, its CRC-32 differs,
  // the sizes are beyond what the archive can hold): the entry is then
  // read again piece by piece, which says what is wrong as for any other
  // entry.
  bool inflateWhole(const Entry& entry, const struct ::zip_stat& st, std::string& out) const;
  friend class ZipEntryStream;
  // TooLarge when `n` more bytes of entry `key` (capped at `cap`, `total`
  // of them so far) would pass the entry's cap or the workbook's budget.
  Result<void> overLimit(const std::string& key, uint64_t total, uint64_t n, uint64_t cap) const;
  // The same, and when within both the bytes are counted.
  Result<void> take(const std::string& key, uint64_t total, uint64_t n, uint64_t cap) const;
  zip* zip_ = nullptr;
  uint64_t size_ = 0;  // the archive's bytes, 0 when not known
  mutable Inflater inflater_;
  mutable std::string packed_;  // one entry's compressed bytes, reused
  mutable uint64_t unpacked_ = 0;
  uint64_t budget_ = kUnpackBudget;
  std::string fileName_;
  std::unordered_map<std::string, uint64_t> index_;
};

}  // namespace wb::detail
