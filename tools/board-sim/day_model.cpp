/*
 * Gives each verdict a fixed English wording; the switch has no default case, so a value outside
 * the enum reaches the final "?".
 */
#include "tools/board-sim/day_model.h"

namespace boardsim {

std::string_view VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::kNotVote:
      return "not a vote";
    case Verdict::kNotCounted:
      return "not counted";
    case Verdict::kRepeatedCode:
      return "repeated code";
    case Verdict::kInvalidTime:
      return "invalid time";
    case Verdict::kTooManyNames:
      return "too many names";
    case Verdict::kValid:
      return "valid";
  }
  return "?";
}

}  // namespace boardsim
