// The command line: what the user asked for, or why the request is wrong.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace cli {

enum class OutputFormat { Text, Tsv, Jsonl };

struct Options {
  OutputFormat format = OutputFormat::Text;
  bool withFileName = false;
  bool help = false;
  bool version = false;
  std::string extension;  // empty: every file of a folder
  std::string output;     // empty: standard output
  unsigned jobs = 1;
  std::vector<std::string> paths;
};

struct UsageError {
  std::string message;
};

// `defaultJobs` is used when --jobs is not given.
std::variant<Options, UsageError> parseOptions(int argc, char** argv, unsigned defaultJobs);

// The --help text.
std::string helpText();

}  // namespace cli
