// The two servers the counter reads: the board and the name-list site.
//
// Both start as the build's constants (VELMORA_BOARD_URL and
// VELMORA_NAME_LIST_SITE) and can be replaced once at start-up, before the first
// reload job runs; afterwards they are only read, from the worker thread.
#pragma once

#include <string>

// Scheme and host of the board server, no trailing slash ("http://host:port").
const std::string& BoardAddress();
void SetBoardAddress(std::string address);

// Address of the name-list site, ending in "/"; page paths are appended to it.
const std::string& NameListSiteAddress();
void SetNameListSiteAddress(std::string address);
