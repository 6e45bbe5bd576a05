/*
 * Compares now's date with the session's and, when they differ and no --date was given, restarts
 * the session with options built for now.
 */
#include "cli/day_rollover.h"

std::optional<ContestDate> MoveToNewDay(const CommandLine& line, const SYSTEMTIME& now,
                                        CounterSession& session, std::vector<std::string>* notes) {
  if (line.dateText) return std::nullopt;
  const ContestDate counted = session.CountedDate();
  if (counted.year == now.wYear && counted.month == now.wMonth && counted.day == now.wDay) {
    return std::nullopt;
  }
  // Kept apart until StartOver has succeeded, so a refusal leaves the caller's notes untouched.
  std::vector<std::string> dayNotes;
  const CounterOptions options = ToCounterOptions(line, now, &dayNotes);
  if (!session.StartOver(options)) return std::nullopt;
  if (notes) notes->insert(notes->end(), dayNotes.begin(), dayNotes.end());
  return ContestDate{options.year, options.month, options.day};
}
