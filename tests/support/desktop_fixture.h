// What the desktop program's tests on real widgets share: Qt on the offscreen
// platform, a Qt desktop whose services outside its windows the test sees
// (temporary directory, opener, save dialog, message boxes, notification
// area), and small helpers.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/qt/dialog_driver.h"
#include "platform/qt/qt_desktop.h"
#include "tests/support/file_text.h"
#include "tests/support/recorded_desktop_services.h"
#include "tests/support/test_directory.h"

// Sets up Qt on the offscreen platform once for the test program.
inline void InitOffscreenApplication() {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "Velmora06Counter";
  static char* argv[] = {name, nullptr};
  std::string error;
  StartQt(argc, argv, &error);
}

// A Qt desktop whose services outside its windows record what the program
// asked (RecordedDesktopServices); its windows are Qt's own.
using TestQtDesktop = RecordedDesktopServices<QtDesktop>;

// How many times part occurs in text (overlapping occurrences counted).
inline size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The ranklist's bytes with every time stamp (YYYY/MM/DD HH:MM:SS) blanked.
inline std::string WithoutTimeStamps(std::string text) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const char* shape = "dddd/dd/dd dd:dd:dd";
  const size_t n = 19;
  for (size_t i = 0; i + n <= text.size(); ++i) {
    bool match = true;
    for (size_t k = 0; k < n && match; ++k) {
      match = shape[k] == 'd' ? digit(text[i + k]) : text[i + k] == shape[k];
    }
    if (match) text.replace(i, n, "YYYY/MM/DD hh:mm:ss");
  }
  return text;
}
