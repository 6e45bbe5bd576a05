// The velmora-count@ service as systemd would start it, outside systemd: the
// command line is built from the installed unit and the installed example
// configuration by systemd's rules (the environment file's variable split at
// blanks, TZ from the unit, the state folder as working directory) and run
// against the simulator under strace. The outputs land in the state folder,
// SIGTERM stops it cleanly within the unit's stop timeout, and every system
// call and socket family it used is one that the unit's filters allow, so the
// sandbox does not break the program.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/test_directory.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Every value of each key of one section of the unit ("[Service]"), in order.
std::map<std::string, std::vector<std::string>> ServiceSettings(
    const std::string& unit, const std::string& wanted = "[Service]") {
  std::map<std::string, std::vector<std::string>> settings;
  std::istringstream lines(unit);
  std::string section;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      section = line;
      continue;
    }
    const size_t equals = line.find('=');
    if (section == wanted && equals != std::string::npos) {
      settings[line.substr(0, equals)].push_back(line.substr(equals + 1));
    }
  }
  return settings;
}

// An environment file of plain NAME=VALUE lines, as the example keeps it;
// a quote or backslash (which systemd would read otherwise) fails the test.
std::map<std::string, std::string> EnvironmentFile(const std::string& text) {
  std::map<std::string, std::string> variables;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const std::vector<std::string> words = Words(line);
    if (words.empty() || words[0][0] == '#' || words[0][0] == ';') continue;
    EXPECT_EQ(line.find_first_of("\"'\\"), std::string::npos) << "not a plain line: " << line;
    const size_t equals = line.find('=');
    EXPECT_NE(equals, std::string::npos) << line;
    if (equals == std::string::npos) continue;
    const size_t start = line.find_first_not_of(" \t", equals + 1);
    const size_t end = line.find_last_not_of(" \t");
    variables[line.substr(0, equals)] =
        start == std::string::npos ? "" : line.substr(start, end - start + 1);
  }
  return variables;
}

// ExecStart's words with each "$NAME" word replaced by the variable's value
// split at blanks, as systemd does.
std::vector<std::string> ExpandCommand(const std::string& execStart,
                                       const std::map<std::string, std::string>& variables) {
  std::vector<std::string> command;
  for (const std::string& word : Words(execStart)) {
    if (word[0] != '$') {
      EXPECT_EQ(word.find_first_of("$%"), std::string::npos) << "unexpanded: " << word;
      command.push_back(word);
      continue;
    }
    const auto found = variables.find(word.substr(1));
    EXPECT_NE(found, variables.end()) << word << " is not set by the configuration";
    if (found == variables.end()) continue;
    for (const std::string& part : Words(found->second)) command.push_back(part);
  }
  return command;
}

// System call groups as systemd-analyze lists them, each expanded to names.
std::map<std::string, std::set<std::string>> SystemCallGroups() {
  // stderr: a note that the kernel's own list could not be read.
  ChildProcess analyze(SYSTEMD_ANALYZE, {"syscall-filter"}, ChildOptions::CapturingStderr());
  std::istringstream lines(analyze.ReadAll(30s));
  EXPECT_EQ(analyze.Wait(10s), 0);
  std::map<std::string, std::vector<std::string>> listed;
  std::string group;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '@') {
      group = line;
      continue;
    }
    const std::vector<std::string> words = Words(line);
    if (!group.empty() && words.size() == 1 && words[0][0] != '#')
      listed[group].push_back(words[0]);
  }
  std::map<std::string, std::set<std::string>> expanded;
  std::function<const std::set<std::string>&(const std::string&)> expand =
      [&](const std::string& name) -> const std::set<std::string>& {
    auto [at, added] = expanded.try_emplace(name);
    if (!added) return at->second;
    std::set<std::string> calls;
    for (const std::string& member : listed[name]) {
      if (member[0] == '@') {
        const std::set<std::string>& inner = expand(member);
        calls.insert(inner.begin(), inner.end());
      } else {
        calls.insert(member);
      }
    }
    return expanded[name] = std::move(calls);
  };
  for (const auto& entry : listed) expand(entry.first);
  return expanded;
}

// The calls that the unit's SystemCallFilter= lines allow: the allowed
// entries, less those of the "~" lines.
std::set<std::string> AllowedSystemCalls(const std::vector<std::string>& filters) {
  const auto groups = SystemCallGroups();
  std::set<std::string> allowed, denied;
  for (const std::string& filter : filters) {
    const bool deny = !filter.empty() && filter[0] == '~';
    for (const std::string& entry : Words(deny ? filter.substr(1) : filter)) {
      std::set<std::string>& into = deny ? denied : allowed;
      if (entry[0] != '@') {
        into.insert(entry);
        continue;
      }
      const auto group = groups.find(entry);
      EXPECT_NE(group, groups.end()) << entry;
      if (group != groups.end()) into.insert(group->second.begin(), group->second.end());
    }
  }
  for (const std::string& call : denied) allowed.erase(call);
  return allowed;
}

