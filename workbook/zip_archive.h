// Read access to a zip container (xlsx family, xlsb, ods) over libzip.
//
// Entries are indexed once by their normalised name: lower case (OPC part
// names compare case-insensitively, ECMA-376 Part 2 "Part Name
// Equivalence") with '\' turned into '/' (Excel opens archives written with
// backslashes; FORMATS.md 1.1 item 6). Reading an entry unpacks at most a
// cap of bytes: no real part comes near 1 GiB, so beyond that it is
// TooLarge rather than an allocation without bound.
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

inline constexpr uint64_t kMaxPartSize = uint64_t{1} << 30;  // 1 GiB unpacked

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
  uint64_t total_ = 0, cap_ = 0;
  std::string key_, fileName_;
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
  size_t entryCount() const { return index_.size(); }

  // Unpacks one entry into `out`. Missing entry: MissingPart; broken data:
  // Damaged naming the part; more than `cap` bytes: TooLarge.
  std::optional<Error> read(std::string_view name, std::string& out,
                            uint64_t cap = kMaxPartSize) const;

  std::optional<Error> openStream(std::string_view name, std::unique_ptr<ZipEntryStream>& out,
                                  uint64_t cap = kMaxPartSize) const;

  static std::string normalise(std::string_view name);
  const std::string& fileName() const { return fileName_; }

 private:
  ZipArchive() = default;
  // The entry's index under its normalised name, or MissingPart.
  std::optional<Error> find(std::string_view name, std::string& key, uint64_t& index) const;
  // Opens an entry for unpacking; an encrypted or unreadable one is an error.
  std::optional<Error> openEntry(const std::string& key, uint64_t index, ::zip_file*& file) const;
  static std::optional<Error> openSource(::zip_source* src, const std::string& fileName,
                                         std::unique_ptr<ZipArchive>& out);
  zip* zip_ = nullptr;
  std::string fileName_;
  std::unordered_map<std::string, uint64_t> index_;
};

}  // namespace wb::detail
