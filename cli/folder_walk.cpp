#include "folder_walk.h"

#include <sys/stat.h>

#include <algorithm>

#include "cli/options.h"
#include "rules/folder_walk.h"
#include "rules/names.h"
#include "workbook/text.h"

namespace cli {

bool matchesExtension(std::string_view name, std::string_view pattern) {
  return rules::ExtensionMatcher({std::string(pattern)})(name);
}

std::vector<std::string> collectInputs(
    const std::vector<std::string>& paths, const std::vector<std::string>& patterns,
    const std::function<void(const std::string& path, const std::string& reason)>& onError,
    const std::function<void(const std::string& folder, const std::string& pattern)>& onNoMatch) {
  const rules::ExtensionMatcher matches(patterns);
  std::vector<std::string> out;
  for (const auto& p : paths) {
    struct stat s {};
    if (p != kStandardInput && stat(p.c_str(), &s) == 0 && S_ISDIR(s.st_mode)) {
      const size_t before = out.size();
      rules::walkTree(p, matches, out, onError);
      if (!onNoMatch) continue;
      std::vector<bool> matched(patterns.size(), false);
      for (size_t i = before; i < out.size(); ++i)
        matches.markMatched(std::string_view(out[i]).substr(out[i].find_last_of('/') + 1), matched);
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
