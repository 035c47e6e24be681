// A compound file (also called OLE2; docs/formats.md, Compound files)
// opened from memory or from a file through libgsf: look up the streams of the root storage by name, regardless of
// case, and read them whole with a size limit.
//
// libgsf's glib headers clash with Qt's keywords, so they stay inside
// cfb_file.cpp; this header names no glib type.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "biff_records.h"
#include "workbook.h"

struct _GsfInput;  // libgsf's input, named without its headers

namespace wb::detail {

class CfbFile {
 public:
  // `bytes` must outlive the CfbFile (libgsf reads it in place). Bytes
  // without the signature: NotAWorkbook; a broken header, FAT or
  // directory: Damaged. `fileName` names the file in messages.
  static Result<std::unique_ptr<CfbFile>> open(std::string_view bytes, const std::string& fileName);
  // The same, read from the file as its streams are read, so that a big
  // file is never held whole; Io, with the system's reason, when it cannot
  // be opened.
  static Result<std::unique_ptr<CfbFile>> openFile(const std::string& path, const std::string& fileName);
  ~CfbFile();
  CfbFile(const CfbFile&) = delete;
  CfbFile& operator=(const CfbFile&) = delete;

  // True when the root storage has a child with this name (ASCII case-insensitive).
  bool has(std::string_view name) const;
  // True when some directory entry of the raw file carries this name,
  // whether or not libgsf accepted it: libgsf silently drops an entry whose
  // size exceeds the file, which is damage, not a missing stream.
  static bool namedInDirectory(std::string_view bytes, std::string_view name);
  // Reads a root stream whole. Damaged when it is not there or its chain is
  // broken (libgsf refuses it or returns fewer bytes than the directory
  // promises), TooLarge above `limit`; the sentence names the stream.
  Result<std::string> read(std::string_view name, uint64_t limit) const;
  // A root stream to read piece by piece (the CfbFile must outlive it);
  // errors as for read().
  Result<std::unique_ptr<ByteSource>> openStream(std::string_view name, uint64_t limit) const;

 private:
  CfbFile() = default;
  // Takes over a libgsf input (a GsfInput*, untyped here; null is Damaged).
  static Result<std::unique_ptr<CfbFile>> fromSource(::_GsfInput* source, std::string_view bytes,
                                                     const std::string& fileName);
  // The root stream `name` opened (a storage of that name is passed over),
  // its size within `limit`; the caller releases it. Errors as for read().
  Result<::_GsfInput*> openChild(std::string_view name, uint64_t limit) const;
  // A stream that cannot be read: TooLarge past `limit`, else Damaged.
  Error streamError(std::string_view name, bool tooLarge, uint64_t limit) const;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::vector<std::string> names_;  // of the root storage's children, as stored
  std::string fileName_;
};

// Some writers overstate the header's count of mini-FAT sectors, and
// libgsf refuses a count beyond the file's sectors although it follows the
// mini-FAT's own chain. When the header of `bytes` overstates it and the
// chain is sound, `out` becomes a copy of the file whose header states the
// chain's true length, and the result is true. The chain is followed
// through the FAT a step per sector of the file at most.
bool mendMiniFatCount(std::string_view bytes, std::string& out);

}  // namespace wb::detail
