// Names as the folder walk compares them: the case-blind order of folder
// listings and the wildcard patterns of an extension.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rules {

// The simple case folding of Unicode ('A' and 'a', 'Σ', 'σ' and 'ς' fold alike).
char32_t foldCase(char32_t c);

// The order of names in a folder: by their case-folded characters (compared
// as UTF-16 units), names that differ only in case by their own units. A
// steady order, unlike the listing's.
bool nameBefore(std::u16string_view a, std::u16string_view b);

// Wildcards: "*" any run, "?" one character, letters without regard to
// case; "*.*" matches every name, also one without a dot.
bool wildcardMatch(std::u16string_view pattern, std::u16string_view name);

// The wildcard an extension stands for in the folder walk: "*.EXT"; the
// extension "*" thus takes every name, with a dot or without.
inline std::u16string extensionWildcard(std::u16string_view extension) {
  std::u16string w = u"*.";
  w += extension;
  return w;
}

// The extensions a folder gives when none are asked for, in the command
// line and the Python module alike: those the reader reads (XML 2003 files
// only when asked for, as many .xml files are no workbooks).
const std::vector<std::string>& defaultExtensions();

// Whether a file's name (UTF-8) is "*.EXT" for one of a list of extensions
// (UTF-8, with the wildcards "*" and "?"): the patterns are put in the
// matcher's form once, and each name is converted once for all of them.
class ExtensionMatcher {
 public:
  explicit ExtensionMatcher(const std::vector<std::string>& extensions);
  bool operator()(std::string_view name) const;
  // Sets matched[k] for each extension k that `name` matches (`matched`
  // has one flag per extension).
  void markMatched(std::string_view name, std::vector<bool>& matched) const;

 private:
  std::vector<std::u16string> wildcards_;
};

// A name the walk never takes as a workbook: "~" names are the lock and
// temporary files of spreadsheet programs.
inline bool isTildeName(std::u16string_view name) { return !name.empty() && name.front() == u'~'; }
inline bool isTildeName(std::string_view name) { return !name.empty() && name.front() == '~'; }

// A hidden name (starting with ".").
inline bool isHiddenName(std::u16string_view name) { return !name.empty() && name.front() == u'.'; }
inline bool isHiddenName(std::string_view name) { return !name.empty() && name.front() == '.'; }

}  // namespace rules