// The system call names and socket families in an strace -f log.
void ReadTrace(const std::string& trace, std::set<std::string>* calls,
               std::set<std::string>* families) {
  static const std::regex call(R"(^\d+\s+(?:<\.\.\. )?([a-z0-9_]+)[( ])");
  static const std::regex socket(R"(\bsocket\((AF_[A-Z0-9]+))");
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_search(line, match, call)) calls->insert(match[1]);
    if (std::regex_search(line, match, socket)) families->insert(match[1]);
  }
}

// Today in Japan (no daylight saving), the day the service counts.
std::string TokyoToday() {
  const std::time_t inTokyo = std::time(nullptr) + 9 * 3600;
  std::tm day;
  gmtime_r(&inTokyo, &day);
  char text[16];
  std::strftime(text, sizeof text, "%Y/%m/%d", &day);
  return text;
}

// Waits until strace has written the end of the traced process (the one it
// started, whose calls come first), not just of one of its threads.
bool WaitForTraceEnd(const fs::path& path) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string trace = ReadFileText(path);
    const std::string pid = trace.substr(0, trace.find_first_of(" \t"));
    // strace pads the process numbers to a column.
    const std::regex end("\n" + pid + " +\\+\\+\\+ exited with 0 \\+\\+\\+");
    if (!pid.empty() && std::regex_search(trace, end)) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

constexpr uid_t kNobody = 65534;

// The build installed below prefix; the unit's text, empty when that failed.
std::string InstallAndReadUnit(const fs::path& prefix) {
  ChildProcess install(CMAKE_COMMAND,
                       {"--install", VELMORA_BUILD_DIR, "--prefix", prefix.string()});
  install.DiscardOutput();
  EXPECT_EQ(install.Wait(60s), 0);
  return ReadFileText(prefix / "lib" / "systemd" / "system" / "velmora-count@.service");
}

// What systemd-analyze verify says of the unit text, saved as an instance.
std::string VerifySays(const fs::path& dir, const fs::path& prefix, const std::string& unit) {
  const fs::path copy = dir / "velmora-count@check.service";
  std::ofstream(copy) << unit;
  ChildOptions options = ChildOptions::CapturingStderr();
  options.environment = {"MANPATH=" + (prefix / "share" / "man").string()};
  ChildProcess verify(SYSTEMD_ANALYZE, {"verify", copy.string()}, options);
  const std::string out = verify.ReadAll(60s);
  EXPECT_EQ(verify.Wait(10s), 0);
  return out + verify.StderrText();
}

// A usage error stops the service instead of restarting it every 30 s, and
// an instance without its configuration is not started, the file named.
TEST(VelmoraCountService, StopsOnAUsageErrorAndNeedsItsConfiguration) {
  const TestDirectory dir("service");
  const fs::path prefix = dir / "prefix";
  const std::string unit = InstallAndReadUnit(prefix);
  ASSERT_FALSE(unit.empty());
  auto settings = ServiceSettings(unit);
  EXPECT_EQ(settings["Restart"], std::vector<std::string>{"on-failure"});
  EXPECT_EQ(settings["RestartPreventExitStatus"], std::vector<std::string>{"2"});
  EXPECT_EQ(ServiceSettings(unit, "[Unit]")["ConditionPathExists"], settings["EnvironmentFile"]);

  // systemd reads the rules as written: verify says nothing of the unit, and
  // would say so of a rule it could not read.
  EXPECT_EQ(VerifySays(dir.path(), prefix, unit), "");
  std::string mangled = unit;
  const std::string rule = "RestartPreventExitStatus=2\n";
  mangled.replace(mangled.find(rule), rule.size(), "RestartPreventExitStatus=usage\n");
  EXPECT_NE(VerifySays(dir.path(), prefix, mangled).find("Failed to parse"), std::string::npos);

  // The status the rule names is velmora-count's for a usage error.
  ChildProcess count((prefix / "bin" / "velmora-count").string(), {"--watch", "--no-such-option"},
                     ChildOptions::CapturingStderr());
  count.ReadAll(30s);
  EXPECT_EQ(count.Wait(10s), 2) << count.StderrText();
}

