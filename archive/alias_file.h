// velmora-archive --alias FILE: pairs of names that are one character, for the
// season's history only (the archive keeps every spelling as it was counted).
//
// One pair a line, "NAME<TAB>NAME", in UTF-8: the second name's days join the
// first's, which is the name shown. A name may be written with or without its
// "<<" and ">>". Empty lines and lines starting with "#" are skipped; a line
// may end in CR LF.
#pragma once

#include <string>
#include <vector>

struct NameAlias {
  std::string kept;    // UTF-8, with markers
  std::string merged;  // UTF-8, with markers
  int line = 0;        // where the pair stands in its file, from 1
};

// The pairs of the file at path; false with *error (naming the line) when the
// file cannot be read or a line is no pair of names. The file must be a
// regular file of at most 1 MiB (ReadInputFile): a FIFO or device is refused
// at once.
bool ReadAliasFile(const std::string& path, std::vector<NameAlias>* aliases, std::string* error);
