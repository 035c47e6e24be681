#include "options.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace cli {

namespace {

// More threads than this only queue up on the disk and cost memory.
constexpr unsigned kMaxJobs = 256;

bool parseJobs(std::string_view s, unsigned& jobs) {
  unsigned v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v == 0 || v > kMaxJobs) return false;
  jobs = v;
  return true;
}

}  // namespace

std::variant<Options, UsageError> parseOptions(int argc, char** argv, unsigned defaultJobs) {
  Options o;
  o.jobs = defaultJobs == 0 ? 1 : std::min(defaultJobs, kMaxJobs);
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      o.paths.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // "--name=value" and "--name value" both work for options with a value.
    std::string_view name = arg;
    std::string_view value;
    bool hasValue = false;
    if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      hasValue = true;
    }
    const bool takesValue = name == "--format" || name == "--extension" || name == "--output" ||
                            name == "--jobs" || name == "-o" || name == "-j";
    if (takesValue && !hasValue) {
      if (i + 1 >= argc) return UsageError{"option '" + std::string(name) + "' needs a value"};
      value = argv[++i];
      hasValue = true;
    }
    if (!takesValue && hasValue)
      return UsageError{"option '" + std::string(name) + "' takes no value"};

    if (name == "--help" || name == "-h") {
      o.help = true;
    } else if (name == "--version") {
      o.version = true;
    } else if (name == "--with-filename") {
      o.withFileName = true;
    } else if (name == "--format") {
      if (value == "text") o.format = OutputFormat::Text;
      else if (value == "tsv") o.format = OutputFormat::Tsv;
      else if (value == "jsonl") o.format = OutputFormat::Jsonl;
      else return UsageError{"unknown format '" + std::string(value) + "' (use text, tsv or jsonl)"};
    } else if (name == "--extension") {
      if (value.empty()) return UsageError{"option '--extension' needs a pattern"};
      o.extension = value;
    } else if (name == "--output" || name == "-o") {
      if (value.empty()) return UsageError{"option '--output' needs a file name"};
      o.output = value;
    } else if (name == "--jobs" || name == "-j") {
      if (!parseJobs(value, o.jobs))
        return UsageError{"'--jobs' needs a whole number from 1 to " + std::to_string(kMaxJobs) +
                          ", not '" + std::string(value) + "'"};
    } else {
      return UsageError{"unknown option '" + std::string(arg) + "'"};
    }
  }
  if (o.paths.empty() && !o.help && !o.version) return UsageError{"no workbook or folder given"};
  return o;
}

std::string helpText() {
  return R"(Usage: note-gleaner-cli [options] PATH...
Lists the cell comments (notes) of spreadsheet workbooks: xlsx, xlsm, xlsb,
ods, xls and XML 2003 spreadsheets; plain text files count as workbooks
without comments. A PATH that is a folder stands for its files and those of
all its subfolders (names starting with "~" are skipped), each folder's files
in name order before its subfolders.

Options:
  --format FORMAT    text (default): the aligned table of the window's text
                       export: a header line, every cell padded to its
                       column's width and followed by a tab, CR LF line ends.
                     tsv: one line per comment, location TAB text, LF line
                       ends.
                     jsonl: one JSON object per comment with "file", "sheet",
                       "cell", "author" and "text", the text exactly as stored.
                     In text and tsv the location reads "Sheet - B7" and the
                     text has its line feeds removed, as in the window's
                     results list. Nothing in them is quoted or escaped, so a
                     text may hold tabs and carriage returns of its own; use
                     jsonl where that matters.
  --with-filename    put the workbook's path before the location
                     ("PATH - Sheet - B7")
  --extension PAT    take only files named "*.PAT" from folders (wildcards * and
                     ?, letters in any case; "*" takes every file); files named
                     on the command line are always read
  -o, --output FILE  write to FILE instead of standard output ("-" is standard
                     output); FILE appears only once everything is written.
                     A device, pipe or terminal is written directly; a
                     symbolic link stays a link and its target is replaced.
                     An output that is one of the inputs is refused.
  -j, --jobs N       read N workbooks at once (default: the number of cores);
                     the output keeps the order of the input
  -h, --help         show this help
  --version          show the version

Exit status:
  0  every file was read
  1  some file or folder could not be read (each one reported on standard
     error as "PATH: message", the rest still written)
  2  usage error, or an output that is one of the inputs (nothing is read)
  3  the output could not be written (no partial file is left)
)";
}

}  // namespace cli
