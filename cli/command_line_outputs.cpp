/*
 * Pairs each output flag with its path and kind, then copies the pairs whose path is set, in table
 * order; --archive counts as a database, --site as a folder, the others as files.
 */
#include "cli/command_line_outputs.h"

std::vector<OutputTarget> OutputTargetsOf(const CommandLine& line) {
  using Kind = OutputTarget::Kind;
  const OutputTarget all[] = {
      {"--output", line.outputPath, Kind::kFile},
      {"--audit", line.auditPath, Kind::kFile},
      {"--json", line.jsonPath, Kind::kFile},
      {"--csv", line.csvPath, Kind::kFile},
      {"--review-csv", line.reviewCsvPath, Kind::kFile},
      {"--archive", line.archivePath, Kind::kDatabase},
      {"--site", line.siteDir, Kind::kFolder},
  };
  std::vector<OutputTarget> asked;
  for (const OutputTarget& target : all) {
    if (!target.path.empty()) asked.push_back(target);
  }
  return asked;
}
