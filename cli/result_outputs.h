// velmora-count's outputs that explain a count: the audit page (--audit), the
// result as JSON (--json) and as CSV (--csv). Each is written atomically
// beside its path, as the ranklist is.
#pragma once

#include <string>

#include "cli/command_line.h"
#include "counting/counter_session.h"
#include "counting/vote_audit.h"
#include "report/count_report.h"

struct ResultOutputPaths {
  std::string audit;  // each empty when not asked for
  std::string json;
  std::string csv;

  bool Any() const { return !audit.empty() || !json.empty() || !csv.empty(); }
};

ResultOutputPaths ResultOutputPathsOf(const CommandLine& line);

// The count of the session's live cache, as CounterSession::Count gives it
// (same result, same exception), that also fills *audit when paths ask for
// any output (only while the session is idle).
TallyResult CountForOutputs(const CounterSession& session, const ResultOutputPaths& paths,
                            CounterOptions* optionsUsed, VoteAudit* audit);

// Writes every output asked for from one count. After a failed load
// (loadSucceeded false) an output whose file exists already is kept as it is,
// with a note on stderr; otherwise each is written in full or left as it was.
// Every failure is told on stderr; false when any output could not be written.
bool WriteResultOutputs(const ResultOutputPaths& paths, const CountReport& report,
                        bool loadSucceeded);
