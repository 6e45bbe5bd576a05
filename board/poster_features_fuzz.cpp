// Fuzzes the poster features of a post line: the input gives the name
// field, the stamp's part and the body (each a buffer of its own, so that a
// read past a part shows) and the post's time. Every feature found must
// stand in its part as the rules write it, within its fixed-size field.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "board/poster_features.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/fixed_clock.h"

namespace {

bool OnlyOf(std::string_view text, std::string_view allowed) {
  for (const char c : text) {
    const bool alphanumeric =
        (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!alphanumeric && allowed.find(c) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputReader in(data, size);
  const SYSTEMTIME postTime = At(2006, 7, 1, static_cast<int>(in.Below(24)),
                                 static_cast<int>(in.Below(60)), static_cast<int>(in.Below(60)));
  const size_t nameBytes = in.Byte();
  const size_t stampBytes = in.Byte();
  const std::string_view rest = in.Rest();
  const std::string nameField(rest.substr(0, nameBytes));
  const std::string stamp(rest.substr(std::min(rest.size(), nameBytes), stampBytes));
  const std::string body(rest.substr(std::min(rest.size(), nameBytes + stampBytes)));

  const PostLineParts parts{nameField, stamp, body};
  const PosterFeatures features = PosterFeaturesOf(parts, postTime);
  FUZZ_CHECK(features.boardIdLength <= sizeof features.boardId);
  FUZZ_CHECK(features.tripLength <= sizeof features.trip);
  FUZZ_CHECK(features.mailLength <= sizeof features.mail);
  FUZZ_CHECK(features.secondOfDay >= -1 && features.secondOfDay < 86400);
  FUZZ_CHECK(OnlyOf(features.BoardId(), "./+"));
  FUZZ_CHECK(features.BoardId().empty() ||
             stamp.find("ID:" + std::string(features.BoardId())) != std::string::npos);
  FUZZ_CHECK(OnlyOf(features.Trip(), "./"));
  FUZZ_CHECK(features.Trip().empty() || features.tripLength >= 8);
  FUZZ_CHECK(features.Trip().empty() || nameField.find(features.Trip()) != std::string::npos);
  FUZZ_CHECK(features.Mail().empty() || nameField.find(features.Mail()) != std::string::npos);
  // The same parts give the same features.
  const PosterFeatures again = PosterFeaturesOf(parts, postTime);
  FUZZ_CHECK(again.bodyHash == features.bodyHash && again.wordsHash == features.wordsHash &&
             again.nameFieldHash == features.nameFieldHash &&
             again.BoardId() == features.BoardId() && again.Trip() == features.Trip() &&
             again.Mail() == features.Mail());
  return 0;
}
