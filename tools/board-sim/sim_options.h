// The command line of velmora-board-sim.
#pragma once

#include <optional>
#include <string>

#include "tools/board-sim/day_generator.h"
#include "tools/board-sim/fault_injector.h"
#include "tools/board-sim/ground_truth.h"
#include "tools/board-sim/sim_server.h"

namespace boardsim {

inline constexpr int kDefaultPort = 8606;

struct SimOptions {
  GeneratorOptions generator;
  CountConfig count;  // nameListApplies already accounts for --missing-name-list
  std::string truthFile;
  int port = kDefaultPort;
  ServeOptions serve;
  FaultSetting fault;
};

// Parses the arguments. On --help prints the option list to stdout and
// returns nullopt with *exitCode 0; on a usage error prints the reason to
// stderr and returns nullopt with *exitCode 2.
std::optional<SimOptions> ParseSimOptions(int argc, const char* const* argv, int* exitCode);

}  // namespace boardsim
