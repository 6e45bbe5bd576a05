// The list of the files a site drew, kept in the site's folder, so that a
// redraw knows which files are its own (only those are ever removed) and which
// of them already hold what it would write.
//
// The list is the file kDrawnFilesName: one line per file, its digest (16
// hexadecimal digits), its size, the digest of the inputs it was drawn from
// (16 hexadecimal digits, 0 for none) and its path under the folder,
// separated by blanks. A line that is none of that, or whose path could leave the folder,
// is ignored, so that no list can make a redraw touch a file it did not draw.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

inline constexpr const char* kDrawnFilesName = ".velmora-site-files";

struct DrawnFile {
  uint64_t digest = 0;  // 0: not known (a file being written)
  uint64_t size = 0;
  uint64_t inputs = 0;  // what it was drawn from (SitePage::inputs); 0: not known

  bool operator==(const DrawnFile&) const = default;
};

using DrawnFiles = std::map<std::string, DrawnFile>;  // by path under the folder

// What the list says of bytes drawn from inputs.
DrawnFile DrawnFileOf(std::string_view bytes, uint64_t inputs);

// Whether path may name a drawn file: relative, its parts made of ASCII
// letters, digits, "-", "_" and "." only, none of them empty or starting
// with ".".
bool IsDrawnPath(std::string_view path);

// The list in folder dir; a folder without one has an empty list. False with
// *error only when the list is there and cannot be read.
bool ReadDrawnFiles(const std::string& dir, DrawnFiles* files, std::string* error);
// Replaces the list in dir whole (a reader never sees half of it).
bool WriteDrawnFiles(const std::string& dir, const DrawnFiles& files, std::string* error);
