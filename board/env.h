// What the reload reads from outside itself, in one value handed in.
//
// Whoever starts the work (velmora-count's main, the desktop's application
// object, a test) makes one Env, fills it before the first reload job runs,
// and hands it to the counter session, which hands it to each job and so to
// the fetcher. The maker owns it; it must outlive every session and job that
// were given it. Nothing in the counter keeps its own copy of these services,
// so two Envs in one process (two tests, say) never see each other's.
#pragma once

#include <string>

struct Env {
  // The build's addresses (VELMORA_BOARD_URL and VELMORA_NAME_LIST_SITE).
  Env();
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;

  // Scheme and host of the board server, no trailing slash ("http://host:port").
  // Set before the first job; a job only reads it.
  std::string boardAddress;
  // Address of the name-list site, ending in "/"; page paths are appended to
  // it. Set before the first job; a job only reads it.
  std::string nameListSiteAddress;
};
