/*
 * Compares a new drawing with the record of the last one and brings the folder in line with it.
 * Begin loads that record into old_; Wants and Take then fill drawn_, either by carrying a record
 * over or by holding the page's bytes in memory as pending. Pages are not written until Finish,
 * which writes the pending ones, deletes files that are in old_ but not in drawn_, and saves the
 * new record. A page that passes through neither Wants nor Take therefore counts as gone.
 */
#include "archive/site_folder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "files/output_file.h"

bool SiteFolder::Begin(std::string* error) {
  std::error_code made;
  std::filesystem::create_directories(dir_, made);
  if (made) {
    *error = "cannot make the folder " + dir_ + ": " + made.message();
    return false;
  }
  return ReadDrawnFiles(dir_, &old_, error);
}

namespace {

// The names of the regular files in folder (links followed); none when it
// cannot be read.
std::unordered_set<std::string> RegularFilesIn(const std::string& folder) {
  std::unordered_set<std::string> files;
  DIR* listing = opendir(folder.c_str());
  if (!listing) return files;
  while (const dirent* entry = readdir(listing)) {
    // Some file systems report no type, and a link reports only that it is one; both need a stat,
    // which with flags 0 follows the link to its target.
    bool regular = entry->d_type == DT_REG;
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      struct stat target;
      regular = fstatat(dirfd(listing), entry->d_name, &target, 0) == 0 && S_ISREG(target.st_mode);
    }
    if (regular) files.insert(entry->d_name);
  }
  closedir(listing);
  return files;
}

}  // namespace

bool SiteFolder::Exists(const std::string& path) {
  const size_t slash = path.rfind('/');
  // A path without a slash belongs to the top folder, kept under the empty key. Further down, npos
  // + 1 wraps to 0, so the whole path is then the name.
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
  auto listed = listed_.find(folder);
  if (listed == listed_.end()) {
    // An unreadable folder is remembered as empty too. Files written later are not added, so the
    // answer stays that of the first look.
    listed =
        listed_.emplace(folder, RegularFilesIn(folder.empty() ? dir_ : dir_ + "/" + folder)).first;
  }
  return listed->second.count(path.substr(slash + 1)) > 0;
}

bool SiteFolder::Wants(const std::string& path, uint64_t inputs) {
  const auto known = old_.find(path);
  // Inputs of 0 mean that no digest is known, so the page is always drawn; InputDigest::Value
  // never returns 0 for this reason.
  if (inputs == 0 || known == old_.end() || known->second.inputs != inputs || !Exists(path)) {
    return true;
  }
  // Carrying the old record over keeps Finish from removing the page as gone.
  drawn_[path] = known->second;
  ++pages_;
  // Its further pages: PATH-2.html, PATH-3.html ... drawn from the same inputs.
  const std::string stem = path.substr(0, path.size() - 5) + "-";  // without ".html"
  if (path.size() > 5 && path.compare(path.size() - 5, 5, ".html") == 0) {
    // The records are ordered by path, so those sharing the stem stand together. For
    // "days/2024-05-01.html" the stem is "days/2024-05-01-", and "days/2024-05-01-2.html" leaves
    // the number "2".
    for (auto next = old_.upper_bound(stem); next != old_.end() && next->first.rfind(stem, 0) == 0;
         ++next) {
      const std::string number =
          next->first.substr(stem.size(), next->first.size() - stem.size() - 5);
      const bool further = !number.empty() &&
                           number.find_first_not_of("0123456789") == std::string::npos &&
                           next->first.size() > stem.size() + 5 &&
                           next->first.compare(next->first.size() - 5, 5, ".html") == 0;
      if (further && next->second.inputs == inputs) {
        drawn_[next->first] = next->second;
        ++pages_;
      }
    }
  }
  return false;
}

