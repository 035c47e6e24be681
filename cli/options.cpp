/*
 * Turns the command line into an Options value or a UsageError carrying the tool's own message.
 * getopt_long walks the arguments using the short option string and kLong; each option it finds
 * goes through takeOption, which checks the value with parseJobs or addExtensions. Failures that
 * getopt itself reports are rewritten by getoptError, which uses longName to spell the long option
 * in full. After the scan, the arguments that are left become paths, and rules that involve
 * several options are checked. The parse depends on getopt's global state (optind, opterr, optopt,
 * optarg), which parseOptions resets before it starts.
 */
#include "options.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <string_view>

namespace cli {

namespace {

// More threads than this only queue up on the disk and cost memory.
constexpr unsigned kMaxJobs = 256;

// The whole string must be one decimal number from 1 to kMaxJobs. "2x", " 2", "-1", "0" and "257"
// all fail, and so does a number too large for unsigned, since from_chars then reports
// result_out_of_range. `jobs` is left unchanged on failure.
bool parseJobs(std::string_view s, unsigned& jobs) {
  unsigned v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The check `end` against the string's end rejects trailing characters that from_chars would
  // otherwise stop at, as in "4k".
  if (ec != std::errc() || end != s.data() + s.size() || v == 0 || v > kMaxJobs) return false;
  jobs = v;
  return true;
}

// "xlsx", ".xlsx" and "xlsx,ods": each part a pattern without its dot.
bool addExtensions(std::string_view value, std::vector<std::string>& out) {
  // Splits at each comma. For example, "xlsx,.ods" gives "xlsx" and then "ods".
  for (;;) {
    const size_t comma = value.find(',');
    std::string_view part = value.substr(0, comma);
    // Only one leading dot is dropped, so "..xlsx" keeps ".xlsx" as its pattern.
    if (part.starts_with('.')) part.remove_prefix(1);
    // An empty part fails the whole value. This covers "", ".", "xlsx," and "a,,b". Parts before
    // the empty one have already been appended, but the caller then returns a usage error anyway.
    if (part.empty()) return false;
    out.emplace_back(part);
    if (comma == std::string_view::npos) return true;
    // Moves past the comma so the next loop handles the following part. The loop ends only on a
    // part with no comma after it, or on an empty part.
    value.remove_prefix(comma + 1);
  }
}

}  // namespace

// main calls this check again after appending the --files-from entries, because an entry in that
// list may itself be "-".
std::optional<std::string> standardInputMisuse(const Options& options) {
  const auto count = std::count(options.paths.begin(), options.paths.end(), kStandardInput);
  // The list is read from standard input, so a workbook could not also be read from it.
  if (count > 0 && options.filesFrom == kStandardInput)
    return "standard input cannot be both the '--files-from' list and the workbook '-'";
  if (count > 1) return "standard input ('-') can be read only once";
  return std::nullopt;
}

namespace {

// The long options without a short one have numbers past every character.
enum : int { kFormat = 256, kWithFileName, kExtension, kFilesFrom, kErrorsInline, kVersion };
// getopt_long needs the all-null entry at the end. longName also walks this table up to that
// entry.
const option kLong[] = {
    {"format", required_argument, nullptr, kFormat},
    {"with-filename", no_argument, nullptr, kWithFileName},
    {"extension", required_argument, nullptr, kExtension},
    {"files-from", required_argument, nullptr, kFilesFrom},
    {"null", no_argument, nullptr, '0'},
    {"errors-inline", no_argument, nullptr, kErrorsInline},
    {"output", required_argument, nullptr, 'o'},
    {"jobs", required_argument, nullptr, 'j'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// The long option that `typed` ("--form", "--form=csv") names, in full;
// `matches` counts the options it is a prefix of.
std::string longName(std::string_view typed, int& matches) {
  // Callers pass the argument as typed, starting with "--", so the first two characters are
  // dropped without a check.
  typed.remove_prefix(2);
  // Keeps only the option's name from "--form=csv", so "form" is matched against the table.
  typed = typed.substr(0, typed.find('='));
  std::string found;
  matches = 0;
  for (const option* l = kLong; l->name; ++l) {
    const std::string_view name = l->name;
    // An exact name counts as the only match, even if it is also the start of a longer name.
    if (name == typed) {
      matches = 1;
      return "--" + std::string(name);
    }
    // An empty `typed` (a bare "--") starts every name, so it would list them all.
    if (!name.starts_with(typed)) continue;
    // Builds a comma-separated list. For example, "--e" gives "--extension, --errors-inline" with
    // matches 2. When nothing matches, the result is empty.
    found += std::string(matches++ ? ", " : "") + "--" + std::string(name);
  }
  return found;
}

// What getopt could not take (`c` is ':' for a value missing, '?' for the
// rest); `last` is the argument the option was in.
UsageError getoptError(int c, std::string_view last) {
  // Short options never begin with "--", so this tells the two forms apart for the missing-value
  // message.
  const bool wasLong = last.starts_with("--");
  int matches = 0;
  if (c == ':') {
    // A long option without a value, such as "--output" as the last argument, is named in full.
    // This works even when only a prefix like "--out" was typed.
    if (wasLong || optopt >= kFormat) return UsageError{"option '" + longName(last, matches) + "' needs a value"};
    return UsageError{"option '-" + std::string(1, static_cast<char>(optopt)) + "' needs a value"};
  }
  // optopt: 0 for a long option not known or not unique, the option's own
  // number for one given a value it does not take, the character for an
  // unknown short option.
  if (optopt == 0) {
    // The message quotes the option as the user typed it, without any "=value" part.
    const std::string typed(last.substr(0, last.find('=')));
    const std::string candidates = longName(last, matches);
    // A prefix of several long options, such as "--f" (format, files-from), is ambiguous, and the
    // message lists the candidates.
    if (matches > 1) return UsageError{"option '" + typed + "' is ambiguous (" + candidates + ")"};
    return UsageError{"unknown option '" + typed + "'"};
  }
  // These are options that take no value but were given one with "=", such as "--help=1" or
  // "--null=x". The short forms -h and -0 cannot carry a value, so only the long forms reach this
  // point.
  if (optopt == 'h' || optopt == '0' || optopt >= kFormat)
    return UsageError{"option '" + longName(last, matches) + "' takes no value"};
  return UsageError{"unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'"};
}

// Takes one option that getopt found, with its value; the message where
// the value will not do.
std::optional<UsageError> takeOption(int c, std::string_view value, Options& o) {
  // Flags can be repeated with no effect. For --format, --files-from, --output and --jobs the last
  // value wins. --extension adds to the list on each use.
  switch (c) {
    case 'h': o.help = true; break;
    case kVersion: o.version = true; break;
    case kWithFileName: o.withFileName = true; break;
    case kErrorsInline: o.errorsInline = true; break;
    case '0': o.nulSeparated = true; break;
    case kFilesFrom:
      // An empty value reaches here from "--files-from=" or "--files-from ''". getopt accepts it
      // because the value is present.
      if (value.empty()) return UsageError{"option '--files-from' needs a file name ('-' for standard input)"};
      o.filesFrom = value;
      break;
    case kFormat:
      if (value == "text") o.format = OutputFormat::Text;
      else if (value == "tsv") o.format = OutputFormat::Tsv;
      else if (value == "jsonl") o.format = OutputFormat::Jsonl;
      else if (value == "csv") o.format = OutputFormat::Csv;
      else return UsageError{"unknown format '" + std::string(value) + "' (use text, tsv, csv or jsonl)"};
      break;
    case kExtension:
      // A failed part leaves `o.extensions` partly filled, but the whole parse is then abandoned.
      if (!addExtensions(value, o.extensions))
        return UsageError{"option '--extension' needs patterns such as 'xlsx', '.xlsx' or 'xlsx,ods', not '" +
                          std::string(value) + "'"};
      break;
    case 'o':
      if (value.empty()) return UsageError{"option '--output' needs a file name"};
      o.output = value;
      break;
    case 'j':
      if (!parseJobs(value, o.jobs))
        return UsageError{"'--jobs' needs a whole number from 1 to " + std::to_string(kMaxJobs) + ", not '" +
                          std::string(value) + "'"};
      break;
    // This covers any code that the cases above do not handle.
    default: return UsageError{"unknown option"};
  }
  return std::nullopt;
}

}  // namespace

std::variant<Options, UsageError> parseOptions(int argc, char** argv, unsigned defaultJobs) {
  Options o;
  // usableProcessors may return 0 when neither affinity nor hardware_concurrency is known; 0
  // becomes 1. A larger count is capped, so a 300-processor machine gets 256 jobs.
  o.jobs = defaultJobs == 0 ? 1 : std::min(defaultJobs, kMaxJobs);
  // Messages are the tool's own; optind 0 starts a parse afresh.
  opterr = 0;
  // Setting optind to 0 lets parseOptions run more than once in a process. opterr set to 0 keeps
  // getopt from printing its own messages.
  optind = 0;
  for (;;) {
    // The leading ':' makes getopt return ':' for a missing value and '?' for anything else it
    // rejects, so getoptError can tell the two apart. With GNU argument permutation, PATHs and
    // options can be mixed freely.
    const int c = getopt_long(argc, argv, ":0hj:o:", kLong, nullptr);
    if (c == -1) break;
    // The argument the option was in, when it was a long one: getopt has
    // moved past it.
    const std::string_view last = optind > 0 && optind <= argc ? argv[optind - 1] : "";
    // Stops at the first error. Options that come later are not examined.
    if (c == ':' || c == '?') return getoptError(c, last);
    // optarg is null for options that take no value. Mapping it to "" keeps the string_view valid.
    if (auto error = takeOption(c, optarg ? optarg : "", o)) return std::move(*error);
  }
  // After permutation, every non-option argument, and everything after "--", sits from optind on
  // in argv order.
  for (int i = optind; i < argc; ++i) o.paths.emplace_back(argv[i]);
  // This is checked after the scan, so "--errors-inline" may appear before or after "--format
  // jsonl".
  if (o.errorsInline && o.format != OutputFormat::Jsonl)
    return UsageError{"option '--errors-inline' needs '--format jsonl'"};
  // --help and --version need no PATH. A --files-from list stands in for PATHs because its entries
  // are read later, in main.
  if (o.paths.empty() && o.filesFrom.empty() && !o.help && !o.version) return UsageError{"no workbook or folder given"};
  // Only PATHs named on the command line can be checked here. main checks the list entries once
  // they are read.
  if (auto misuse = standardInputMisuse(o)) return UsageError{std::move(*misuse)};
  return o;
}

// main prints this text to standard output and exits with status 0 when --help was given.
std::string helpText() {
  return R"(Usage: note-gleaner-cli [options] PATH...
Lists the cell comments (notes) of spreadsheet workbooks: xlsx, xlsm, xltx,
xltm, xlam, xlsb, xls, xlt, xla, ods and XML 2003 spreadsheets. A PATH that is
a folder stands for the workbooks in it and all its subfolders, taken as the
window's "Add All Excel File(s) In Folder" takes them: level by level, each
folder's files in name order (letters in any case), hidden files and names
starting with "~" left out, each folder once however many links lead to it.
Without --extension a folder gives the files whose extension is one of those
above except .xml. A file named as PATH is always read, whatever its name.
A PATH of "-" is one workbook read from standard input (once per run), named
"-" in the output.

Options:
  --format FORMAT    text (default): the aligned table of the window's text
                       export: a header line, the location padded to the
                       widest, each cell followed by a tab, CR LF line ends.
                     tsv: one line per comment, location TAB text, LF line
                       ends. The text loses its line feeds, as in the window.
                     csv: RFC 4180, a header line and one record per comment
                       with the columns file, sheet, cell, author and text,
                       the text exactly as stored (line breaks and tabs kept
                       inside quotes), CR LF record ends.
                     jsonl: one JSON object per comment with "file", "sheet",
                       "cell", "author" and "text", the text exactly as stored.
                     In text and tsv the location reads "Sheet - B7" and the
                     text has its line feeds removed, as in the window's
                     results list (every line break is read as a line feed);
                     any other line break or tab in a name or a text is one
                     blank, so a line is always one comment. On a terminal
                     they show control characters as \x1b; csv and jsonl
                     keep every character exactly.
  --with-filename    put the workbook's path before the location
                     ("PATH - Sheet - B7") in text and tsv
  --extension PAT    take only files named "*.PAT" from folders (wildcards * and
                     ?, letters in any case; "*" takes every file). Accepts
                     "xlsx", ".xlsx" and "xlsx,ods", and may be repeated. A
                     pattern that matches nothing under a folder is noted on
                     standard error.
  --files-from FILE  read more PATHs from FILE ("-": standard input), one per
                     line, or NUL-separated with -0; an entry "-" is standard
                     input too, unless the list comes from it
  -0, --null         the --files-from list is NUL-separated (find -print0)
  --errors-inline    jsonl: a file or folder that cannot be read is also a
                     record {"file": ..., "error": CODE, "message": ...}, and
                     a sheet whose comments cannot be read is one with
                     "sheet": ... after "file"
  -o, --output FILE  write to FILE instead of standard output ("-" is standard
                     output). /dev/stdout, /dev/stderr, /dev/fd/N and
                     /proc/self/fd/N are written as the shell opened them (a
                     redirection with >> still appends, a pipe is a pipe).
                     Any other device, pipe or terminal is written directly.
                     A regular file appears only once everything is written
                     (a killed run leaves no temporary file) and keeps the
                     mode, owner and group of the file it replaces; a
                     symbolic link stays a link and its target is replaced.
                     An output that is one of the inputs is refused, and so
                     is standard output redirected onto an input.
  -j, --jobs N       read N workbooks at once (default: the processors this
                     process may run on); the output keeps the input's order.
                     A single xlsx or xlsb has its sheets read at once
  -h, --help         show this help
  --version          show the version

Options go before or after the PATHs, short ones attached or bundled ("-j2",
"-0j2"), long ones with "=" or a space before their value and shortened to
any beginning that names one option; an argument "--" ends the options.

A progress count appears on standard error only when it is a terminal.

Exit status:
  0  every file was read
  1  some file, folder or sheet could not be read (each one reported on
     standard error as "PATH: message", the rest still written)
  2  usage error, or an output that is one of the inputs (nothing is read)
  3  the output could not be written (no partial file is left)
)";
}

}  // namespace cli
