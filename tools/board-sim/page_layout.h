// The simulated board's pages, rendered from a SimDay as Shift_JIS bytes in
// the board's own layouts. Lines end in "\n" (the name list in "\r\n").
//
//   index:     <a href="KEY/l50">NUM: TITLE (POSTCOUNT)</a><br>   latest activity first
//   post line: <dt>NUM ：<font color=green><b>NAME</b></font>：YYYY/MM/DD(XX) HH:MM:SS
//   ID:xxxxxxxx<dd> BODY <br><br>
//              (the hour begins 15 bytes after the date's first byte)
//   name list: <B>TITLE</B><br>  and  &lt;&lt;NAME＠WORK&gt;&gt;<br>
//
// Header and footer lines carry nothing that the counter takes as a thread,
// a post, a group title or a name.
#pragma once

#include <cstddef>
#include <string>

#include "tools/board-sim/day_model.h"

namespace boardsim {

inline constexpr const char* kIndexPath = "/vote/subback.html";
inline constexpr const char* kThreadPathPrefix = "/test/read.cgi/vote/";

// "/a06/pMMDD.html" for the date.
std::string NameListPath(CivilDate date);

// The index as it stands at visibleUntil (threads with no visible post are left out).
std::string RenderIndex(const SimDay& day, DayTime visibleUntil);
std::string IndexLine(size_t number, const SimThread& thread, size_t postCount);

// A thread page with the posts visible at visibleUntil.
std::string RenderThreadPage(const SimDay& day, const SimThread& thread, DayTime visibleUntil);
// The page of one post, as the board serves "KEY/NUMBER": the thread page's
// head and foot around that post alone; empty when the thread has no such
// post visible at visibleUntil (number counts from 1).
std::string RenderPostPage(const SimDay& day, const SimThread& thread, size_t number,
                           DayTime visibleUntil);
// One post line (without its line feed); number counts from 1.
std::string PostLine(CivilDate date, size_t number, const SimPost& post);

std::string RenderNameList(const SimDay& day);

}  // namespace boardsim
