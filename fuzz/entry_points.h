// What each fuzz target does with one input, in one place: the targets
// call these, and the test that replays the kept inputs of
// fuzz/regressions/<target>/ calls the same ones by the target's name.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/read_part.h"
#include "workbook/crypto_office.h"
#include "workbook/readers.h"
#include "workbook/xls_reader.h"

namespace fuzzing {

// A BIFF record stream straight into the xls reader, past the
// compound-file layer. The first byte picks the stream: even = Workbook
// (BIFF8), odd = Book (BIFF5).
inline void readBiff(std::string_view input) {
  if (input.empty()) return;
  const std::string stream(input.substr(1));
  (void)wb::detail::readXlsStream(stream, (input[0] & 1) ? "Book" : "Workbook", "fuzz.xls",
                                  wb::detail::kDefaultPassword);
}

// The encryption headers. First byte even: an encrypted OOXML package,
// then the length of its EncryptionInfo stream (2 bytes, little-endian),
// that stream, and the EncryptedPackage stream as the rest. First byte odd:
// the body of an xls FILEPASS record; when it opens, the rest of the input
// is decrypted as record bodies at a few stream positions.
inline void readCryptoHeaders(std::string_view input) {
  if (input.empty()) return;
  const std::string_view rest = input.substr(1);
  if ((input[0] & 1) == 0) {
    if (rest.size() < 2) return;
    const size_t infoSize = static_cast<uint8_t>(rest[0]) | static_cast<size_t>(static_cast<uint8_t>(rest[1])) << 8;
    const std::string_view after = rest.substr(2);
    const std::string_view info = after.substr(0, infoSize);
    const std::string_view package = after.substr(info.size());
    (void)wb::detail::decryptOoxmlPackage(info, package, wb::detail::kDefaultPassword, uint64_t{1} << 30, "fuzz.xlsx");
    return;
  }
  auto made = wb::detail::makeBiffDecryptor(rest, wb::detail::kDefaultPassword, "fuzz.xls", "Workbook", 0);
  if (!made || !made.value()) return;
  auto& d = made.value();
  std::string body(rest);
  const auto size = static_cast<uint32_t>(body.size());
  // Positions across the 1024-byte blocks where RC4 changes its key, in
  // rising and then falling order.
  for (uint64_t pos : {uint64_t{0}, uint64_t{1020}, uint64_t{5000}, uint64_t{1030}, uint64_t{4}}) {
    const uint32_t from = size / 3;
    d->decrypt(pos, size, from, body.data() + from, body.size() - from);
    d->decrypt(pos, size, 0, body.data(), body.size());
  }
}

// The same bytes read from memory and from a file must come to the same
// end: the file is read through other code (libzip's file source, libgsf's
// file input). Returns "" when they agree, else what differs.
inline std::string compareResults(const wb::Result<wb::Workbook>& mem, const wb::Result<wb::Workbook>& disk) {
  const auto say = [](const wb::Result<wb::Workbook>& r) {
    if (!r.ok()) return "error " + std::to_string(static_cast<int>(r.error().code)) + " (" + r.error().message + ")";
    size_t comments = 0;
    for (const auto& s : r.value().sheets) comments += s.comments.size();
    return std::to_string(r.value().sheets.size()) + " sheets, " + std::to_string(comments) + " comments";
  };
  const std::string a = say(mem), b = say(disk);
  return a == b ? std::string() : "from memory: " + a + "; from the file: " + b;
}

// The input written to the file at `path` and opened as a user's file is,
// with openWorkbook; a zip also through libzip's file source whatever its
// size (openWorkbook reads a zip of up to 256 KiB whole). Each result from
// the file is compared with the same bytes read from memory; returns ""
// when they agree.
inline std::string openOnDisk(std::string_view input, const std::string& path) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(input.data(), static_cast<std::streamsize>(input.size()));
    if (!out) return "cannot write " + path;
  }
  const std::string name = wb::baseName(path);
  const auto disk = wb::openWorkbook(path);
  std::string diff = compareResults(wb::readWorkbook(std::string(input), name), disk);
  if (diff.empty() && input.substr(0, 2) == "PK")
    diff = compareResults(wb::detail::readZipPackage(input, name), wb::detail::readZipFile(path, name));
  return diff;
}

// A private file for openOnDisk, removed with this object.
struct ScratchFile {
  std::string path;
  ScratchFile() {
    const char* dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    path = std::string(dir) + "/qng-fuzz-" + std::to_string(::getpid()) + ".bin";
  }
  ~ScratchFile() { ::unlink(path.c_str()); }
};

}  // namespace fuzzing
