/*
 * Builds the target list from the parsed command line alone, with the archive always first and an
 * import ending the list there.
 */
#include "archive/archive_outputs.h"

std::vector<OutputTarget> ArchiveOutputTargetsOf(const ArchiveCommandLine& line) {
  using Kind = OutputTarget::Kind;
  std::vector<OutputTarget> targets = {{"the archive", line.archivePath, Kind::kDatabase}};
  if (!line.importPath.empty()) return targets;
  const OutputTarget asked[] = {
      {"--json", line.jsonPath, Kind::kFile},
      {"--csv", line.csvPath, Kind::kFile},
      {"--site", line.siteDir, Kind::kFolder},
  };
  // An empty path adds no target: with only --csv set, the list is the archive, then --csv.
  for (const OutputTarget& target : asked) {
    if (!target.path.empty()) targets.push_back(target);
  }
  return targets;
}
