#include "cfb_file.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "byte_reader.h"
#include "readers.h"
#include "text.h"

namespace wb::detail {

namespace {

constexpr uint32_t kEndOfChain = 0xFFFFFFFE;

// The number at `at`, read as every binary reader reads; 0 past the end
// (the callers stay inside).
uint32_t le32At(std::string_view b, uint64_t at) {
  ByteReader r(b);
  return r.seek(at) ? r.u32() : 0;
}

// The FAT of a compound file held in memory: the sectors that hold it are
// named in the header (the first 109) and in the DIFAT sectors' chain.
class Fat {
 public:
  explicit Fat(std::string_view b) : b_(b) {
    ByteReader header(b);
    const uint16_t shift = header.seek(0x1E) ? header.u16() : 0;
    if (shift != 9 && shift != 12) return;  // the only sector sizes there are
    size_ = uint64_t{1} << shift;
    if (b.size() <= size_) return;
    sectors_ = (b.size() - size_) / size_;  // whole sectors after the header's
    const uint64_t perSector = size_ / 4;
    const uint32_t count = le32At(b, 0x2C);
    if (count > sectors_) return;
    for (uint32_t i = 0; i < count && i < 109; ++i) fatSectors_.push_back(le32At(b, 0x4C + 4 * i));
    uint32_t difat = le32At(b, 0x44);
    for (uint64_t steps = 0; fatSectors_.size() < count; ++steps) {
      if (difat >= sectors_ || steps >= sectors_) {
        fatSectors_.clear();
        return;
      }
      const uint64_t at = (uint64_t{difat} + 1) * size_;
      for (uint64_t k = 0; k + 1 < perSector && fatSectors_.size() < count; ++k)
        fatSectors_.push_back(le32At(b, at + 4 * k));
      difat = le32At(b, at + 4 * (perSector - 1));
    }
    ok_ = true;
  }
  bool ok() const { return ok_; }
  uint64_t sectors() const { return sectors_; }
  // The sector after `s` in its chain; false when the FAT does not say.
  bool next(uint32_t s, uint32_t& out) const {
    const uint64_t perSector = size_ / 4;
    const uint64_t k = s / perSector;
    if (k >= fatSectors_.size() || fatSectors_[k] >= sectors_) return false;
    out = le32At(b_, (uint64_t{fatSectors_[k]} + 1) * size_ + 4 * (s % perSector));
    return true;
  }

 private:
  std::string_view b_;
  uint64_t size_ = 0, sectors_ = 0;
  std::vector<uint32_t> fatSectors_;
  bool ok_ = false;
};

}  // namespace

bool mendMiniFatCount(std::string_view bytes, std::string& out) {
  if (bytes.size() < 512) return false;
  const Fat fat(bytes);
  if (!fat.ok()) return false;
  const uint32_t stated = le32At(bytes, 0x40);
  if (stated < fat.sectors()) return false;  // not overstated beyond what libgsf takes
  uint32_t length = 0;
  for (uint32_t s = le32At(bytes, 0x3C); s != kEndOfChain;) {
    if (s >= fat.sectors() || length >= fat.sectors() || !fat.next(s, s)) return false;
    ++length;
  }
  out.assign(bytes);
  for (size_t i = 0; i < 4; ++i) out[0x40 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  return true;
}

namespace {

// libgsf is loaded the first time a compound file is opened, not when the
// program starts: it brings glib, gio, libxml2 and ICU with it, whose
// loading would lengthen the start of every run, though most runs (no
// xls, no encrypted package) never use them.
struct Gsf {
  decltype(&gsf_init) init;
  decltype(&gsf_input_memory_new) inputMemoryNew;
  decltype(&gsf_input_stdio_new) inputStdioNew;
  decltype(&gsf_infile_msole_new) infileMsoleNew;
  decltype(&gsf_infile_get_type) infileGetType;
  decltype(&gsf_infile_num_children) infileNumChildren;
  decltype(&gsf_infile_name_by_index) infileNameByIndex;
  decltype(&gsf_infile_child_by_index) infileChildByIndex;
  decltype(&gsf_input_size) inputSize;
  decltype(&gsf_input_tell) inputTell;
  decltype(&gsf_input_seek) inputSeek;
  decltype(&gsf_input_read) inputRead;
  decltype(&g_object_unref) objectUnref;
  decltype(&g_error_free) errorFree;
  decltype(&g_log_set_handler) logSetHandler;
  decltype(&g_type_check_instance_is_a) typeCheckInstanceIsA;

  // A storage: an entry with entries of its own, and no data.
  bool isStorage(GsfInput* in) const {
    GTypeInstance* const instance = reinterpret_cast<GTypeInstance*>(in);
    return typeCheckInstanceIsA(instance, infileGetType()) && infileNumChildren(reinterpret_cast<GsfInfile*>(in)) > 0;
  }
};

Gsf gsf{};
std::string gsfMissing;  // why it could not be loaded; empty once loaded

template <class F>
bool bind(void* lib, F& fn, const char* name) {
  void* const at = dlsym(lib, name);
  std::memcpy(&fn, &at, sizeof fn);  // a function's address, as dlsym gives it
  return at != nullptr;
}

// Loads libgsf once; false, with the reason in gsfMissing, when it cannot
// be loaded.
bool loadLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    void* const lib = dlopen(QNG_GSF_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      const char* why = dlerror();
      gsfMissing = why ? why : QNG_GSF_LIBRARY;
      return;
    }
    // Names looked up in libgsf find glib's functions through it.
    const bool all =
        bind(lib, gsf.init, "gsf_init") && bind(lib, gsf.inputMemoryNew, "gsf_input_memory_new") &&
        bind(lib, gsf.inputStdioNew, "gsf_input_stdio_new") && bind(lib, gsf.infileMsoleNew, "gsf_infile_msole_new") &&
        bind(lib, gsf.infileGetType, "gsf_infile_get_type") &&
        bind(lib, gsf.infileNumChildren, "gsf_infile_num_children") &&
        bind(lib, gsf.infileNameByIndex, "gsf_infile_name_by_index") &&
        bind(lib, gsf.infileChildByIndex, "gsf_infile_child_by_index") && bind(lib, gsf.inputSize, "gsf_input_size") &&
        bind(lib, gsf.inputTell, "gsf_input_tell") && bind(lib, gsf.inputSeek, "gsf_input_seek") &&
        bind(lib, gsf.inputRead, "gsf_input_read") && bind(lib, gsf.objectUnref, "g_object_unref") &&
        bind(lib, gsf.errorFree, "g_error_free") && bind(lib, gsf.logSetHandler, "g_log_set_handler") &&
        bind(lib, gsf.typeCheckInstanceIsA, "g_type_check_instance_is_a");
    if (!all) {
      gsfMissing = std::string(QNG_GSF_LIBRARY) + " lacks a function the reader needs";
      return;
    }
    gsf.init();
    // libgsf reports what it repairs through glib's log, which would print
    // to standard error; the reader never prints, and damage that matters
    // shows up as a failed read.
    // gsf-infile.c logs without a domain of its own, hence the default one.
    const auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
                                                    G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG);
    for (const char* domain : {"libgsf:msole", "libgsf", static_cast<const char*>(nullptr)})
      gsf.logSetHandler(
          domain, levels, [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
  });
  return gsfMissing.empty();
}

Error libraryMissing(const std::string& fileName) {
  return makeError(ErrorCode::Io, fileName, "the compound-file library cannot be loaded (" + gsfMissing + ")");
}

}  // namespace

