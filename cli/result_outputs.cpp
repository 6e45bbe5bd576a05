/*
 * Writes up to four explanatory outputs of one count, each independently of the others.
 * WriteResultOutputs passes each path with its page writer to WriteOne, which applies the
 * failed-load rule through WriteJobOutput and turns the outcome into a stderr line and a bool. A
 * failure in one output does not stop the next, but it makes the final result false.
 */
#include "cli/result_outputs.h"

#include <cstdio>
#include <functional>
#include <new>
#include <string>

#include "cli/stderr_line.h"
#include "report/audit_page.h"
#include "report/result_csv.h"
#include "report/result_json.h"
#include "report/review_csv.h"

namespace {

bool WriteOne(const std::string& path, const JobOutcome& outcome,
              const std::function<bool(std::FILE*)>& write) {
  // An empty path means the output was not asked for, which counts as success.
  if (path.empty()) return true;
  std::string error;
  OutputResult written = OutputResult::kFailed;
  // Catching bad_alloc here lets the caller go on to the remaining outputs; other exceptions pass
  // through.
  try {
    written = WriteJobOutput(path, outcome, write, &error);
  } catch (const std::bad_alloc&) {
    // The ranklist may stand already: say which file was left as it was.
    PrintStderrLine(
        "velmora-count: out of memory while writing %s; the old file, if any, "
        "is kept\n",
        path.c_str());
    return false;
  }
  switch (written) {
    case OutputResult::kWritten:
      return true;
    case OutputResult::kKeptOld:
      PrintStderrLine("velmora-count: the load failed; kept the old %s\n", path.c_str());
      // Keeping the old file is the intended result of a failed load, so it is not a failed write.
      return true;
    case OutputResult::kFailed:
      PrintStderrLine("velmora-count: %s; the old file, if any, is kept\n", error.c_str());
      return false;
  }
  return false;
}

}  // namespace

ResultOutputPaths ResultOutputPathsOf(const CommandLine& line) {
  // Filled by position, so the order must match the fields of ResultOutputPaths.
  return {line.auditPath, line.jsonPath, line.csvPath, line.reviewCsvPath};
}

bool WriteResultOutputs(const ResultOutputPaths& paths, const CountReport& report,
                        const JobOutcome& outcome) {
  bool ok =
      WriteOne(paths.audit, outcome, [&](std::FILE* out) { return WriteAuditPage(out, report); });
  // WriteOne stands left of && so that it runs even when ok is already false; the other order
  // would skip this output after an earlier failure.
  ok =
      WriteOne(paths.json, outcome, [&](std::FILE* out) { return WriteResultJson(out, report); }) &&
      ok;
  ok = WriteOne(paths.csv, outcome,
                [&](std::FILE* out) {
                  return WriteResultCsv(out, report.result, report.options, report.review);
                }) &&
       ok;
  ok = WriteOne(paths.reviewCsv, outcome,
                [&](std::FILE* out) { return WriteReviewCsv(out, report); }) &&
       ok;
  return ok;
}
