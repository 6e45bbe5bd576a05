// Cutting a long page into pages of at most kSitePageBudgetBytes: its body is
// blocks (a heading with a table or a list) whose items are rows. A block
// cut between two pages is closed on the first and opened again on the next.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct PagedBlock {
  std::string open;  // the heading and the table's or list's start
  std::vector<std::string> items;
  std::string close;  // the table's or list's end
};

struct PagedBodies {
  std::vector<std::string> bodies;              // one per page, at least one
  std::vector<std::vector<size_t>> pageOfItem;  // per block, per item: its page
};

// Bodies of at most room bytes each, unless one block's opening and one item
// alone pass it.
PagedBodies CutIntoPages(const std::vector<PagedBlock>& blocks, size_t room);

// "Pages: 1 2 3" with each page but the current one a link to file(page);
// empty for a single page.
std::string PagerLine(size_t pages, size_t current, const std::function<std::string(size_t)>& file);

// "NAME.html" for the first page, "NAME-N.html" for page N from 2.
std::string PagedFile(const std::string& name, size_t page);

// A digest of what a page shows, fed value by value.
class InputDigest {
 public:
  InputDigest& Add(long long value);
  InputDigest& Add(const std::string& text);
  // Never 0, which stands for "no digest".
  unsigned long long Value() const;

 private:
  std::string bytes_;
};
