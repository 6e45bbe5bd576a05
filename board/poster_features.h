// What a post line shows of its poster: the board's ID, a trip, the name
// field and its mail address, the body's words and the time of day. The
// thread page parser calls PosterFeaturesOf once per post it makes, with the
// parts of the line it has found; the features only look and copy no text
// beyond their fixed-size fields.
//
// The board writes a post's header as "NUMBER ：NAME FIELD：STAMP ID:xxxxxxxx"
// before the body's "<dd>"; the name field may hold a mail link
// (<a href="mailto:...">) and a trip ("◆" and its characters).
#pragma once

#include <string_view>

#include "board/post_line_scan.h"
#include "counting/records.h"

// The parts of one post line, as the parser found them; each empty when the
// line has none.
struct PostLineParts {
  std::string_view nameField;  // between the post number's "：" and the stamp's "："
  std::string_view stamp;  // from the stamp to the body's "<dd>" (to the line's end without one)
  std::string_view body;   // after "<dd>"
};

// The features of a post whose line has these parts and whose stamp read as
// postTime:
// - board ID: "ID:" in the stamp's part, followed by 8 or more characters of
//   "./+0-9A-Za-z" (the first 12 are kept);
// - trip: "◆" in the name field followed by 8 to 12 characters of
//   "./0-9A-Za-z";
// - mail: what follows "mailto:" in the name field, up to a quote or ">"
//   (the first 10 bytes are kept);
// - name field hash: the name field without its tags, its trip and the blanks
//   at either end, so that the same name hashes the same with or without
//   mail;
// - words hash: the poster's own words in the body, in order: the body split
//   at blanks (spaces, tabs, line ends, "&nbsp;", "<br>"), with every
//   "[[...]]" (the code) and every name written "&lt;&lt;...&gt;&gt;" taken
//   out as a blank, so that the number of blanks never matters, and the
//   same words give the same hash whatever code and names the body holds;
// - second of the day: of the stamp's hour, minute and second.
//
// memo, when given, keeps what the name field gave from one call to the next
// (the caller owns it and keeps the name field's bytes alive while it is
// used): most posts of a page carry the board's default name field, whose
// trip, mail and hash are then read once. The features are the same with and
// without it.
struct NameFieldMemo {
  std::string_view nameField;  // as last read; a view of the caller's text
  bool known = false;
  PosterFeatures features;  // its trip, mail and name field hash
};
PosterFeatures PosterFeaturesOf(const PostLineParts& parts, const SYSTEMTIME& postTime,
                                NameFieldMemo* memo = nullptr);
// The same for the parts of the line that scan has read, whose body ends the
// line (the parser's one walk of each post line, read again by no one).
PosterFeatures PosterFeaturesOf(const PostLineParts& parts, const PostLineScan& scan,
                                const SYSTEMTIME& postTime, NameFieldMemo* memo);
