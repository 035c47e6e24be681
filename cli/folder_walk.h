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
// name); a folder PATH as the files the window's folder button would take
// from it, in the same order (level by level, case-blind name order, no
// "~" names or hidden files, each folder once), those matching one of
// `patterns`. Whatever the walk cannot look into is passed to `onError`
// with the reason, and the walk goes on. With `onNoMatch`, each pattern
// that matched nothing under a folder PATH is passed to it.
std::vector<std::string> collectInputs(
    const std::vector<std::string>& paths, const std::vector<std::string>& patterns,
    const std::function<void(const std::string& path, const std::string& reason)>& onError,
    const std::function<void(const std::string& folder, const std::string& pattern)>& onNoMatch = {});

}  // namespace cli