TEST(VelmoraCountService, RunsFromTheExampleConfigurationWithinItsSandbox) {
  const TestDirectory dir("service");
  const fs::path prefix = dir / "prefix";
  const std::string unit = InstallAndReadUnit(prefix);
  ASSERT_FALSE(unit.empty());
  auto settings = ServiceSettings(unit);
  std::map<std::string, std::string> variables = EnvironmentFile(ReadFileText(
      prefix / "share" / "doc" / "velmora06counter" / "examples" / "velmora-count.conf"));
  ASSERT_EQ(settings["EnvironmentFile"], std::vector<std::string>{"/etc/velmora/%i.conf"});
  ASSERT_EQ(settings["ExecStart"].size(), 1u);
  ASSERT_EQ(settings["StateDirectory"], std::vector<std::string>{"velmora/%i"});
  ASSERT_EQ(settings["WorkingDirectory"], std::vector<std::string>{"%S/velmora/%i"});
  ASSERT_EQ(settings["Environment"], std::vector<std::string>{"TZ=Asia/Tokyo"});
  ASSERT_EQ(settings["TimeoutStopSec"], std::vector<std::string>{"20s"});

  // The example reads the build's board; this one reads the simulator.
  BoardSimulator sim({"--seed", "20", "--vote-threads", "3", "--date", TokyoToday()});
  ASSERT_FALSE(sim.address().empty());
  std::vector<std::string> command = ExpandCommand(settings["ExecStart"][0], variables);
  ASSERT_FALSE(command.empty());
  EXPECT_EQ(command[0], (prefix / "bin" / "velmora-count").string());
  for (std::string& word : command) {
    if (word == VELMORA_BOARD_URL) word = sim.address();
    if (word == VELMORA_NAME_LIST_SITE) word = sim.address() + "/";
  }
  std::vector<std::string> outputs;
  for (size_t i = 1; i + 1 < command.size(); ++i) {
    if (std::set<std::string>{"--output", "--audit", "--json", "--csv", "--archive"}.count(
            command[i])) {
      outputs.push_back(command[i + 1]);
    }
  }
  ASSERT_FALSE(outputs.empty());

  // systemd makes the state folder; %S is /var/lib for system services.
  const fs::path state = dir / "var-lib" / "velmora" / "test";
  fs::create_directories(state);
  const fs::path trace = dir / "var-lib" / "trace";
  std::vector<std::string> args = {"-D", "-f",  "-q", "-o",           trace.string(),
                                   "--", "env", "-C", state.string(), settings["Environment"][0]};
  args.insert(args.end(), command.begin(), command.end());
  // The unit runs as an unprivileged user, and libraries act on that (SQLite
  // hands its journal files to the database's owner only when run as root).
  // Run as root, the test runs the service as nobody as well, tracer and all,
  // so that the trace holds the calls the service makes.
  std::string program = STRACE;
  if (geteuid() == 0) {
    // The test's own folder is made for its user alone; nobody must pass it
    // to reach the installed program and the state folder.
    fs::permissions(dir.path(), fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add);
    for (const fs::path& path : {dir / "var-lib", dir / "var-lib" / "velmora", state}) {
      ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0) << path;
    }
    args.insert(args.begin(),
                {"--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNobody),
                 "--clear-groups", "--", program});
    program = SETPRIV;
  }
  ChildProcess service(program, args, ChildOptions::CapturingStderr());
  service.DiscardOutput();
  ASSERT_TRUE(service.WaitForStderr("Ranklist written to ranklist.html", 60s))
      << service.StderrText();
  // Each explaining output follows the ranklist; the change line ends the job.
  ASSERT_TRUE(service.WaitForStderr("velmora-count: counted ", 30s)) << service.StderrText();
  std::smatch counted;
  const std::string said = service.StderrText();
  ASSERT_TRUE(std::regex_search(said, counted, std::regex("counted ([0-9]+) valid votes")));
  EXPECT_GT(std::stoi(counted[1]), 0) << said;
  for (const std::string& output : outputs) {
    EXPECT_GT(fs::file_size(state / output), 0u) << output;
  }
  // The season's site, drawn into the state folder for a web server.
  EXPECT_TRUE(std::find(command.begin(), command.end(), "--site") != command.end());
  EXPECT_GT(fs::file_size(state / "site" / "index.html"), 0u) << said;
  EXPECT_TRUE(fs::exists(state / "site" / "days" /
                         (TokyoToday().substr(0, 4) + "-" + TokyoToday().substr(5, 2) + "-" +
                          TokyoToday().substr(8, 2) + ".html")));

  const auto stopAsked = std::chrono::steady_clock::now();
  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait(20s), 0) << service.StderrText();
  EXPECT_LT(std::chrono::steady_clock::now() - stopAsked, 20s);
  ASSERT_TRUE(WaitForTraceEnd(trace));

  std::set<std::string> calls, families;
  ReadTrace(ReadFileText(trace), &calls, &families);
  ASSERT_GT(calls.size(), 20u) << "the trace holds no calls";
  const std::set<std::string> allowed = AllowedSystemCalls(settings["SystemCallFilter"]);
  for (const std::string& name : calls) {
    EXPECT_TRUE(allowed.count(name)) << name << " is made but not allowed by the unit";
  }
  const std::vector<std::string> listed = Words(settings["RestrictAddressFamilies"].at(0));
  const std::set<std::string> permitted(listed.begin(), listed.end());
  EXPECT_TRUE(families.count("AF_INET")) << "the trace shows no connection to the board";
  for (const std::string& family : families) {
    EXPECT_TRUE(permitted.count(family)) << family << " is used but not allowed by the unit";
  }
}

}  // namespace
