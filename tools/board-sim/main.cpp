// velmora-board-sim: generates a contest day, optionally writes its ground
// truth, and serves it on 127.0.0.1 until SIGINT or SIGTERM.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>

#include "tools/board-sim/day_generator.h"
#include "tools/board-sim/fault_injector.h"
#include "tools/board-sim/ground_truth.h"
#include "tools/board-sim/sim_options.h"
#include "tools/board-sim/sim_server.h"

namespace {

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

int main(int argc, char** argv) {
  int exitCode = 0;
  const auto options = boardsim::ParseSimOptions(argc, argv, &exitCode);
  if (!options) return exitCode;

  boardsim::SimDay day;
  try {
    day = boardsim::GenerateDay(options->generator);
  } catch (const std::exception& e) {
    std::cerr << "velmora-board-sim: " << e.what() << "\n";
    return 2;
  }
  const boardsim::Truth truth = boardsim::DeriveTruth(day, options->count);
  const std::string truthJson = boardsim::TruthToJson(truth).dump(2) + "\n";
  if (!options->truthFile.empty() && !WriteFile(options->truthFile, truthJson)) {
    std::cerr << "velmora-board-sim: cannot write " << options->truthFile << "\n";
    return 2;
  }

  // Every thread started from here on inherits the blocked stop signals; one
  // thread takes them with sigwait.
  const sigset_t signals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  boardsim::FaultInjector faults(options->generator.seed, options->fault);
  boardsim::SimServer server(std::move(day), truthJson, options->serve, faults);
  std::string error;
  const int port = server.Bind(options->port, &error);
  if (port <= 0) {
    std::cerr << "velmora-board-sim: cannot listen on 127.0.0.1:" << options->port << ": " << error
              << "\n";
    if (options->port != 0)
      std::cerr << "velmora-board-sim: another program may hold the port; --port 0 takes a free "
                   "one\n";
    return 1;
  }
  std::printf("listening on http://127.0.0.1:%d\n", port);
  std::fflush(stdout);

  std::atomic<bool> signalled{false};
  std::thread waiter([&server, &signalled, signals] {
    int signal = 0;
    sigwait(&signals, &signal);
    signalled = true;
    server.Stop();
  });
  const bool served = server.Serve();
  // When serving ended by itself, wake the waiter with a signal of our own.
  if (!signalled) pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  return served ? 0 : 1;
}