struct CfbFile::Impl {
  GsfInput* source = nullptr;
  GsfInfile* root = nullptr;
  ~Impl() {
    if (root) gsf.objectUnref(root);
    if (source) gsf.objectUnref(source);
  }
};

Result<std::unique_ptr<CfbFile>> CfbFile::open(std::string_view bytes, const std::string& fileName) {
  if (!loadLibrary()) return libraryMissing(fileName);
  // FALSE: libgsf must not free our buffer.
  return fromSource(
      gsf.inputMemoryNew(reinterpret_cast<const guint8*>(bytes.data()), static_cast<gsf_off_t>(bytes.size()), FALSE),
      bytes, fileName);
}

Result<std::unique_ptr<CfbFile>> CfbFile::openFile(const std::string& path, const std::string& fileName) {
  if (!loadLibrary()) return libraryMissing(fileName);
  GError* err = nullptr;
  GsfInput* source = gsf.inputStdioNew(path.c_str(), &err);
  const int reason = errno;  // what the failed open left, kept before glib calls on
  if (err) gsf.errorFree(err);
  if (!source) return makeError(ErrorCode::Io, fileName, openFailure(reason));
  return fromSource(source, {}, fileName);
}

Result<std::unique_ptr<CfbFile>> CfbFile::fromSource(GsfInput* source, std::string_view bytes,
                                                     const std::string& fileName) {
  std::unique_ptr<CfbFile> f(new CfbFile);
  f->impl_ = std::make_unique<Impl>();
  f->impl_->source = source;
  f->fileName_ = fileName;
  const auto broken = [&] { return makeError(ErrorCode::Damaged, fileName, "its compound-file structure is broken"); };
  if (!f->impl_->source) return broken();
  GError* err = nullptr;
  f->impl_->root = gsf.infileMsoleNew(f->impl_->source, &err);
  if (!f->impl_->root) {
    // libgsf says "No OLE2 signature" for a file that is not a compound
    // file at all; everything else is a broken header, FAT or directory.
    // With the signature in place, "no signature" means a header cut short
    // (it wants 512 bytes).
    const bool noSignature =
        err && err->message && std::string_view(err->message).find("signature") != std::string_view::npos;
    if (err) gsf.errorFree(err);
    const bool signature = bytes.substr(0, 8) == std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    if (noSignature && !signature) return makeError(ErrorCode::NotAWorkbook, fileName);
    return broken();
  }
  if (err) gsf.errorFree(err);
  const int n = gsf.infileNumChildren(f->impl_->root);
  for (int i = 0; i < n; ++i) {
    const char* name = gsf.infileNameByIndex(f->impl_->root, i);
    f->names_.emplace_back(name ? name : "");
  }
  return f;
}

