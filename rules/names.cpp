#include "names.h"

#include <algorithm>

#include "rules/case_fold_table.h"
#include "workbook/text.h"

namespace rules {

namespace {

// The code point starting at s[i] and its length in units; a lone
// surrogate stands for itself.
char32_t codePointAt(std::u16string_view s, size_t i, size_t& length) {
  const char16_t c = s[i];
  if (wb::isHighSurrogate(c) && i + 1 < s.size() && wb::isLowSurrogate(s[i + 1])) {
    length = 2;
    return wb::fromSurrogates(c, s[i + 1]);
  }
  length = 1;
  return c;
}

// The name's UTF-16 units with every character folded.
std::u16string folded(std::u16string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t n;
    const char32_t c = codePointAt(s, i, n);
    wb::appendUtf16(out, foldCase(c));
    i += n;
  }
  return out;
}

}  // namespace

char32_t foldCase(char32_t c) {
  if (c < 0x80) return static_cast<unsigned char>(wb::asciiLower(static_cast<char>(c)));
  const auto* end = kCaseFoldTable + kCaseFoldTableSize;
  const auto* it =
      std::lower_bound(kCaseFoldTable, end, c, [](const CaseFoldPair& p, char32_t v) { return p.from < v; });
  return it != end && it->from == c ? it->to : c;
}

bool nameBefore(std::u16string_view a, std::u16string_view b) {
  // Most names differ early and in plain letters: compare folded units as
  // they come, and fold whole names only when a unit needs the table.
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char16_t x = a[i], y = b[i];
    if (x >= 0x80 || y >= 0x80) {
      const std::u16string fa = folded(a), fb = folded(b);
      if (fa != fb) return fa < fb;
      return a < b;
    }
    const char16_t fx = static_cast<char16_t>(foldCase(x)), fy = static_cast<char16_t>(foldCase(y));
    if (fx != fy) return fx < fy;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

bool wildcardMatch(std::u16string_view pattern, std::u16string_view name) {
  if (pattern == u"*.*") return true;
  // By characters, not UTF-16 units: a case pair outside the BMP folds
  // alike, and "?" takes a whole surrogate pair.
  size_t pi = 0, ni = 0, starP = std::u16string_view::npos, starN = 0;
  const size_t pn = pattern.size(), nn = name.size();
  while (ni < nn) {
    size_t pl = 0, nl = 0;
    const char32_t p = pi < pn ? codePointAt(pattern, pi, pl) : 0;
    const char32_t n = codePointAt(name, ni, nl);
    if (pi < pn && p != U'*' && (p == U'?' || p == n || foldCase(p) == foldCase(n))) {
      pi += pl;
      ni += nl;
    } else if (pi < pn && p == U'*') {
      starP = pi++;
      starN = ni;
    } else if (starP != std::u16string_view::npos) {
      pi = starP + 1;
      codePointAt(name, starN, nl);
      ni = starN += nl;
    } else {
      return false;
    }
  }
  while (pi < pn && pattern[pi] == u'*') ++pi;
  return pi == pn;
}

const std::vector<std::string>& defaultExtensions() {
  static const std::vector<std::string> list = {"xlsx", "xlsm", "xltx", "xltm", "xlam",
                                                "xlsb", "xls",  "xlt",  "xla",  "ods"};
  return list;
}

ExtensionMatcher::ExtensionMatcher(const std::vector<std::string>& extensions) {
  wildcards_.reserve(extensions.size());
  for (const auto& e : extensions) wildcards_.push_back(extensionWildcard(wb::utf8ToUtf16(e)));
}

bool ExtensionMatcher::operator()(std::string_view name) const {
  const std::u16string n = wb::utf8ToUtf16(name);
  return std::any_of(wildcards_.begin(), wildcards_.end(),
                     [&](const std::u16string& w) { return wildcardMatch(w, n); });
}

void ExtensionMatcher::markMatched(std::string_view name, std::vector<bool>& matched) const {
  const std::u16string n = wb::utf8ToUtf16(name);
  for (size_t k = 0; k < wildcards_.size(); ++k)
    if (!matched[k]) matched[k] = wildcardMatch(wildcards_[k], n);
}

}  // namespace rules
