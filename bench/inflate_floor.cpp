// The floor of reading an xlsx's comments: only unpacking its comments
// parts (xl/comments*.xml), nothing parsed, nothing written. A whole-process
// run of this program is what note-gleaner-cli is measured against.
//
//   inflate_floor WORKBOOK [libdeflate|zlib]
//
// The zip directory is read with libzip, as the reader does; each part's
// compressed bytes are then inflated in one call, with libdeflate (default)
// or zlib. Prints the parts' count, their unpacked size and a checksum of
// the unpacked bytes, so that nothing can be left undone.
#include <libdeflate.h>
#include <zip.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool isCommentsPart(std::string_view name) { return name.starts_with("xl/comments") && name.ends_with(".xml"); }

bool inflateZlib(const std::vector<unsigned char>& in, std::vector<unsigned char>& out) {
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
  z.next_in = const_cast<unsigned char*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int status = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  return status == Z_STREAM_END && z.total_out == out.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s WORKBOOK [libdeflate|zlib]\n", argv[0]);
    return 2;
  }
  const std::string method = argc > 2 ? argv[2] : "libdeflate";
  if (method != "libdeflate" && method != "zlib") {
    std::fprintf(stderr, "inflate_floor: unknown method '%s'\n", method.c_str());
    return 2;
  }
  int error = 0;
  zip_t* zip = zip_open(argv[1], ZIP_RDONLY, &error);
  if (!zip) {
    std::fprintf(stderr, "inflate_floor: cannot open '%s' as a zip (libzip error %d)\n", argv[1], error);
    return 1;
  }
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  std::vector<unsigned char> packed, unpacked;
  uint64_t parts = 0, total = 0;
  uint32_t checksum = 0;
  const zip_int64_t entries = zip_get_num_entries(zip, 0);
  for (zip_int64_t i = 0; i < entries; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    const auto index = static_cast<zip_uint64_t>(i);
    if (zip_stat_index(zip, index, 0, &st) != 0 || !st.name || !isCommentsPart(st.name)) continue;
    if (st.comp_method != ZIP_CM_DEFLATE) {
      std::fprintf(stderr, "inflate_floor: %s is not deflated\n", st.name);
      return 1;
    }
    zip_file_t* file = zip_fopen_index(zip, index, ZIP_FL_COMPRESSED);
    if (!file) return 1;
    packed.resize(st.comp_size);
    const zip_int64_t got = zip_fread(file, packed.data(), st.comp_size);
    zip_fclose(file);
    if (got != static_cast<zip_int64_t>(st.comp_size)) return 1;
    unpacked.resize(st.size);
    bool ok;
    if (method == "zlib") {
      ok = inflateZlib(packed, unpacked);
    } else {
      size_t actual = 0;
      ok = libdeflate_deflate_decompress(decompressor, packed.data(), packed.size(), unpacked.data(), unpacked.size(),
                                         &actual) == LIBDEFLATE_SUCCESS &&
           actual == unpacked.size();
    }
    if (!ok) {
      std::fprintf(stderr, "inflate_floor: %s does not inflate\n", st.name);
      return 1;
    }
    ++parts;
    total += unpacked.size();
    checksum = libdeflate_crc32(checksum, unpacked.data(), unpacked.size());
  }
  libdeflate_free_decompressor(decompressor);
  zip_close(zip);
  std::printf("%llu comments parts, %llu bytes unpacked with %s, CRC-32 %08x\n", static_cast<unsigned long long>(parts),
              static_cast<unsigned long long>(total), method.c_str(), checksum);
  return 0;
}
