// Which groups of the day's name list hold which names, for the outputs that
// lay a count out in one table per group: the ranklist and the ranked tables
// of the explaining outputs. Both cost memory and time in proportion to the
// names listed and the rows written, however many groups the list has.
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "counting/records.h"

// Every listed name with each group that holds it: one entry per name and
// group, sorted by name and then group with repeats dropped. Refers to the
// groups' names, which must outlive it.
class GroupListings {
 public:
  struct Listing {
    std::string_view name;
    uint32_t group;
    auto operator<=>(const Listing&) const = default;
  };

  explicit GroupListings(const std::vector<NameGroup>& groups) {
    std::size_t names = 0;
    for (const NameGroup& group : groups) names += group.names.size();
    listings_.reserve(names);
    for (std::size_t index = 0; index < groups.size(); ++index) {
      for (const std::string& name : groups[index].names)
        listings_.push_back({name, static_cast<uint32_t>(index)});
    }
    std::sort(listings_.begin(), listings_.end());
    listings_.erase(std::unique(listings_.begin(), listings_.end()), listings_.end());
  }

  // The listings of name, in increasing group order; empty when no group holds it.
  std::span<const Listing> Of(std::string_view name) const {
    const auto [first, last] =
        std::equal_range(listings_.begin(), listings_.end(), Listing{name, 0},
                         [](const Listing& a, const Listing& b) { return a.name < b.name; });
    return {first, last};
  }

 private:
  std::vector<Listing> listings_;
};

// The rows of every group, each group's in increasing row order, all in one
// vector. Built from the listings of each row (row r's are groupsOfRow[r]);
// group g's rows are then Of(g).
class RowsByGroup {
 public:
  RowsByGroup(const std::vector<std::span<const GroupListings::Listing>>& groupsOfRow,
              std::size_t groupCount)
      : start_(groupCount + 1, 0) {
    for (const auto& listings : groupsOfRow) {
      for (const GroupListings::Listing& listing : listings) ++start_[listing.group + 1];
    }
    std::partial_sum(start_.begin(), start_.end(), start_.begin());
    rows_.resize(start_.back());
    std::vector<std::size_t> next(start_.begin(), start_.end() - 1);
    for (std::size_t r = 0; r < groupsOfRow.size(); ++r) {
      for (const GroupListings::Listing& listing : groupsOfRow[r]) rows_[next[listing.group]++] = r;
    }
  }

  std::span<const std::size_t> Of(std::size_t group) const {
    return {rows_.data() + start_[group], start_[group + 1] - start_[group]};
  }

 private:
  std::vector<std::size_t> rows_;
  std::vector<std::size_t> start_;
};
