// A group title from the name-list site as the ranklist may write it: HTML
// that keeps the title's inline formatting and can run or load nothing.
#pragma once

#include <string>
#include <string_view>

// title (Shift_JIS bytes, as the name list gave it) as HTML fit to stand
// between "<B>" and "</B>" of the ranklist. The title is parsed as a browser
// parses it there (gumbo, an HTML5 parser); what it keeps: text, character
// references, the elements b, i, u, s, em, strong, small, big, sub, sup, br
// and span (span without attributes), and font with its color and size
// attributes. Everything else goes: comments, every other attribute, the tags
// of links, forms, tables and unknown elements (their text stays), and
// script, style, frames, objects, media, forms' text areas, foreign content
// (svg, math) with all they hold.
//
// A title with nothing to remove comes back byte for byte. Otherwise what
// remains is spliced from title's own bytes, never decoded or re-encoded: a
// kept tag is its original bytes (rebuilt from its name and kept attributes'
// original bytes when it loses some), kept text is its original bytes with
// each "<" written as "&lt;" and zero bytes left out. So a tag that a browser
// ignores inside text (a stray end tag) then shows as text.
//
// Shift_JIS is no UTF-8: the parser reads each byte that starts no UTF-8
// character as U+FFFD, and never reads an ASCII byte as part of another
// character, so every byte that means something to HTML is seen as itself
// (the second byte of a Shift_JIS character is 0x40 or above: never "<",
// ">", "&", "=", a quote or a blank).
std::string GroupTitleHtml(std::string_view title);
