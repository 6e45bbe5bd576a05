#include "counting/name_list_loader.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "board/env.h"
#include "board/escaped_text.h"
#include "board/page_fetcher.h"

namespace {

constexpr std::string_view kTitleOpen = "<B>";
constexpr std::string_view kTitleClose = "</B>";
constexpr std::string_view kNameOpen = "&lt;&lt;";
constexpr std::string_view kNameClose = "&gt;&gt;";

// Longer name texts are cut to this many bytes, as a fixed name buffer would
// hold; no vote can name them in full anyway.
constexpr size_t kMaxNameTextBytes = 999;

// What the loader needs from the live options, read in one locked step.
struct LoadRequest {
  int32_t month = 0;
  int32_t day = 0;
  std::optional<std::string> proxy;
};

// None when the stored list already belongs to the contest's month and day.
std::optional<LoadRequest> TakeRequest(const CounterOptions& options, std::mutex& optionsLock) {
  std::lock_guard<std::mutex> lock(optionsLock);
  if (options.nameListLoaded && options.nameListMonth == options.month &&
      options.nameListDay == options.day) {
    return std::nullopt;
  }
  return LoadRequest{options.month, options.day, options.GetProxy()};
}

bool StartsWith(const std::string& line, std::string_view mark) {
  return line.compare(0, mark.size(), mark) == 0;
}

// At least as many as the groups the lines give: each group has a title line
// or leads the page, and each holds a name line.
size_t MostGroups(std::span<const std::string> lines) {
  size_t titles = 0, names = 0;
  for (const std::string& line : lines) {
    titles += StartsWith(line, kTitleOpen);
    names += StartsWith(line, kNameOpen);
  }
  return std::min(titles + 1, names);
}

// Ends the current group: kept, with room for its names alone, when it has any.
void CloseGroup(NameGroup& current, std::vector<NameGroup>& groups) {
  if (current.names.empty()) return;
  NameGroup& group = groups.emplace_back();
  group.title = current.title;
  group.names.assign(std::make_move_iterator(current.names.begin()),
                     std::make_move_iterator(current.names.end()));
  current.names.clear();
}

// Groups in page order; a group is kept only when at least one name follows
// its title before the next title. Line is std::string when the lines may go
// as they are read: a long page's lines and its groups then never stand in
// memory in full together.
template <typename Line>
std::vector<NameGroup> ReadGroups(std::span<Line> lines) {
  std::vector<NameGroup> groups;
  groups.reserve(MostGroups(lines));
  NameGroup current;
  std::string text;
  for (Line& line : lines) {
    if (IsGroupTitleLine(line, text)) {
      CloseGroup(current, groups);
      current.title = text;
    }
    if (IsNameLine(line, text)) current.names.push_back(text);
    if constexpr (!std::is_const_v<Line>) std::string().swap(line);
  }
  CloseGroup(current, groups);
  groups.shrink_to_fit();
  return groups;
}

// Stores the list together with its month and day, so that no reader sees the
// flag without the groups.
void StoreList(CounterOptions& options, std::mutex& optionsLock, const LoadRequest& request,
               std::vector<NameGroup> groups) {
  std::lock_guard<std::mutex> lock(optionsLock);
  options.nameListLoaded = true;
  options.nameListMonth = request.month;
  options.nameListDay = request.day;
  options.groups = std::move(groups);
}

void LogGroupSizes(const std::vector<size_t>& sizes) {
  std::printf("Found %d groups.\n", static_cast<int>(sizes.size()));
  for (size_t i = 0; i < sizes.size(); ++i) {
    std::printf("Group %d has %d names.\n", static_cast<int>(i + 1), static_cast<int>(sizes[i]));
  }
}

}  // namespace

std::string NameListPageAddress(const Env& env, int32_t month, int32_t day) {
  char path[64];
  std::snprintf(path, sizeof path, "a06/p%02d%02d.html", static_cast<int>(month),
                static_cast<int>(day));
  return env.nameListSiteAddress + path;
}

void LoadNameList(const Env& env, CounterOptions& liveOptions, std::mutex& optionsLock) {
  const std::optional<LoadRequest> request = TakeRequest(liveOptions, optionsLock);
  if (!request) return;

  const std::string address = NameListPageAddress(env, request->month, request->day);
  std::printf("Loading name list:\n%s ...", EscapeControlBytes(address).c_str());
  std::vector<std::string> lines;
  if (!FetchPageLines(env, address.c_str(), lines, ProxyArgument(request->proxy))) {
    EndFailedStep();
    std::printf("\n");
    return;
  }

  std::vector<NameGroup> groups = ReadGroups(std::span<std::string>(lines));
  std::vector<std::string>().swap(lines);
  std::vector<size_t> sizes;
  sizes.reserve(groups.size());
  for (const NameGroup& group : groups) sizes.push_back(group.names.size());
  StoreList(liveOptions, optionsLock, *request, std::move(groups));

  std::printf("DONE\n");
  LogGroupSizes(sizes);
  std::printf("\n");
}

std::vector<NameGroup> ReadNameGroups(const std::vector<std::string>& lines) {
  return ReadGroups(std::span<const std::string>(lines));
}

bool IsGroupTitleLine(std::string_view line, std::string& title) {
  // Only the line's start can open a title: look no further for "<B>". A
  // "</B>" cannot begin inside a leading "<B>", so the search may start after it.
  if (line.substr(0, kTitleOpen.size()) != kTitleOpen) return false;
  const size_t close = line.find(kTitleClose, kTitleOpen.size());
  if (close == std::string_view::npos) return false;
  title.assign(line.substr(kTitleOpen.size(), close - kTitleOpen.size()));
  return true;
}

bool IsNameLine(std::string_view line, std::string& name) {
  // As for titles: only a leading "&lt;&lt;" counts, and no "&gt;&gt;" can
  // begin inside it.
  if (line.substr(0, kNameOpen.size()) != kNameOpen) return false;
  const size_t close = line.find(kNameClose, kNameOpen.size());
  if (close == std::string_view::npos) return false;
  const std::string_view text = line.substr(kNameOpen.size(), close - kNameOpen.size());
  name = "<<";
  name.append(text.substr(0, kMaxNameTextBytes));
  name += ">>";
  return true;
}
