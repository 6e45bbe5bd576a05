/*
 * Cuts long pages into several files, names and links those files, and builds the digests that
 * tell whether a page's inputs changed. PagedFile gives the names that SiteFolder::Wants
 * recognises as further pages, so the two must change together.
 */
#include "archive/site_paging.h"

#include <functional>
#include <string_view>

#include "archive/site_texts.h"

// Items are never split, and each page repeats its block's opening and closing. With room 100,
// open 10, close 5 and three items of 40, two items make 95 and the third starts a new page. An
// item too large for the room still goes in whole.
PagedBodies CutIntoPages(const std::vector<PagedBlock>& blocks, size_t room) {
  PagedBodies paged;
  paged.bodies.emplace_back();
  paged.pageOfItem.resize(blocks.size());
  for (size_t b = 0; b < blocks.size(); ++b) {
    const PagedBlock& block = blocks[b];
    std::string* body = &paged.bodies.back();
    const auto fits = [&](size_t more) { return body->size() + more + block.close.size() <= room; };
    bool open = false;
    // One pass beyond the last item, so that an empty block is still opened and closed.
    for (size_t i = 0; i <= block.items.size(); ++i) {
      const size_t more = i < block.items.size() ? block.items[i].size() : 0;
      if (!open) {
        // A block starts on a fresh page when even its first item leaves no room here.
        if (!body->empty() && !fits(block.open.size() + more)) {
          paged.bodies.emplace_back();
          body = &paged.bodies.back();
        }
        *body += block.open;
        open = true;
      } else if (i < block.items.size() && !fits(more)) {
        *body += block.close;
        paged.bodies.emplace_back();
        // Adding a page can move the strings in memory, so the pointer is taken anew; fits sees
        // the change through its reference.
        body = &paged.bodies.back();
        *body += block.open;
      }
      if (i == block.items.size()) break;
      *body += block.items[i];
      paged.pageOfItem[b].push_back(paged.bodies.size() - 1);
    }
    *body += block.close;
  }
  return paged;
}

std::string PagerLine(size_t pages, size_t current,
                      const std::function<std::string(size_t)>& file) {
  if (pages < 2) return "";
  std::string o = std::string("<p class=\"pages\">") + Tr(site_text::kPages);
  for (size_t p = 0; p < pages; ++p) {
    o += p == current ? " <b>" + std::to_string(p + 1) + "</b>"
                      : " <a href=\"" + file(p) + "\">" + std::to_string(p + 1) + "</a>";
  }
  return o + "</p>\n";
}

std::string PagedFile(const std::string& name, size_t page) {
  return page == 0 ? name + ".html" : name + "-" + std::to_string(page + 1) + ".html";
}

InputDigest& InputDigest::Add(long long value) {
  bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
  return *this;
}

InputDigest& InputDigest::Add(const std::string& text) {
  // The length goes first to keep neighbouring texts apart: "ab", "c" and "a", "bc" give different
  // bytes.
  Add(static_cast<long long>(text.size()));
  bytes_ += text;
  return *this;
}

unsigned long long InputDigest::Value() const {
  const unsigned long long digest = std::hash<std::string_view>{}(bytes_);
  return digest == 0 ? 1 : digest;
}
