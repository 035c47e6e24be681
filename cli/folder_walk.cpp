#include "folder_walk.h"

#include <sys/stat.h>

#include <algorithm>

#include "cli/options.h"
#include "rules/folder_walk.h"
#include "rules/names.h"
#include "workbook/text.h"

namespace cli {

namespace {

std::u16string wildcardOf(std::string_view pattern) { return rules::extensionWildcard(wb::utf8ToUtf16(pattern)); }

}  // namespace

bool matchesExtension(std::string_view name, std::string_view pattern) {
  return rules::wildcardMatch(wildcardOf(pattern), wb::utf8ToUtf16(name));
}

std::vector<std::string> collectInputs(
    const std::vector<std::string>& paths, const std::vector<std::string>& patterns,
    const std::function<void(const std::string& path, const std::string& reason)>& onError,
    const std::function<void(const std::string& folder, const std::string& pattern)>& onNoMatch) {
  // The walk asks about every file it meets: the patterns are put in the
  // matcher's form once, and each name is converted once for all of them.
  std::vector<std::u16string> wildcards;
  wildcards.reserve(patterns.size());
  for (const auto& p : patterns) wildcards.push_back(wildcardOf(p));
  const auto matches = [&](std::string_view name) {
    const std::u16string n = wb::utf8ToUtf16(name);
    return std::any_of(wildcards.begin(), wildcards.end(),
                       [&](const std::u16string& w) { return rules::wildcardMatch(w, n); });
  };
  std::vector<std::string> out;
  for (const auto& p : paths) {
    struct stat s {};
    if (p != kStandardInput && stat(p.c_str(), &s) == 0 && S_ISDIR(s.st_mode)) {
      const size_t before = out.size();
      rules::walkTree(p, matches, out, onError);
      if (!onNoMatch) continue;
      std::vector<bool> matched(wildcards.size(), false);
      for (size_t i = before; i < out.size(); ++i) {
        const std::u16string n = wb::utf8ToUtf16(std::string_view(out[i]).substr(out[i].find_last_of('/') + 1));
        for (size_t k = 0; k < wildcards.size(); ++k)
          if (!matched[k]) matched[k] = rules::wildcardMatch(wildcards[k], n);
      }
      for (size_t k = 0; k < patterns.size(); ++k)
        if (!matched[k]) onNoMatch(p, patterns[k]);
    } else {
      // A file named on the command line is always read; one that does not
      // exist is reported by the reader, in its place in the output order.
      // "-" is standard input, whatever the current folder holds.
      out.push_back(p);
    }
  }
  return out;
}

}  // namespace cli
