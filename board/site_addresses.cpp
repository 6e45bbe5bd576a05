/*
 * Keeps both addresses in function-local statics, set from the build's constants on first use, so
 * that start-up code elsewhere can call in at any point.
 */
#include "board/site_addresses.h"

#include <utility>

#ifndef VELMORA_BOARD_URL
#define VELMORA_BOARD_URL "http://127.0.0.1:8606"
#endif
#ifndef VELMORA_NAME_LIST_SITE
#define VELMORA_NAME_LIST_SITE "http://127.0.0.1:8606/"
#endif

namespace {

std::string& BoardStorage() {
  static std::string address = VELMORA_BOARD_URL;
  return address;
}

std::string& NameListStorage() {
  static std::string address = VELMORA_NAME_LIST_SITE;
  return address;
}

}  // namespace

const std::string& BoardAddress() {
  return BoardStorage();
}
void SetBoardAddress(std::string address) {
  // References handed out earlier show the new address too.
  BoardStorage() = std::move(address);
}

const std::string& NameListSiteAddress() {
  return NameListStorage();
}
void SetNameListSiteAddress(std::string address) {
  NameListStorage() = std::move(address);
}
