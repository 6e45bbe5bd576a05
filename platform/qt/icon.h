// Icons of the program's resources: an id with its images (resource paths),
// registered by the program and loaded once for the run.
#pragma once

#include <string>
#include <vector>

#include "platform/qt/win_types.h"

struct IconResource {
  int id = 0;
  std::vector<std::string> imagePaths;  // one per size
};

// Loads the icon (once; later calls return the same handle). Never null.
HICON LoadIcon(const IconResource& resource);
