// The log console: a text window of its own ("Velmora Log console") that shows
// what the process writes to stdout and stderr. Both are bound, unbuffered, to
// a pipe that the main thread reads; it renders backspace, carriage return and
// line feed as a terminal does and echoes every byte to where stdout pointed
// before (the terminal the program was started from).
//
// One console per process: the window is made by the first AllocLogConsole
// and lasts for the run. Closing the window sends SC_CLOSE to the
// application's main window, so the program ends.
#pragma once

#include <string>

// Creates the console window (once), binds stdout and stderr to it and sets
// its title. Returns false when the streams could not be bound.
bool AllocLogConsole(const char* title);
// Reads what is still in the pipe and binds stdout and stderr back to where
// they were. The window stays (hidden).
void FreeLogConsoleStreams();
// Shows or hides the console window.
void ShowLogConsole(bool show);
bool IsLogConsoleVisible();
// The console's text as shown: its lines joined with "\n".
std::string LogConsoleText();
// Reads and shows whatever the pipe holds now (the event loop does this too).
void DrainLogConsole();
