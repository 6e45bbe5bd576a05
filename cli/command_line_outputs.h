// The files velmora-count's command line asks it to write.
#pragma once

#include <vector>

#include "cli/command_line.h"
#include "files/output_targets.h"

// Every output the command line asks for, --output first; outputs not asked
// for (an empty path) are left out. An output flag joins the checks of
// RefusedOutputTargets with one line here.
std::vector<OutputTarget> OutputTargetsOf(const CommandLine& line);