Error CfbFile::streamError(std::string_view name, bool tooLarge, uint64_t limit) const {
  const std::string stream(name);
  if (tooLarge)
    return makeError(ErrorCode::TooLarge, fileName_, "the " + stream + " stream is larger than " + sizeText(limit),
                     stream);
  return makeError(ErrorCode::Damaged, fileName_, "the " + stream + " stream's sector chain is broken", stream);
}

CfbFile::~CfbFile() = default;

bool CfbFile::namedInDirectory(std::string_view bytes, std::string_view name) {
  // Directory entries are 128 bytes, aligned to 128 within the file: a UTF-16LE name of up to 31 characters, then its
  // length in bytes (terminator included) at 0x40.
  if (name.empty() || name.size() > 31) return false;
  for (size_t at = 512; at + 128 <= bytes.size(); at += 128) {
    const auto len = static_cast<uint8_t>(bytes[at + 0x40]) | (static_cast<uint8_t>(bytes[at + 0x41]) << 8);
    if (static_cast<size_t>(len) != (name.size() + 1) * 2) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i)
      same = asciiLower(bytes[at + 2 * i]) == asciiLower(name[i]) && bytes[at + 2 * i + 1] == 0;
    if (same) return true;
  }
  return false;
}

bool CfbFile::has(std::string_view name) const {
  for (const auto& n : names_)
    if (equalsIgnoringAsciiCase(n, name)) return true;
  return false;
}

namespace {

class GsfSource : public ByteSource {
 public:
  explicit GsfSource(GsfInput* in) : in_(in), size_(static_cast<uint64_t>(gsf.inputSize(in))) {}
  ~GsfSource() override { gsf.objectUnref(in_); }
  uint64_t size() const override { return size_; }
  // Records are small; they are served from a 64 KiB window so that
  // libgsf is asked once per window rather than once per record.
  bool read(uint64_t pos, size_t n, char* out) override {
    if (pos > size_ || size_ - pos < n) return false;
    if (pos < winStart_ || pos + n > winStart_ + win_.size()) {
      if (n > kWindow) return fetch(pos, n, out);
      win_.resize(static_cast<size_t>(std::min<uint64_t>(kWindow, size_ - pos)));
      if (!fetch(pos, win_.size(), win_.data())) {
        win_.clear();
        return false;
      }
      winStart_ = pos;
    }
    std::copy_n(win_.data() + (pos - winStart_), n, out);
    return true;
  }

 private:
  static constexpr size_t kWindow = 64 * 1024;
  bool fetch(uint64_t pos, size_t n, char* out) {
    if (static_cast<uint64_t>(gsf.inputTell(in_)) != pos && gsf.inputSeek(in_, static_cast<gsf_off_t>(pos), G_SEEK_SET))
      return false;
    return n == 0 || gsf.inputRead(in_, n, reinterpret_cast<guint8*>(out)) != nullptr;
  }
  GsfInput* in_;
  uint64_t size_;
  std::string win_;
  uint64_t winStart_ = 0;
};

}  // namespace

Result<GsfInput*> CfbFile::openChild(std::string_view name, uint64_t limit) const {
  for (size_t i = 0; i < names_.size(); ++i) {
    if (!equalsIgnoringAsciiCase(names_[i], name)) continue;
    // libgsf builds the stream's sector list here and refuses chains that
    // loop or leave the file.
    GsfInput* child = gsf.infileChildByIndex(impl_->root, static_cast<int>(i));
    if (!child) return streamError(name, false, limit);
    // A storage, not a stream: it has children and no data of its own.
    if (gsf.isStorage(child)) {
      gsf.objectUnref(child);
      continue;
    }
    const gsf_off_t size = gsf.inputSize(child);
    if (size < 0 || static_cast<uint64_t>(size) > limit) {
      gsf.objectUnref(child);
      return streamError(name, size >= 0, limit);
    }
    return child;
  }
  return streamError(name, false, limit);
}

Result<std::unique_ptr<ByteSource>> CfbFile::openStream(std::string_view name, uint64_t limit) const {
  auto child = openChild(name, limit);
  if (!child) return child.error();
  return std::unique_ptr<ByteSource>(std::make_unique<GsfSource>(child.value()));
}

Result<std::string> CfbFile::read(std::string_view name, uint64_t limit) const {
  auto opened = openChild(name, limit);
  if (!opened) return opened.error();
  GsfInput* const child = opened.value();
  std::string out(static_cast<size_t>(gsf.inputSize(child)), '\0');
  // Reads are in chunks so a stream is never asked for more than it holds.
  size_t done = 0;
  bool whole = true;
  while (done < out.size()) {
    const size_t chunk = std::min<size_t>(out.size() - done, 1 << 20);
    if (!gsf.inputRead(child, chunk, reinterpret_cast<guint8*>(out.data() + done))) {
      whole = false;
      break;
    }
    done += chunk;
  }
  gsf.objectUnref(child);
  if (!whole) return streamError(name, false, limit);
  return out;
}

}  // namespace wb::detail
