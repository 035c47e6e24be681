// note-gleaner-cli: the window's extraction for scripts and batches. The
// command line names workbooks and folders; the folder walk turns them into
// a list of files; the reader pool reads them on several threads and hands
// them back in input order to the chosen output format, which writes each
// workbook's rows as soon as it and all before it are read.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <thread>
#include <variant>

#include "cli/folder_walk.h"
#include "cli/options.h"
#include "cli/output_file.h"
#include "cli/progress.h"
#include "cli/reader_pool.h"
#include "cli/row_sink.h"
#include "workbook/workbook.h"

#ifndef QNG_VERSION
#define QNG_VERSION "unknown"
#endif

namespace {

constexpr int kAllRead = 0;
constexpr int kSomeFailed = 1;
constexpr int kUsage = 2;
constexpr int kOutputFailed = 3;

int usageError(const std::string& message) {
  std::fprintf(stderr, "note-gleaner-cli: %s\n", message.c_str());
  std::fputs("Usage: note-gleaner-cli [--format text|tsv|jsonl] [--with-filename] [--extension PAT] "
             "[--output FILE] [--jobs N] PATH... (see --help)\n",
             stderr);
  return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  wb::readTimeZoneOnce();
  auto parsed = cli::parseOptions(argc, argv, std::thread::hardware_concurrency());
  if (auto* e = std::get_if<cli::UsageError>(&parsed)) return usageError(e->message);
  const auto& options = std::get<cli::Options>(parsed);
  if (options.help) {
    std::fputs(cli::helpText().c_str(), stdout);
    return kAllRead;
  }
  if (options.version) {
    std::printf("note-gleaner-cli %s\n", QNG_VERSION);
    return kAllRead;
  }

  bool someFailed = false;
  const auto inputs = cli::collectInputs(
      options.paths, options.extension, [&](const std::string& path, const std::string& reason) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), reason.c_str());
        someFailed = true;
      });

  // The output must be writable before any time goes into reading. Its
  // temporary file is made after the folder walk, so that a walk of the
  // folder it goes to does not take it for an input.
  cli::OutputTarget target;
  std::string error;
  if (!cli::resolveOutput(options.output, target, error)) {
    std::fprintf(stderr, "note-gleaner-cli: %s\n", error.c_str());
    return kOutputFailed;
  }
  // Writing the listing over one of the workbooks it lists would destroy
  // that workbook: refused before anything is read or written.
  if (target.exists) {
    for (const auto& input : inputs) {
      struct stat st {};
      if (::stat(input.c_str(), &st) == 0 && st.st_dev == target.device && st.st_ino == target.inode)
        return usageError("the output '" + options.output + "' is the input '" + input + "'");
    }
  }
  cli::OutputFile out;
  if (!out.open(target, error)) {
    std::fprintf(stderr, "note-gleaner-cli: %s\n", error.c_str());
    return kOutputFailed;
  }

  const bool streamToStdout = out.streams();
  auto sink = cli::makeRowSink(options.format, options.withFileName, out);
  cli::Progress progress(inputs.size());
  cli::readInOrder(inputs, options.jobs, [&](size_t index, wb::Result<wb::Workbook>& result) {
    if (result.ok()) {
      sink->addWorkbook(inputs[index], result.value());
      if (streamToStdout) out.flush();
    } else {
      someFailed = true;
      progress.message(inputs[index] + ": " + result.error().message);
    }
    progress.update(index + 1);
  });
  sink->finish();

  if (!out.commit(error)) {
    progress.message("note-gleaner-cli: " + error);
    return kOutputFailed;
  }
  return someFailed ? kSomeFailed : kAllRead;
}
