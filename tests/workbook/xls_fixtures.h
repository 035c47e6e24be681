// Builders for compound-file fixtures: BIFF records assembled into a
// Workbook or Book stream, and a compound file written by libgsf.
#pragma once

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>

#include <string>
#include <utility>
#include <vector>

#include "fixture_builders.h"

namespace xlsfix {

inline std::string u8(uint8_t v) { return std::string(1, static_cast<char>(v)); }
inline std::string u16(uint16_t v) { return u8(static_cast<uint8_t>(v & 0xFF)) + u8(static_cast<uint8_t>(v >> 8)); }
inline std::string u32(uint32_t v) {
  return u16(static_cast<uint16_t>(v & 0xFFFF)) + u16(static_cast<uint16_t>(v >> 16));
}

// The little-endian values at `at` in `s`, as the fixtures' checks read them.
inline uint32_t get16(const std::string& s, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) | static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1]))
                                                                  << 8;
}
inline uint32_t get32(const std::string& s, size_t at) { return get16(s, at) | get16(s, at + 2) << 16; }

// Where the `nth` (0-based) record of `type` starts in a BIFF stream, or
// the stream's size when there is none.
inline size_t recordAt(const std::string& stream, uint16_t type, size_t nth) {
  size_t at = 0, seen = 0;
  while (at + 4 <= stream.size()) {
    if (get16(stream, at) == type && seen++ == nth) return at;
    at += 4 + get16(stream, at + 2);
  }
  return stream.size();
}

// UTF-16LE of UTF-8 text (BMP and astral).
inline std::string utf16(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += u16(static_cast<uint16_t>(c));
  return out;
}

inline std::string rec(uint16_t type, const std::string& body) {
  return u16(type) + u16(static_cast<uint16_t>(body.size())) + body;
}

inline std::string bof(uint16_t dt, uint16_t vers = 0x0600) {
  return rec(0x0809, u16(vers) + u16(dt) + u16(0x0DBB) + u16(0x07CC) + u32(0) + u32(0x0206));
}
inline std::string eof() { return rec(0x000A, ""); }

// OBJ of a comment: ftCmo (ot 0x19), ftNts, ftEnd.
inline std::string objNote(uint16_t id, uint16_t ot = 0x19) {
  return rec(0x005D, u16(0x15) + u16(0x12) + u16(ot) + u16(id) + u16(0x4011) + std::string(12, '\0') + u16(0x0D) +
                         u16(22) + std::string(22, '\0') + u16(0) + u16(0));
}
inline std::string txo(uint16_t cch, uint16_t cbRuns) {
  return rec(0x01B6, u16(0x0212) + u16(0) + std::string(6, '\0') + u16(cch) + u16(cbRuns) + u16(0) + u16(0));
}
// A CONTINUE with 8-bit characters (Latin-1 bytes) or with UTF-16.
inline std::string cont8(const std::string& latin1) { return rec(0x003C, u8(0) + latin1); }
inline std::string cont16(const std::u16string& s) { return rec(0x003C, u8(1) + utf16(s)); }
// The formatting runs: first run at 0, the closing run at cch.
inline std::string runs(uint16_t cch) { return rec(0x003C, u16(0) + u16(0) + u32(0) + u16(cch) + u16(0) + u32(0)); }
// A whole text box with one 8-bit CONTINUE.
inline std::string textBox(uint16_t id, const std::string& ascii) {
  return objNote(id) + txo(static_cast<uint16_t>(ascii.size()), 16) +
         (ascii.empty() ? std::string() : cont8(ascii) + runs(static_cast<uint16_t>(ascii.size())));
}
inline std::string note(uint16_t row, uint16_t col, uint16_t id, const std::string& author = "Author") {
  return rec(0x001C, u16(row) + u16(col) + u16(0) + u16(id) + u16(static_cast<uint16_t>(author.size())) + u8(0) +
                         author + u8(0));
}
// BIFF5: the text in the NOTE itself, pieces of at most `piece` bytes.
inline std::string noteBiff5(uint16_t row, uint16_t col, const std::string& bytes, size_t piece = 2048) {
  std::string out =
      rec(0x001C, u16(row) + u16(col) + u16(static_cast<uint16_t>(bytes.size())) + bytes.substr(0, piece));
  for (size_t at = piece; at < bytes.size(); at += piece) {
    const std::string p = bytes.substr(at, piece);
    out += rec(0x001C, u16(0xFFFF) + u16(0) + u16(static_cast<uint16_t>(p.size())) + p);
  }
  return out;
}

