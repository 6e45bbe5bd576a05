#include "cli/result_outputs.h"

#include <cstdio>
#include <functional>

#include "report/audit_page.h"
#include "report/result_csv.h"
#include "report/result_json.h"

namespace {

bool WriteOne(const std::string& path, const JobOutcome& outcome,
              const std::function<bool(std::FILE*)>& write) {
  if (path.empty()) return true;
  std::string error;
  switch (WriteJobOutput(path, outcome, write, &error)) {
    case OutputResult::kWritten:
      return true;
    case OutputResult::kKeptOld:
      std::fprintf(stderr, "velmora-count: the load failed; kept the old %s\n", path.c_str());
      return true;
    case OutputResult::kFailed:
      std::fprintf(stderr, "velmora-count: %s; the old file, if any, is kept\n", error.c_str());
      return false;
  }
  return false;
}

}  // namespace

ResultOutputPaths ResultOutputPathsOf(const CommandLine& line) {
  return {line.auditPath, line.jsonPath, line.csvPath};
}

bool WriteResultOutputs(const ResultOutputPaths& paths, const CountReport& report,
                        const JobOutcome& outcome) {
  bool ok =
      WriteOne(paths.audit, outcome, [&](std::FILE* out) { return WriteAuditPage(out, report); });
  ok =
      WriteOne(paths.json, outcome, [&](std::FILE* out) { return WriteResultJson(out, report); }) &&
      ok;
  ok = WriteOne(
           paths.csv, outcome,
           [&](std::FILE* out) { return WriteResultCsv(out, report.result, report.options); }) &&
       ok;
  return ok;
}
