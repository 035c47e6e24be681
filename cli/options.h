// The command line: what the user asked for, or why the request is wrong.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace cli {

enum class OutputFormat { Text, Tsv, Jsonl, Csv };

struct Options {
  OutputFormat format = OutputFormat::Text;
  bool withFileName = false;
  bool help = false;
  bool version = false;
  // Patterns of --extension ("xlsx", "o?s", "*"), without dot; empty: the
  // extensions the reader reads.
  std::vector<std::string> extensions;
  std::string output;         // empty: standard output
  std::string filesFrom;      // --files-from; "-" standard input
  bool nulSeparated = false;  // -0: the list is NUL-separated
  bool errorsInline = false;  // jsonl: failures as records too
  unsigned jobs = 1;
  std::vector<std::string> paths;
};

struct UsageError {
  std::string message;
};

// The PATH that stands for one workbook read from standard input, on the
// command line and in a --files-from list alike (a file of that name is
// "./-").
inline constexpr std::string_view kStandardInput = "-";

// Why the PATHs ask for standard input more than it can give (twice, or
// while the --files-from list comes from it), or nothing.
std::optional<std::string> standardInputMisuse(const Options& options);

// Parses with getopt_long, as GNU tools do: "-j2", "-0j2", "--jobs=2",
// unambiguous prefixes of long options ("--form csv"), options after
// PATHs, and "--" ending the options. `defaultJobs` is used when --jobs is
// not given.
std::variant<Options, UsageError> parseOptions(int argc, char** argv, unsigned defaultJobs);

// The --help text.
std::string helpText();

}  // namespace cli