void SiteFolder::Take(SitePage&& page) {
  // A path already in drawn_ has been counted, so it does not count twice.
  if (!drawn_.count(page.path)) ++pages_;
  // Only now is it known that the held page was not the last, so it joins its list. Moving from it
  // leaves the optional filled, hence the reset.
  if (last_) Queue(std::move(*last_));
  last_.reset();
  const DrawnFile file = DrawnFileOf(page.bytes, page.inputs);
  const auto known = old_.find(page.path);
  if (known != old_.end() && known->second.digest == file.digest &&
      known->second.size == file.size && Exists(page.path)) {
    // The bytes stand as they are, but the new record may carry other inputs, which lets Wants
    // skip the page next time.
    drawn_[page.path] = file;
    return;
  }
  // The empty record marks the path as part of this drawing, so it is not removed, without
  // claiming that its bytes are written. It must be set before the page is moved away.
  drawn_[page.path] = {};
  last_ = PendingPage{std::move(page), file};
}

void SiteFolder::Queue(PendingPage&& page) {
  (old_.count(page.page.path) ? changed_ : fresh_).push_back(std::move(page));
}

bool SiteFolder::WritePage(const SitePage& page, std::string* error) {
  const std::string path = dir_ + "/" + page.path;
  const std::string folder = path.substr(0, path.rfind('/'));
  // Each folder is created at most once per drawing; one that already exists is no error.
  if (!made_.count(folder)) {
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made) {
      *error = "cannot make the folder " + folder + ": " + made.message();
      return false;
    }
    made_.insert(folder);
  }
  return WriteOutputFile(
      path,
      [&](std::FILE* out) {
        return std::fwrite(page.bytes.data(), 1, page.bytes.size(), out) == page.bytes.size();
      },
      error);
}

bool SiteFolder::Finish(SiteUpdate* update, std::string* error) {
  *update = {};
  update->pages = pages_;
  std::vector<const PendingPage*> order;
  for (const std::vector<PendingPage>* list : {&fresh_, &changed_}) {
    for (const PendingPage& page : *list) order.push_back(&page);
  }
  if (last_) order.push_back(&*last_);
  bool gone = false;
  for (const auto& entry : old_) gone = gone || !drawn_.count(entry.first);
  // Equal records matter as well: a page with the same bytes but new inputs still needs the list
  // saved.
  if (order.empty() && !gone && drawn_ == old_) return true;
  // The list holds every file of both drawings until the old ones are gone,
  // so that a file is known as drawn from before it is written, whenever the
  // run may end.
  const auto bothDrawings = [&] {
    DrawnFiles listed = old_;
    for (const auto& [path, file] : drawn_) listed.insert_or_assign(path, file);
    return listed;
  };
  const bool anyFresh = !fresh_.empty() || (last_ && !old_.count(last_->page.path));
  // Changed pages are in the saved list already, so only new paths call for this early write.
  if (anyFresh && !WriteDrawnFiles(dir_, bothDrawings(), error)) return false;
  for (const PendingPage* pending : order) {
    if (!WritePage(pending->page, error)) {
      // A second failure here must not replace the message of the first, which the caller gets in
      // *error.
      std::string ignored;
      WriteDrawnFiles(dir_, bothDrawings(), &ignored);
      return false;
    }
    // The real record replaces the empty one only after the write succeeded, so a list saved after
    // a later failure tells written pages from pending ones.
    drawn_[pending->page.path] = pending->file;
    ++update->written;
    update->bytesWritten += pending->page.bytes.size();
  }
  for (const auto& entry : old_) {
    if (drawn_.count(entry.first)) continue;
    // A file that is already missing counts as removed, since the folder is then as wanted.
    if (unlink((dir_ + "/" + entry.first).c_str()) == 0 || errno == ENOENT) {
      ++update->removed;
    } else {
      drawn_.insert(entry);  // still the site's own: the next drawing tries again
    }
  }
  return WriteDrawnFiles(dir_, drawn_, error);
}