struct SheetSpec {
  std::string name;
  uint8_t state = 0;  // 0 visible, 1 hidden, 2 very hidden
  uint8_t type = 0;   // BOUNDSHEET dt: 0 worksheet/dialog, 1 macro, 2 chart
  uint16_t bofType = 0x0010;
  std::string records = {};  // between the sheet's BOF and EOF
};

// The globals (BOF, [FILEPASS], CODEPAGE, BOUNDSHEETs, EOF) and each sheet's
// substream, with the BOUNDSHEET offsets pointing at the sheets.
inline std::string workbookStream(const std::vector<SheetSpec>& sheets, bool biff8 = true, uint16_t codePage = 1200,
                                  const std::string& filepass = {}) {
  const uint16_t vers = biff8 ? 0x0600 : 0x0500;
  auto boundSheet = [&](uint32_t off, const SheetSpec& s) {
    std::string name = biff8 ? u8(static_cast<uint8_t>(s.name.size())) + u8(0) + s.name
                             : u8(static_cast<uint8_t>(s.name.size())) + s.name;
    return rec(0x0085, u32(off) + u8(s.state) + u8(s.type) + name);
  };
  auto globals = [&](const std::vector<uint32_t>& offs) {
    std::string g = bof(0x0005, vers);
    if (!filepass.empty()) g += rec(0x002F, filepass);
    g += rec(0x00E1, u16(0x04B0));
    g += rec(0x0042, u16(codePage));
    for (size_t i = 0; i < sheets.size(); ++i) g += boundSheet(offs[i], sheets[i]);
    return g + eof();
  };
  std::vector<uint32_t> offs(sheets.size(), 0);
  uint32_t at = static_cast<uint32_t>(globals(offs).size());
  std::string body;
  for (size_t i = 0; i < sheets.size(); ++i) {
    offs[i] = at;
    const std::string sub = bof(sheets[i].bofType, vers) + sheets[i].records + eof();
    body += sub;
    at += static_cast<uint32_t>(sub.size());
  }
  return globals(offs) + body;
}

// A compound file with the given root streams, written by libgsf.
inline std::string compoundFile(const std::vector<std::pair<std::string, std::string>>& streams) {
  GsfOutput* mem = gsf_output_memory_new();
  GsfOutfile* ole = gsf_outfile_msole_new(mem);
  for (const auto& [name, data] : streams) {
    GsfOutput* child = gsf_outfile_new_child(ole, name.c_str(), FALSE);
    gsf_output_write(child, data.size(), reinterpret_cast<const guint8*>(data.data()));
    gsf_output_close(child);
    g_object_unref(child);
  }
  gsf_output_close(GSF_OUTPUT(ole));
  g_object_unref(ole);
  const guint8* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(mem));
  std::string out(reinterpret_cast<const char*>(bytes), static_cast<size_t>(gsf_output_size(mem)));
  g_object_unref(mem);
  return out;
}

inline std::u16string fromUtf8(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<uint8_t>(s[i]);
    uint32_t cp = c;
    size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (len > 1) cp = c & (0x7F >> len);
    for (size_t k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3F);
    i += len;
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

// The logical workbook of fixture_builders.h as a BIFF8 xls: one text box
// (UTF-16 text, one CONTINUE) and one NOTE per note, in the book's order.
inline std::string xls(const fixture::Book& book) {
  std::vector<SheetSpec> sheets;
  for (const auto& s : book) {
    SheetSpec spec{.name = s.name, .state = static_cast<uint8_t>(s.hidden ? 1 : 0)};
    std::string notes;
    uint16_t id = 0;
    for (const auto& n : s.notes) {
      ++id;
      const std::u16string text = fromUtf8(n.text);
      const auto cch = static_cast<uint16_t>(text.size());
      spec.records += objNote(id) + txo(cch, 16) + (text.empty() ? std::string() : cont16(text) + runs(cch));
      const std::u16string author = fromUtf8(n.author);
      notes += rec(0x001C, u16(static_cast<uint16_t>(n.row)) + u16(static_cast<uint16_t>(n.col)) + u16(0) + u16(id) +
                               u16(static_cast<uint16_t>(author.size())) + u8(1) + utf16(author));
    }
    spec.records += notes;
    sheets.push_back(std::move(spec));
  }
  return compoundFile({{"Workbook", workbookStream(sheets)}});
}

}  // namespace xlsfix
