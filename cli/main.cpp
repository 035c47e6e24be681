// note-gleaner-cli: the window's extraction for scripts and batches. The
// command line names workbooks and folders; the folder walk turns them into
// a list of files; the reader pool reads them on several threads and hands
// them back in input order to the chosen output format, which writes each
// workbook's rows as soon as it and all before it are read.
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "cli/folder_walk.h"
#include "cli/heap.h"
#include "cli/options.h"
#include "cli/output_file.h"
#include "cli/progress.h"
#include "cli/reader_pool.h"
#include "cli/row_sink.h"
#include "rules/error_codes.h"
#include "rules/names.h"
#include "rules/time_zone.h"
#include "workbook/workbook.h"

#ifndef QNG_VERSION
#define QNG_VERSION "unknown"
#endif

namespace {

constexpr int kAllRead = 0;
constexpr int kSomeFailed = 1;
constexpr int kUsage = 2;
constexpr int kOutputFailed = 3;

// `message`, which names the file at `path` by its name alone ('b.xlsx'),
// naming it by the path as given ('cases/b.xlsx') instead; a message that
// does not start with the name gets the path in front.
std::string namedAsGiven(const std::string& path, const std::string& message) {
  const std::string named = "'" + wb::baseName(path) + "'";
  if (message.compare(0, named.size(), named) == 0) return "'" + path + "'" + message.substr(named.size());
  return path + ": " + message;
}

int usageError(const std::string& message) {
  cli::errorLine("note-gleaner-cli: " + message);
  std::fputs(
      "Usage: note-gleaner-cli [--format text|tsv|csv|jsonl] [--with-filename] [--extension PAT] "
      "[--files-from FILE [-0]] [--output FILE] [--jobs N] PATH... (see --help)\n",
      stderr);
  return kUsage;
}

// The processors this process may run on (its affinity, which a container
// or taskset narrows), not the machine's count.
unsigned usableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  return std::thread::hardware_concurrency();
}

// The PATHs of a --files-from list, appended to `paths`. Empty entries are
// skipped; a name is taken byte for byte (only the separator ends it).
bool readList(const std::string& name, bool nul, std::vector<std::string>& paths, std::string& error) {
  FILE* f = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
  if (!f) {
    error = "cannot read the list '" + name + "': " + std::strerror(errno);
    return false;
  }
  const char separator = nul ? '\0' : '\n';
  std::string entry;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    for (size_t i = 0; i < n; ++i) {
      if (buf[i] != separator) {
        entry += buf[i];
      } else if (!entry.empty()) {
        paths.push_back(std::move(entry));
        entry.clear();
      }
    }
  }
  const bool failed = std::ferror(f);
  if (f != stdin) std::fclose(f);
  if (failed) {
    error = "cannot read the list '" + name + "': " + std::strerror(EIO);
    return false;
  }
  if (!entry.empty()) paths.push_back(std::move(entry));
  return true;
}

// What the options answer, or fail on, before anything is read: help,
// the version, a list of files that cannot be read, standard input
// misused. Nothing when the run goes on.
std::optional<int> answeredWithoutReading(cli::Options& options) {
  if (options.help) {
    std::fputs(cli::helpText().c_str(), stdout);
    return kAllRead;
  }
  if (options.version) {
    std::printf("note-gleaner-cli %s\n", QNG_VERSION);
    return kAllRead;
  }
  if (!options.filesFrom.empty()) {
    std::string error;
    if (!readList(options.filesFrom, options.nulSeparated, options.paths, error)) {
      cli::errorLine("note-gleaner-cli: " + error);
      return kUsage;
    }
  }
  if (const auto e = cli::standardInputMisuse(options)) return usageError(*e);
  return std::nullopt;
}

// The files the paths name, folders walked; what the walk could not look
// into is said on standard error as it is met, and kept in `failed`.
std::vector<std::string> walkInputs(const cli::Options& options,
                                    std::vector<std::pair<std::string, std::string>>& failed) {
  const bool patternsGiven = !options.extensions.empty();
  return cli::collectInputs(
      options.paths, patternsGiven ? options.extensions : rules::defaultExtensions(),
      [&](const std::string& path, const std::string& reason) {
        cli::errorLine(path + ": " + reason);
        failed.emplace_back(path, reason);
      },
      patternsGiven ? std::function<void(const std::string&, const std::string&)>([](const std::string& folder,
                                                                                     const std::string& pattern) {
        cli::errorLine("note-gleaner-cli: no file under '" + folder + "' matches '*." + pattern + "'");
      })
                    : nullptr);
}

