/*
 * Pins, byte for byte, what GroupTitleHtml returns on each side of the length up to which a title
 * is parsed. Short titles run through a table of input and expected output, covering titles that
 * come back untouched, elements and attributes that are removed, Shift_JIS bytes, zero bytes and
 * misnested tags. One overlong title covers the path that skips the parser and escapes instead.
 * The tests share only constant byte strings.
 */
#include "report/group_title_html.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TitleCase {
  const char* label;
  // A std::string with its own length, since a title may hold a zero byte: such cases pass the
  // byte count (3 for A, zero, B), without which the literal would end at the zero.
  std::string title;
  std::string written;
};

// Shift_JIS "テスト" and "あ": lead bytes that UTF-8 reads as continuation or
// lead bytes, and second bytes in the ASCII letters' range ("e", "X", "g").
const std::string kTesuto = "\x83\x65\x83\x58\x83\x67";
const std::string kA = "\x82\xA0";
// "E3 81" begins a UTF-8 character that swallows the next Shift_JIS lead.
const std::string kSwallowing = "\xE3\x81\x82\xA0";

TEST(GroupTitleHtml, KeepsInlineMarkupAndRemovesTheRest) {
  // Removing a tag must not join its neighbours into a new one: in the "mutation" case the unknown
  // x element goes, and the "<" before it would then meet "script>" had it not been written as
  // "&lt;".
  const TitleCase cases[] = {
      {"plain", "Group One", "Group One"},
      {"empty", "", ""},
      {"Shift_JIS", kTesuto + " " + kA + kSwallowing, kTesuto + " " + kA + kSwallowing},
      {"allowed markup, unquoted", "<font color=red size=+1>" + kTesuto + "</font>",
       "<font color=red size=+1>" + kTesuto + "</font>"},
      {"references and quotes", "<i>B&amp;C</i> & \"D\" &lt;x&gt;",
       "<i>B&amp;C</i> & \"D\" &lt;x&gt;"},
      {"every allowed element",
       "<b>b</b><i>i</i><u>u</u><s>s</s><em>e</em><strong>st</strong><small>sm</small>"
       "<big>bg</big><sub>1</sub><sup>2</sup><br><span>sp</span>",
       "<b>b</b><i>i</i><u>u</u><s>s</s><em>e</em><strong>st</strong><small>sm</small>"
       "<big>bg</big><sub>1</sub><sup>2</sup><br><span>sp</span>"},
      {"literal less-than", "1 < 2 <3", "1 < 2 <3"},
      {"unclosed formatting", "<i>" + kA, "<i>" + kA},
      {"script with its content", "A<script>alert(1)</script>" + kTesuto, "A" + kTesuto},
      {"unclosed script", kA + "<script>alert(1)", kA},
      {"style", "<style>*{display:none}</style>X", "X"},
      {"event attribute", "<img src=x onerror=alert(1)>" + kA, kA},
      {"event attribute on an allowed element",
       "<font color=red onmouseover=\"alert(1)\">" + kA + "</font>",
       "<font color=\"red\">" + kA + "</font>"},
      {"span loses its attributes", "<span style=\"x\" class=y>s</span>", "<span>s</span>"},
      {"javascript link", "<a href=\"javascript:alert(1)\">" + kTesuto + "</a>", kTesuto},
      {"frame with content", "<iframe srcdoc=\"<script>x</script>\">f</iframe>T", "T"},
      {"svg", "<svg onload=alert(1)><text>x</text></svg>S", "S"},
      {"math", "<math><mi>x</mi></math>M", "M"},
      {"form control with text", "<textarea><script>x</script></textarea>Q", "Q"},
      {"unknown element keeps its text", "<blink>" + kA + "</blink>", kA},
      {"comment", "A<!-- <script>x</script> -->B", "AB"},
      {"unfinished tag at the end", kA + "<font color=red", kA},
      {"unfinished attribute", "<font color=\"red>" + kA, ""},
      {"mutation through removed tags", "<<x>script>alert(1)<</x>/script>",
       "&lt;script>alert(1)&lt;/script>"},
      {"body attributes inside text", "a<body onload=alert(1)>b", "a&lt;body onload=alert(1)>b"},
      {"zero byte", std::string("A\0B", 3), "AB"},
      {"zero byte in a kept attribute", std::string("<font color=red size=\0'+1>x</font>' a", 37),
       "<font color=\"red\">x</font>' a"},
      {"misnested formatting mended by the parser", "<b><i>x</b>y</i><table><s>t</table>",
       "<b><i>x</b>y</i><s>t"},
      {"end tag read as a start tag", "x</br>y", "x</br>y"},
      {"Shift_JIS kept beside removals", "<b onclick=x>" + kSwallowing + "</b>",
       "<b>" + kSwallowing + "</b>"},
  };
  for (const TitleCase& c : cases) {
    // A mismatch is reported under its label and the loop goes on to the remaining cases.
    EXPECT_EQ(GroupTitleHtml(c.title), c.written) << c.label;
  }
}

TEST(GroupTitleHtml, WritesAnOverlongTitleAsText) {
  // 20000 letters and 18 bytes of markup exceed the 16384 bytes still parsed. With 16366 letters
  // or fewer the title would be parsed and the script dropped with its content.
  const std::string deep = std::string(20000, 'a') + "<script>x</script>";
  EXPECT_EQ(GroupTitleHtml(deep), std::string(20000, 'a') + "&lt;script>x&lt;/script>");
}

}  // namespace
