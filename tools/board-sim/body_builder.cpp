/*
 * Builds the text in body_ while noting the code's offset and the names as pieces arrive, then
 * hands the results to a post and resets for the next.
 */
#include "tools/board-sim/body_builder.h"

#include <algorithm>

namespace boardsim {

BodyBuilder& BodyBuilder::Text(std::string_view text) {
  body_.append(text);
  return *this;
}

BodyBuilder& BodyBuilder::Break() {
  return Text("<br>");
}

BodyBuilder& BodyBuilder::Code(std::string_view code) {
  if (!codeStart_ && code.find('-') != std::string_view::npos) codeStart_ = body_.size();
  body_.append("[[").append(code).append("]]");
  return *this;
}

BodyBuilder& BodyBuilder::Name(const SimName& name) {
  body_.append("&lt;&lt;").append(name.voteText).append("&gt;&gt;");
  // A repeated name is written again but recorded once.
  if (std::find(names_.begin(), names_.end(), name.stored) == names_.end()) {
    names_.push_back(name.stored);
  }
  return *this;
}

BodyBuilder& BodyBuilder::NotAName(std::string_view text) {
  body_.append("&lt;&lt;").append(text).append("&gt;&gt;");
  return *this;
}

void BodyBuilder::Finish(SimPost& post) {
  // A final [[AB-1]] has 8 bytes; three 5-byte pads make 23, of which the key takes 20.
  if (codeStart_) {
    while (body_.size() - *codeStart_ < kCodeKeyBytes) body_.append(" (^^)");
    post.codeKey = body_.substr(*codeStart_, kCodeKeyBytes);
  } else {
    post.codeKey.reset();
  }
  post.body = std::move(body_);
  post.names = std::move(names_);
  body_.clear();
  names_.clear();
  codeStart_.reset();
}

}  // namespace boardsim
