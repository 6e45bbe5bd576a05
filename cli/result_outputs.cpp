#include "cli/result_outputs.h"

#include <sys/stat.h>

#include <cstdio>
#include <functional>

#include "cli/output_file.h"
#include "report/audit_page.h"
#include "report/result_csv.h"
#include "report/result_json.h"

namespace {

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

bool WriteOne(const std::string& path, bool loadSucceeded,
              const std::function<bool(std::FILE*)>& write) {
  if (path.empty()) return true;
  if (!loadSucceeded && Exists(path)) {
    std::fprintf(stderr, "velmora-count: the load failed; %s is kept as it was\n", path.c_str());
    return true;
  }
  std::string error;
  if (WriteFileAtomically(path, write, &error)) return true;
  std::fprintf(stderr, "velmora-count: %s\n", error.c_str());
  return false;
}

}  // namespace

ResultOutputPaths ResultOutputPathsOf(const CommandLine& line) {
  return {line.auditPath, line.jsonPath, line.csvPath};
}

TallyResult CountForOutputs(const CounterSession& session, const ResultOutputPaths& paths,
                            CounterOptions* optionsUsed, VoteAudit* audit) {
  if (!paths.Any()) return session.Count(optionsUsed);
  *optionsUsed = session.CopyOptions();
  TallyResult result;
  session.LiveCache().Tally(result, *optionsUsed, audit);
  return result;
}

bool WriteResultOutputs(const ResultOutputPaths& paths, const CountReport& report,
                        bool loadSucceeded) {
  bool ok = WriteOne(paths.audit, loadSucceeded,
                     [&](std::FILE* out) { return WriteAuditPage(out, report); });
  ok = WriteOne(paths.json, loadSucceeded,
                [&](std::FILE* out) { return WriteResultJson(out, report); }) &&
       ok;
  ok = WriteOne(
           paths.csv, loadSucceeded,
           [&](std::FILE* out) { return WriteResultCsv(out, report.result, report.options); }) &&
       ok;
  return ok;
}
