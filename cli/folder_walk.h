// Turns the PATHs of the command line into the list of workbooks to read.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// Whether `name` matches "*.PATTERN": "*" any run of characters, "?" one
// character, letters compared without regard to case. The pattern "*" takes
// every name, with or without a dot.
bool matchesExtension(std::string_view name, std::string_view pattern);

// Every file to read, in a stable order: a file PATH as given (whatever its
// name); a folder PATH as its regular files in name order, then each
// subfolder the same way, skipping names that start with "~" and, when
// `extension` is not empty, files that do not match it. Folders reached twice
// through links are walked once. Whatever the walk cannot look into (a
// folder that cannot be listed or searched, a path too long, an entry that
// vanished) is passed to `onError` with the reason, and the walk goes on;
// only dangling links and what is neither file nor folder are left out
// without a word.
std::vector<std::string> collectInputs(
    const std::vector<std::string>& paths, const std::string& extension,
    const std::function<void(const std::string& path, const std::string& reason)>& onError);

}  // namespace cli
