// The day's name list: fetched from the name-list site, stored in the live
// options as groups of names.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "board/env.h"
#include "counting/records.h"

// env.nameListSiteAddress + "a06/pMMDD.html" for the given month and day.
std::string NameListPageAddress(const Env& env, int32_t month, int32_t day);

// Loads the list of the contest's month and day from env's name-list site into
// liveOptions unless it is already there (then returns at once, logging
// nothing). Holds optionsLock only while it reads the options and while it
// stores the new list, never during the fetch. A failed fetch leaves the
// options as they were. Logs on stdout.
void LoadNameList(const Env& env, CounterOptions& liveOptions, std::mutex& optionsLock);

// The groups that the lines of a name-list page give, in page order: a title
// line starts a group, name lines add to the current one (names before the
// first title form a group with an empty title), and a group without names is
// dropped. The step of LoadNameList between the fetch and the store.
std::vector<NameGroup> ReadNameGroups(const std::vector<std::string>& lines);

// True when line begins with "<B>" and holds "</B>"; title then holds the bytes
// between them. Otherwise false and title is left alone.
bool IsGroupTitleLine(std::string_view line, std::string& title);

// True when line begins with "&lt;&lt;" and holds "&gt;&gt;" after them; name
// then holds "<<" + the bytes between + ">>". Otherwise false and name is left
// alone.
bool IsNameLine(std::string_view line, std::string& name);
