// A test's own Env: each test makes one (board/env.h) and hands it to what it
// tests, so that no test sets a service for the whole process.
#pragma once

#include <string>

#include "board/env.h"

// Points env's board and name-list site at one server (the board simulator and
// the loopback boards serve both): address is its scheme and host, no
// trailing slash.
inline void PointAt(Env& env, const std::string& address) {
  env.boardAddress = address;
  env.nameListSiteAddress = address + "/";
}
