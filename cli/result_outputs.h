// velmora-count's outputs that explain a count: the audit page (--audit), the
// result as JSON (--json) and as CSV (--csv), and the posts of the review's
// clusters as CSV (--review-csv). Each is written atomically
// beside its path and under the ranklist's rule for a failed load
// (WriteJobOutput in files/output_file.h).
#pragma once

#include <string>

#include "cli/command_line.h"
#include "files/output_file.h"
#include "report/count_report.h"

struct ResultOutputPaths {
  std::string audit;  // each empty when not asked for
  std::string json;
  std::string csv;
  std::string reviewCsv;

  bool Any() const { return !audit.empty() || !json.empty() || !csv.empty() || !reviewCsv.empty(); }
};

ResultOutputPaths ResultOutputPathsOf(const CommandLine& line);

// Writes every output asked for from one count: each is written in full, or
// kept as it was (a failed load, or a failed write). Every kept file and every
// failure is told on stderr; false when any output could not be written.
bool WriteResultOutputs(const ResultOutputPaths& paths, const CountReport& report,
                        const JobOutcome& outcome);
