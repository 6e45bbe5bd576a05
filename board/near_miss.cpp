#include "board/near_miss.h"

#include <cstdint>
#include <cstring>

#include "board/post_line_marks.h"
#include "board/sjis_marks.h"

namespace {

constexpr size_t kNone = std::string_view::npos;
using namespace post_line;
constexpr std::string_view kFullWidthOpen = "\x81\x83\x81\x83";  // "＜＜"
constexpr std::string_view kDoubleAngleOpen = "\x81\xE1";        // "≪"
constexpr std::string_view kPlainOpen = "<<";
constexpr size_t kBracketedCodeBytes = 16;
constexpr size_t kNameReach = 256;  // beyond the longest name the parser takes

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsLeadByte(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// At most max bytes of text, never ending inside a double-byte character.
std::string_view CutAtCharacter(std::string_view text, size_t max) {
  if (text.size() <= max) return text;
  size_t end = 0;
  while (end < max) {
    const size_t width = IsLeadByte(static_cast<unsigned char>(text[end])) ? 2 : 1;
    if (end + width > max) break;
    end += width;
  }
  return text.substr(0, end);
}

// The body of the post where the line has one, else the whole line.
std::string_view Excerpt(std::string_view line) {
  const size_t body = line.find(kBodyMark);
  std::string_view text = body == kNone ? line : line.substr(body + kBodyMark.size());
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return CutAtCharacter(text, kNearMissExcerptBytes);
}

void Note(NearMissNotes& notes, NearMissKind kind, int32_t postNumber, std::string_view line) {
  size_t& kept = notes.kept[static_cast<size_t>(kind)];
  if (kept >= kMaxNearMissesPerKind) {
    ++notes.thread.nearMissesOmitted;
    return;
  }
  ++kept;
  notes.thread.nearMisses.push_back({kind, postNumber, std::string(Excerpt(line))});
}

// The first name opening that the name rules reject, walked as the parser
// walks them; false when every opening gave a name.
// A closing is looked for only as far as a name can reach, so that a line of
// many openings costs one pass: an opening with no closing within that reach
// is taken as unclosed.
bool RejectedOpening(std::string_view line, NearMissKind& kind) {
  size_t open = line.find(kNameOpen);
  while (open != kNone) {
    const size_t textStart = open + kNameOpen.size();
    const std::string_view reach = line.substr(textStart, kNameReach + kNameClose.size());
    const size_t closeInReach = reach.find(kNameClose);
    if (closeInReach == kNone) {
      kind = NearMissKind::kNameUnclosed;
      return true;
    }
    const size_t close = textStart + closeInReach;
    const std::string_view text = line.substr(textStart, close - textStart);
    if (text.find(kLineBreak) != kNone) {
      kind = NearMissKind::kNameBrokenByBreak;
      return true;
    }
    if (text.find(sjis::kFullWidthAt) == kNone) {
      kind = NearMissKind::kNameWithoutAtSign;
      return true;
    }
    open = line.find(kNameOpen, close + kNameClose.size());
  }
  return false;
}

// Name-like writing in a post that gave no name.
bool RejectedNameKind(std::string_view line, NearMissKind& kind) {
  if (RejectedOpening(line, kind)) return true;
  if (line.find(kFullWidthOpen) != kNone || line.find(kDoubleAngleOpen) != kNone) {
    kind = NearMissKind::kNameFullWidthBrackets;
    return true;
  }
  const size_t body = line.find(kBodyMark);
  if (body != kNone && line.find(kPlainOpen, body) != kNone) {
    kind = NearMissKind::kNameUnescapedBrackets;
    return true;
  }
  return false;
}

}  // namespace

int32_t PostNumberOf(std::string_view line) {
  const size_t postMark = line.find(kPostMark);
  return postMark == kNone ? 0 : PostNumberAt(line, postMark);
}

int32_t PostNumberAt(std::string_view line, size_t postMark) {
  size_t at = postMark + kPostMark.size();
  while (at < line.size() && line[at] == ' ') ++at;
  int64_t number = 0;
  for (; at < line.size() && IsDigit(line[at]); ++at) {
    number = number * 10 + (line[at] - '0');
    if (number > INT32_MAX) return 0;
  }
  return static_cast<int32_t>(number);
}

void NoteLineWithoutCode(std::string_view line, NearMissNotes& notes) {
  if (line.find(kCodeOpen) == kNone) return;
  Note(notes, NearMissKind::kBracketsWithoutCode, PostNumberOf(line), line);
}

void NotePost(std::string_view line, const PostRecord& post, bool timeInFull,
              NearMissNotes& notes) {
  // The code holds the first "]]" after its "[[" unless the brackets are longer.
  const size_t close = post.code.view().find(kCodeClose);
  const size_t bracketed = close == kNone ? kNone : close - kCodeOpen.size();
  if (bracketed != kBracketedCodeBytes) {
    Note(notes, bracketed == kNone ? NearMissKind::kLongCode : NearMissKind::kShortCode,
         post.number, line);
  }
  if (!timeInFull) Note(notes, NearMissKind::kPostTimeUnread, post.number, line);
  NearMissKind kind;
  if (post.names.empty() && RejectedNameKind(line, kind)) Note(notes, kind, post.number, line);
}
