// Starting the one background worker.
#pragma once

// The worker's entry function: receives the start parameter, returns an exit
// code that nobody reads.
using WorkerProc = unsigned (*)(void* parameter);

// Starts proc(parameter) on a new detached thread that runs at once. Nobody
// joins it: it ends with its function or with the process. Returns false when
// the thread could not be started (proc then never runs).
bool BeginWorkerThread(WorkerProc proc, void* parameter);
