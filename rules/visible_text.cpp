#include "visible_text.h"

#include "rules/row_text.h"
#include "workbook/text.h"

namespace rules {

namespace {

// How long the character at in[i] is, and whether it is shown as it is.
struct Look {
  size_t length;
  bool kept;
};

Look look(std::string_view in, size_t i) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const unsigned char c = p[i];
  if (c < 0x80) return {1, c >= 0x20 && c != 0x7F};
  const size_t length = wb::utf8SequenceLength(p, in.size(), i);
  if (length == 0) return {1, false};
  // C1 controls are C2 80 to C2 9F; LS and PS are E2 80 A8 and E2 80 A9.
  if (c == 0xC2 && p[i + 1] <= 0x9F) return {length, false};
  if (c == 0xE2 && p[i + 1] == 0x80 && (p[i + 2] == 0xA8 || p[i + 2] == 0xA9)) return {length, false};
  return {length, true};
}

}  // namespace

bool isVisible(std::string_view in) {
  for (size_t i = 0; i < in.size();) {
    const Look l = look(in, i);
    if (!l.kept) return false;
    i += l.length;
  }
  return true;
}

void appendVisible(std::string& out, std::string_view in) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  size_t run = 0;  // start of the characters kept as they are
  for (size_t i = 0; i < in.size();) {
    const Look l = look(in, i);
    if (l.kept) {
      i += l.length;
      continue;
    }
    out.append(in.data() + run, i - run);
    const unsigned char c = p[i];
    if (l.length == 1 && c < 0x80 && blankInRow(c)) {
      out += ' ';
    } else if (l.length == 1) {
      out += "\\x";
      wb::appendHexByte(out, c);
    } else if (c == 0xC2 && p[i + 1] != 0x85) {
      out += "\\u00";
      wb::appendHexByte(out, p[i + 1]);
    } else {
      out += ' ';  // NEL, LS, PS: line breaks
    }
    i += l.length;
    run = i;
  }
  out.append(in.data() + run, in.size() - run);
}

void toVisible(std::string& s, size_t from) {
  if (isVisible(std::string_view(s).substr(from))) return;
  const std::string shown = s.substr(from);
  s.resize(from);
  appendVisible(s, shown);
}

}  // namespace rules
