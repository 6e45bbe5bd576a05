// Writing the ranklist file so that a reader never sees half of it.
#pragma once

#include <string>

#include "counting/records.h"

// Writes result's ranklist to a temporary file beside path, then renames it
// over path. On failure returns false with a message in *error, removes the
// temporary file and leaves whatever stood at path untouched.
bool WriteRanklistFile(const TallyResult& result, const CounterOptions& options,
                       const std::string& path, std::string* error);
