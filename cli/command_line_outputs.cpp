#include "cli/command_line_outputs.h"

std::vector<OutputTarget> OutputTargetsOf(const CommandLine& line) {
  const OutputTarget all[] = {
      {"--output", line.outputPath}, {"--audit", line.auditPath},     {"--json", line.jsonPath},
      {"--csv", line.csvPath},       {"--archive", line.archivePath},
  };
  std::vector<OutputTarget> asked;
  for (const OutputTarget& target : all) {
    if (!target.path.empty()) asked.push_back(target);
  }
  return asked;
}
