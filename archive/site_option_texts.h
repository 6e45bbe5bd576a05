// The help of the site's options that velmora-archive and velmora-count
// (with --archive) both take, written once so that the two never drift.
#pragma once

inline constexpr const char* kAliasOptionHelp =
    "with --site: lines \"NAME<TAB>NAME\" (UTF-8) naming one character's two spellings; the "
    "second joins the first in the site's history only";
inline constexpr const char* kSiteUrlOptionHelp =
    "with --site: the address the site is served at; the site then has an Atom feed of the day "
    "results, feed.xml";
