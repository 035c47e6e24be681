// Builds small zip packages in memory for the reader's fixtures, so the
// tests carry their workbooks as readable strings instead of binary blobs.
#pragma once

#include <zip.h>

#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace testzip {

using Entries = std::vector<std::pair<std::string, std::string>>;  // name, content

// `store` keeps the entries uncompressed (handy for cutting at known places).
inline std::string makeZip(const Entries& entries, bool store = false) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
  zip_t* z = zip_open_from_source(src, ZIP_TRUNCATE, &err);
  if (!z) throw std::runtime_error("zip_open_from_source");
  zip_source_keep(src);
  for (const auto& [name, content] : entries) {
    zip_source_t* s = zip_source_buffer(z, content.data(), content.size(), 0);
    const zip_int64_t i = zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
    if (i < 0) throw std::runtime_error("zip_file_add " + name);
    if (store) zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
  }
  if (zip_close(z) != 0) throw std::runtime_error("zip_close");
  std::string out;
  zip_stat_t st;
  zip_source_stat(src, &st);
  out.resize(st.size);
  zip_source_open(src);
  zip_source_read(src, out.data(), st.size);
  zip_source_close(src);
  zip_source_free(src);
  zip_error_fini(&err);
  return out;
}

// Sets a 32-bit field of entry `name` in both its local header and its
// central directory header (offsets from each header's start).
inline void setHeaderField(std::string& zip, const std::string& name, size_t localAt, size_t centralAt,
                           uint32_t value) {
  const auto u16at = [&](size_t at) {
    return static_cast<size_t>(static_cast<unsigned char>(zip[at])) |
           static_cast<size_t>(static_cast<unsigned char>(zip[at + 1])) << 8;
  };
  // Name length at 26 (local) or 28 (central), the name at 30 or 46.
  for (const auto& [sig, nameLen, nameAt, fieldAt] :
       {std::tuple{std::string("PK\x03\x04"), size_t{26}, size_t{30}, localAt},
        std::tuple{std::string("PK\x01\x02"), size_t{28}, size_t{46}, centralAt}}) {
    for (size_t at = zip.find(sig); at != std::string::npos; at = zip.find(sig, at + 1))
      if (u16at(at + nameLen) == name.size() && zip.compare(at + nameAt, name.size(), name) == 0)
        for (size_t i = 0; i < 4; ++i) zip[at + fieldAt + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

}  // namespace testzip
