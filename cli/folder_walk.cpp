#include "folder_walk.h"

#include <sys/stat.h>

#include "rules/folder_walk.h"
#include "rules/names.h"

namespace cli {

bool matchesExtension(std::string_view name, std::string_view pattern) {
  if (pattern == "*") return true;
  std::string full = "*.";
  full += pattern;
  return rules::wildcardMatch(rules::toUtf16(full), rules::toUtf16(name));
}

bool matchesAny(std::string_view name, const std::vector<std::string>& patterns) {
  for (const auto& p : patterns)
    if (matchesExtension(name, p)) return true;
  return false;
}

std::vector<std::string> collectInputs(
    const std::vector<std::string>& paths, const std::vector<std::string>& patterns,
    const std::function<void(const std::string& path, const std::string& reason)>& onError,
    const std::function<void(const std::string& folder, const std::string& pattern)>& onNoMatch) {
  std::vector<std::string> out;
  const auto matches = [&](std::string_view name) { return matchesAny(name, patterns); };
  for (const auto& p : paths) {
    struct stat s {};
    if (stat(p.c_str(), &s) == 0 && S_ISDIR(s.st_mode)) {
      const size_t before = out.size();
      rules::walkTree(p, matches, out, onError);
      if (!onNoMatch) continue;
      for (const auto& pattern : patterns) {
        bool any = false;
        for (size_t i = before; i < out.size() && !any; ++i)
          any = matchesExtension(std::string_view(out[i]).substr(out[i].find_last_of('/') + 1), pattern);
        if (!any) onNoMatch(p, pattern);
      }
    } else {
      // A file named on the command line is always read; one that does not
      // exist is reported by the reader, in its place in the output order.
      out.push_back(p);
    }
  }
  return out;
}

}  // namespace cli
