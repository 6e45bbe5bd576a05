// Puts a drawn site into its folder, writing only what changed.
//
// Every page is replaced whole (a temporary file renamed over it), and the
// pages are written in an order that never shows a reader a link to a page
// not there yet: first the pages the folder did not hold (nothing links to
// them yet), then the changed pages, the index last; then the files of the
// last drawing that this one no longer has are removed. Only files in the
// folder's list of drawn files (archive/drawn_files.h) are ever removed, and a
// page whose bytes equal what the list says was written is not written again
// (drawn from other inputs, by another program, only its line changes).
//
// A SiteFolder is used once: Begin, every page through Take, then Finish.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "archive/drawn_files.h"
#include "archive/season_site.h"

struct SiteUpdate {
  size_t pages = 0;    // drawn
  size_t written = 0;  // of them written
  size_t removed = 0;  // files of the last drawing removed
  uint64_t bytesWritten = 0;
};

class SiteFolder {
 public:
  explicit SiteFolder(std::string dir) : dir_(std::move(dir)) {}

  // Makes the folder when missing and reads its list; false with *error.
  bool Begin(std::string* error);
  // Whether a regular file stands at path under the folder
  // (SiteOptions::fileExists), as its folder stood when this drawing first
  // looked into it: one read of each folder, not a look per page.
  bool Exists(const std::string& path);
  // Whether the page at path is to be drawn: false when the folder holds it
  // as drawn last time from the same inputs (then it, and its further pages
  // PATH-N.html drawn from them too, stay as they are).
  bool Wants(const std::string& path, uint64_t inputs);
  // One page of the drawing; the last one taken is written last.
  void Take(SitePage&& page);
  // Writes, removes and records as above. On a failed write it stops there,
  // still records what it wrote, and returns false with *error; the pages not
  // yet written stay as they were.
  bool Finish(SiteUpdate* update, std::string* error);

 private:
  // A page to write, with the list's line for it once written.
  struct PendingPage {
    SitePage page;
    DrawnFile file;
  };

  bool WritePage(const SitePage& page, std::string* error);
  void Queue(PendingPage&& page);

  std::string dir_;
  DrawnFiles old_;
  DrawnFiles drawn_;                  // this drawing's files; 0 digests for those not yet written
  std::vector<PendingPage> fresh_;    // not in the old list
  std::vector<PendingPage> changed_;  // in it, with other bytes (or gone from the disk)
  std::optional<PendingPage> last_;   // the last page taken, when it is to be written
  size_t pages_ = 0;
  // The names of the regular files in each folder looked into (by its path
  // under dir_), and the folders made so far.
  std::map<std::string, std::unordered_set<std::string>> listed_;
  std::set<std::string> made_;
};
