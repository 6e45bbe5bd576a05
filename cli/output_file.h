// Writing velmora-count's output files so that a reader never sees half of one.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "counting/records.h"

// Writes what write puts on the stream into a temporary file beside path, then
// renames it over path. write returns false when it could not write in full.
// On any failure returns false with a message in *error, removes the temporary
// file and leaves whatever stood at path untouched.
bool WriteFileAtomically(const std::string& path, const std::function<bool(std::FILE*)>& write,
                         std::string* error);

// The ranklist of result, written as above.
bool WriteRanklistFile(const TallyResult& result, const CounterOptions& options,
                       const std::string& path, std::string* error);
