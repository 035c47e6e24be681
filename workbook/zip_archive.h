// Read access to a zip container (xlsx family, xlsb, ods) over libzip.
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
  // Appends up to `n` bytes to `out`. False at the end of the entry or on
  // an error (then error() says which: Damaged, or TooLarge past the cap).
  bool readMore(std::string& out, size_t n);
  const std::optional<Error>& error() const { return error_; }

 private:
  friend class ZipArchive;
  ZipEntryStream() = default;
  struct zip_file* file_ = nullptr;
  const ZipArchive* zip_ = nullptr;  // its budget and file name; it outlives the stream
  uint64_t total_ = 0, cap_ = 0;
  std::string key_;
  std::optional<Error> error_;
};

class ZipArchive {
 public:
  // `bytes` must outlive the archive. Fails with Damaged when the zip
  // directory cannot be read.
  static std::optional<Error> open(std::string_view bytes, const std::string& fileName,
                                   std::unique_ptr<ZipArchive>& out);
  // The same over the file at `path`, read on demand.
  static std::optional<Error> openFile(const std::string& path, const std::string& fileName,
                                       std::unique_ptr<ZipArchive>& out);
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  // `name` in any case, with '/' or '\' and without a leading '/'.
  bool has(std::string_view name) const;

  // Unpacks one entry into `out`. Missing entry: MissingPart; broken data:
  // Damaged naming the part; more than `cap` bytes, or more than what is
  // left of the workbook's budget: TooLarge, at once when the entry's
  // header already says so.
  std::optional<Error> read(std::string_view name, std::string& out,
                            uint64_t cap = kMaxPartSize) const;

  std::optional<Error> openStream(std::string_view name, std::unique_ptr<ZipEntryStream>& out,
                                  uint64_t cap = kMaxPartSize) const;

  static std::string normalise(std::string_view name);
  const std::string& fileName() const { return fileName_; }

  // Bytes unpacked so far by every read and stream of this archive.
  uint64_t unpacked() const { return unpacked_; }
  // The budget for them all (kUnpackBudget unless set, as tests do).
  void setUnpackBudget(uint64_t bytes) { budget_ = bytes; }

 private:
  ZipArchive() = default;
  // The entry's index under its normalised name, or MissingPart.
  std::optional<Error> find(std::string_view name, std::string& key, uint64_t& index) const;
  // Opens an entry for unpacking; an encrypted or unreadable one is an error.
  std::optional<Error> openEntry(const std::string& key, uint64_t index, ::zip_file*& file) const;
  static std::optional<Error> openSource(::zip_source* src, const std::string& fileName,
                                         std::unique_ptr<ZipArchive>& out);
  friend class ZipEntryStream;
  // TooLarge when `n` more bytes of entry `key` (capped at `cap`, `total`
  // of them so far) would pass the entry's cap or the workbook's budget.
  std::optional<Error> overLimit(const std::string& key, uint64_t total, uint64_t n, uint64_t cap) const;
  // The same, and when within both the bytes are counted.
  std::optional<Error> take(const std::string& key, uint64_t total, uint64_t n, uint64_t cap) const;
  zip* zip_ = nullptr;
  mutable uint64_t unpacked_ = 0;
  uint64_t budget_ = kUnpackBudget;
  std::string fileName_;
  std::unordered_map<std::string, uint64_t> index_;
};

}  // namespace wb::detail
