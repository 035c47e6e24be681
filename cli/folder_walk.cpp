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

std::vector<std::string> collectInputs(
    const std::vector<std::string>& paths, const std::string& extension,
    const std::function<void(const std::string& path, const std::string& reason)>& onError) {
  std::vector<std::string> out;
  const auto matches = [&](std::string_view name) { return extension.empty() || matchesExtension(name, extension); };
  for (const auto& p : paths) {
    struct stat s {};
    if (stat(p.c_str(), &s) == 0 && S_ISDIR(s.st_mode)) {
      rules::walkTree(p, matches, out, onError);
    } else {
      // A file named on the command line is always read; one that does not
      // exist is reported by the reader, in its place in the output order.
      out.push_back(p);
    }
  }
  return out;
}

}  // namespace cli
