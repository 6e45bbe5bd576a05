/*
 * Gives a new Env the build's two addresses, falling back to this machine's own where the build
 * defines none.
 */
#include "board/env.h"

#ifndef VELMORA_BOARD_URL
#define VELMORA_BOARD_URL "http://127.0.0.1:8606"
#endif
#ifndef VELMORA_NAME_LIST_SITE
#define VELMORA_NAME_LIST_SITE "http://127.0.0.1:8606/"
#endif

Env::Env() : boardAddress(VELMORA_BOARD_URL), nameListSiteAddress(VELMORA_NAME_LIST_SITE) {}
