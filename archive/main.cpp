// velmora-archive: the season archive's site, exports and imports.
//
// Results go to the files asked for (and --list to stdout); every message of
// the program's own goes to stderr.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "archive/alias_file.h"
#include "archive/archive_command_line.h"
#include "archive/archive_export.h"
#include "archive/archive_import.h"
#include "archive/archive_outputs.h"
#include "archive/import_build.h"
#include "archive/season_archive.h"
#include "archive/season_history.h"
#include "archive/site_redraw.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "files/temporary_files.h"
#include "platform/text_catalogue.h"

namespace {

// Of the two codes, a failed export, site, import or refused target ends in 2; 1 comes from Check
// alone, so a script can tell a damaged archive from a run that failed.
constexpr int kFailed = 2;
constexpr int kDamaged = 1;  // --check found the archive damaged

// Returns false whatever the message, so that a bool function can report and give up in one
// statement: return Fail(error).
bool Fail(const std::string& message) {
  std::fprintf(stderr, "velmora-archive: %s\n", message.c_str());
  return false;
}

bool List(SeasonArchive& archive) {
  std::vector<ArchivedDay> days;
  std::string error;
  if (!archive.ListDays(&days, &error)) return Fail(error);
  for (const ArchivedDay& day : days) {
    std::printf("%s\t%d\t%s\t%s\n", day.contestDate.c_str(), day.counts,
                day.latestCountedAt.c_str(), day.final ? "final" : "provisional");
  }
  // stdout is buffered, so a full disk or a closed pipe may show only when the rest is flushed
  // here.
  return std::fflush(stdout) == 0 ||
         Fail(std::string("cannot write the list: ") + std::strerror(errno));
}

// Writes one export to path ("-": stdout) through write.
bool Export(const std::string& path, const char* what, SeasonArchive& archive,
            bool (*write)(std::FILE*, SeasonArchive&, std::string*)) {
  // Kept apart from the output's own error: it is filled by write when the archive cannot be read.
  // If it stays empty after a failure, the output is to blame, and errno or writeError gives the
  // reason.
  std::string readError;
  if (path == "-") {
    if (write(stdout, archive, &readError) && std::fflush(stdout) == 0) return true;
    return Fail(!readError.empty()
                    ? readError
                    : std::string("cannot write to stdout: ") + std::strerror(errno));
  }
  std::string writeError;
  if (!WriteOutputFile(
          path, [&](std::FILE* out) { return write(out, archive, &readError); }, &writeError)) {
    return Fail((readError.empty() ? writeError : readError) + "; the old " + path +
                ", if any, is kept");
  }
  std::fprintf(stderr, "%s written to %s.\n", what, path.c_str());
  return true;
}

bool Site(const ArchiveCommandLine& line, SeasonArchive& archive) {
  std::vector<NameAlias> aliases;
  std::string error;
  // Without an alias file the list stays empty and the site is drawn with the names as they are;
  // an alias file that cannot be read stops the run before any page is touched.
  if (!line.aliasPath.empty() && !ReadAliasFile(line.aliasPath, &aliases, &error)) {
    return Fail(error);
  }
  SiteOptions options;
  options.siteUrl = line.siteUrl;
  options.drawnAt = LocalTimeText();
  SeasonHistory history;
  SiteUpdate update;
  if (!RedrawSeasonSite(archive, aliases, line.siteDir, options, &history, &update, &error)) {
    return Fail(error + "; the site in " + line.siteDir + " keeps its other pages as they were");
  }
  // An alias name that matches no day only warns: the pages are already written and the result
  // stays true.
  for (const std::string& name : history.unknownAliasNames) {
    std::fprintf(stderr, "velmora-archive: warning: %s of %s stands on no day of the archive\n",
                 name.c_str(), line.aliasPath.c_str());
  }
  std::fprintf(stderr,
               "Site written to %s: %zu pages for %zu days and %zu names, %zu of them changed, "
               "%zu removed.\n",
               line.siteDir.c_str(), update.pages, history.days.size(), history.characters.size(),
               update.written, update.removed);
  return true;
}

// kRead does not mean that the file stays untouched: Open brings an older schema up to date and
// switches the journal where the file is writable. It never creates a missing archive.
bool Read(const ArchiveCommandLine& line) {
  std::string error;
  const auto archive = SeasonArchive::Open(line.archivePath, SeasonArchive::Mode::kRead, &error);
  if (!archive) return Fail(error);
  bool ok = true;
  // The call stands left of "&& ok" so that it runs even when an earlier output failed. With a
  // failed JSON export and a good CSV one, the CSV is still written and the result is false.
  if (line.list) ok = List(*archive) && ok;
  if (!line.jsonPath.empty()) ok = Export(line.jsonPath, "JSON", *archive, &WriteArchiveJson) && ok;
  if (!line.csvPath.empty()) ok = Export(line.csvPath, "CSV", *archive, &WriteArchiveCsv) && ok;
  if (!line.siteDir.empty()) ok = Site(line, *archive) && ok;
  return ok;
}

// Builds the new archive beside its place and moves it there only when whole,
// so that a failed import leaves nothing, and never over a file that stands.
bool Import(const ArchiveCommandLine& line) {
  const std::string& target = line.archivePath;
  struct stat entry;
  // lstat does not follow links, so a symbolic link that leads nowhere also counts as standing
  // there. This check only refuses early, before the work; a file that appears during the import
  // is still caught by Place, which never links over one.
  if (lstat(target.c_str(), &entry) == 0) {
    return Fail(target + " exists already; --import builds a new archive: give a new file name");
  }
  std::string error;
  InputFile file = OpenInputFile(line.importPath, "the --import file", 0, &error);
  if (!file.is_open()) return Fail(error);
  const std::unique_ptr<std::istream> in = InputFileStream(std::move(file));
  // Declared outside the block that opens the archive, so on every early return the database is
  // closed first and the build's destructor then removes its files. Create must come before Open,
  // since kBuildNew accepts only an existing empty file.
  const std::unique_ptr<ImportBuild> build = ImportBuild::Create(target, &error);
  if (!build) return Fail(error);
  int64_t imported = 0;
  {
    // The block ends the archive's life before Place: closing the last connection lets SQLite fold
    // the write-ahead log into the main file, which is the one that gets linked at the target.
    // This mode also runs with synchronous=OFF, so nothing is sure to be on disk until Place syncs
    // it.
    const auto archive = SeasonArchive::Open(build->path(), SeasonArchive::Mode::kBuildNew, &error);
    if (!archive) return Fail(error);
    if (!ImportArchiveJson(*in, *archive, &imported, &error)) {
      return Fail(line.importPath + " was not imported: " + error);
    }
  }
  // A false return leaves the build in place for its destructor, so a target taken meanwhile costs
  // the import but not the other file.
  if (!build->Place(target, &error)) return Fail(error);
  std::fprintf(stderr, "Imported %lld counts from %s into %s.\n", static_cast<long long>(imported),
               line.importPath.c_str(), target.c_str());
  return true;
}

// --check: SQLite's integrity check over the file, left as it is. Prints
// what it found on stdout; exit 0 whole, 1 damaged, 2 unreadable.
int Check(const std::string& path) {
  std::string error;
  bool damaged = false;
  // Open sets damaged itself when it fails, which tells a broken database from a file that is
  // missing, locked or of another kind.
  const auto archive = SeasonArchive::Open(path, SeasonArchive::Mode::kCheck, &error, &damaged);
  std::vector<std::string> findings;
  // CheckIntegrity returns true even when it lists problems; false means that the check itself
  // could not finish, and then Damaged says whether damage was the cause.
  if (archive && !archive->CheckIntegrity(&findings, &error)) damaged = archive->Damaged();
  if (!archive || !error.empty()) {
    if (!damaged) {
      Fail(error);
      return kFailed;
    }
    // An error caused by damage is printed as one more finding, so the user gets the advice on
    // restoring and exit code 1 instead of a bare failure.
    findings.push_back(error);
  }
  if (findings.empty()) {
    std::printf("%s is whole.\n", path.c_str());
    return 0;
  }
  std::printf("%s is damaged:\n", path.c_str());
  for (const std::string& finding : findings) std::printf("  %s\n", finding.c_str());
  std::printf(
      "Restore the season from an export: velmora-archive NEW --import FILE.json (an export "
      "made before the damage, or velmora-archive %s --json FILE.json while it still reads).\n",
      path.c_str());
  return kDamaged;
}

int Main(int argc, char** argv) {
  const ParsedArchiveCommandLine parsed =
      ParseArchiveCommandLine(std::vector<std::string>(argv, argv + argc));
  // No settings means that the parser has already settled the run, and its exit code is passed on.
  if (!parsed.settings) return parsed.exitCode;
  const ArchiveCommandLine& line = *parsed.settings;
  SetTextLanguage(ParseLanguageName(line.language).value_or(TextLanguage::kEnglish));
  // Checking writes no output files, so it leaves before the targets are examined and leftovers
  // removed.
  if (line.check) return Check(line.archivePath);
  const std::vector<OutputTarget> targets = ArchiveOutputTargetsOf(line);
  // An empty text means that the targets are accepted. This has to come before the removal of
  // leftovers and before any export, so that a refused command line changes no file.
  if (const std::string refused = RefusedOutputTargets(targets, StreamTargets::kAllowed);
      !refused.empty()) {
    Fail(refused);
    return kFailed;
  }
  RemoveLeftoverTemporaryFilesOf(targets);
  const bool ok = line.importPath.empty() ? Read(line) : Import(line);
  return ok ? 0 : kFailed;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed stdout (| head) makes writes fail instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  // Catching here also makes sure that the stack is unwound: an exception thrown during an import
  // still runs the destructors that close the archive and remove the build files.
  try {
    return Main(argc, argv);
  } catch (const std::bad_alloc&) {
    // A fixed text, because putting a message together could need the memory that has just run
    // out.
    std::fputs("velmora-archive: out of memory\n", stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velmora-archive: %s\n", e.what());
  }
  return kFailed;
}
