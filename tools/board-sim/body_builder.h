// Composes the body of one post and records, piece by piece, what the counter
// will make of it: the post's code (the first bracketed code holding a "-") and
// the distinct names it votes for. The record comes from the pieces chosen,
// never from reading the finished text back.
//
// The caller passes only safe text (see sjis_text.h) to Text(), and code texts
// made of ASCII letters, digits and "-".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/board-sim/day_model.h"

namespace boardsim {

// Bytes the counter takes as a post's code, counted from its "[[".
inline constexpr size_t kCodeKeyBytes = 20;

class BodyBuilder {
 public:
  BodyBuilder& Text(std::string_view text);
  BodyBuilder& Break();  // "<br>"
  // "[[" code "]]". The first code that holds a "-" becomes the post's code.
  BodyBuilder& Code(std::string_view code);
  // "&lt;&lt;" name.voteText "&gt;&gt;": the post votes for name.stored.
  BodyBuilder& Name(const SimName& name);
  // "&lt;&lt;" text "&gt;&gt;" for a text the counter does not take as a name:
  // one without "＠", or with a "<br>" inside.
  BodyBuilder& NotAName(std::string_view text);

  bool HasCode() const { return codeStart_.has_value(); }

  // Ends the body (padding it so that the code's 20 bytes lie inside it) and
  // stores body, code key and names in post.
  void Finish(SimPost& post);

 private:
  std::string body_;
  std::optional<size_t> codeStart_;
  std::vector<std::string> names_;
};

}  // namespace boardsim
