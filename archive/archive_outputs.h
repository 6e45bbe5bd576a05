// What velmora-archive's command line asks it to write, for the checks of
// RefusedOutputTargets: the exports and the site, beside the archive they are
// drawn from, so that no output lands on it.
#pragma once

#include <vector>

#include "archive/archive_command_line.h"
#include "files/output_targets.h"

// The archive itself (as a database: its "-wal", "-shm" and "-journal" files
// are its too), then --json, --csv and --site where asked for. An import
// builds a new archive and writes nothing else: only the archive.
std::vector<OutputTarget> ArchiveOutputTargetsOf(const ArchiveCommandLine& line);