// Writing the listing over one of the workbooks it lists would destroy
// that workbook: refused before anything is read or written. The folder
// walk lists regular files only, so a device or a pipe written to can
// only be a path named on the command line or in the list: only those
// are looked at then, not each of thousands of files walked.
// Standard output redirected onto an input is refused the same way; a
// descriptor that is no regular file (a terminal, a pipe, /dev/null) is
// no input's. The sentence saying which, or nothing.
std::optional<std::string> outputIsAnInput(const cli::OutputTarget& target, const std::vector<std::string>& inputs,
                                           const cli::Options& options) {
  const bool named = target.kind == cli::OutputTarget::Replace || target.kind == cli::OutputTarget::Direct;
  if (target.exists && (named || target.regular)) {
    for (const auto& input : target.regular ? inputs : options.paths) {
      struct stat st {};
      const int found = input == cli::kStandardInput ? ::fstat(0, &st) : ::stat(input.c_str(), &st);
      if (found == 0 && st.st_dev == target.device && st.st_ino == target.inode)
        return (target.kind == cli::OutputTarget::StandardOutput ? std::string("standard output")
                                                                 : "the output '" + options.output + "'") +
               " is the input '" + input + "'";
    }
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  cli::growHeapInLargePages();
  rules::readTimeZoneOnce();
  auto parsed = cli::parseOptions(argc, argv, usableProcessors());
  if (auto* e = std::get_if<cli::UsageError>(&parsed)) return usageError(e->message);
  auto& options = std::get<cli::Options>(parsed);
  if (const auto code = answeredWithoutReading(options)) return *code;

  std::vector<std::pair<std::string, std::string>> walkErrors;  // path, reason
  const auto inputs = walkInputs(options, walkErrors);
  bool someFailed = !walkErrors.empty();

  // The output must be writable before any time goes into reading. Its
  // temporary file is made after the folder walk, so that a walk of the
  // folder it goes to does not take it for an input.
  cli::OutputTarget target;
  std::string error;
  if (!cli::resolveOutput(options.output, target, error)) {
    cli::errorLine("note-gleaner-cli: " + error);
    return kOutputFailed;
  }
  if (const auto e = outputIsAnInput(target, inputs, options)) return usageError(*e);
  cli::OutputFile out;
  if (!out.open(target, error)) {
    cli::errorLine("note-gleaner-cli: " + error);
    return kOutputFailed;
  }

  const bool streams = out.streams();
  // Rows shown on a terminal show its control characters visibly.
  const bool rowsToTerminal = out.isTerminal();
  auto sink = cli::makeRowSink(options.format, options.withFileName, rowsToTerminal, out);
  if (options.errorsInline)
    for (const auto& [path, reason] : walkErrors) sink->addError(path, "folder", reason);
  cli::Progress progress(inputs.size());
  // Rows written to the terminal the progress line is on take its place.
  // Only standard output and a device or pipe stream (never a replaced file).
  const bool rowsShareTheTerminal =
      streams && progress.enabled() && (target.kind != cli::OutputTarget::StandardOutput || ::isatty(1) == 1);
  // A file, or with `sheet` one sheet of it, that could not be read.
  // The line is the reader's sentence with the file named as it was given
  // (its folder too), once. The inline record keeps the reader's sentence
  // as it is, as the Python module gives it: the record names the path in
  // its own field.
  const auto readFailed = [&](const std::string& path, const wb::Error& e, const std::string* sheet = nullptr) {
    someFailed = true;
    if (options.errorsInline) sink->addError(path, rules::errorCodeName(e.code), e.message, sheet);
    progress.message(namedAsGiven(path, e.message));
  };
  const auto makeRows = [&sink](const std::string& path, const wb::Sheet& sheet, std::string& rows) {
    return sink->makeRows(path, sheet, rows);
  };
  cli::readInOrder(inputs, options.jobs, makeRows, [&](size_t index, cli::WorkbookRead& read) {
    auto& result = read.result;
    if (rowsShareTheTerminal) progress.clear();
    if (result.ok()) {
      sink->addWorkbook(inputs[index], result.value(), read.made);
      // A sheet whose comments could not be read is reported as a file is,
      // after the rows of the workbook's other sheets.
      for (const auto& sheet : result.value().sheets)
        if (sheet.error) readFailed(inputs[index], *sheet.error, &sheet.name);
    } else {
      readFailed(inputs[index], result.error());
    }
    if (streams) out.flush();
    progress.update(index + 1);
  });
  progress.clear();
  sink->finish();

  if (!out.commit(error)) {
    progress.message("note-gleaner-cli: " + error);
    return kOutputFailed;
  }
  return someFailed ? kSomeFailed : kAllRead;
}
