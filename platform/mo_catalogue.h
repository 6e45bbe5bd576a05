// A reader of one gettext .mo file (GNU gettext's binary catalogue, as msgfmt
// writes it) held in memory.
//
// The lookup is the C library's gettext lookup without its locale machinery:
// the program picks its language itself (see text_catalogue.h), so that the
// C library's own messages and the numeric locale never change with it.
#pragma once

#include <cstdint>
#include <string_view>

class MoCatalogue {
 public:
  // Reads the catalogue in bytes, which must outlive this object. Bytes that
  // are no .mo file (wrong magic, tables outside the bytes) give an empty
  // catalogue, so that a broken build shows English, never garbage.
  explicit MoCatalogue(std::string_view bytes);

  // The translation of msgid (a zero-terminated string that lives as long as
  // the bytes), or nullptr when the catalogue has none. The header entry (the
  // empty msgid) is no text and is never found.
  const char* Find(std::string_view msgid) const;

  // Entries besides the header.
  uint32_t size() const { return count_ > 0 ? count_ - hasHeader_ : 0; }

 private:
  uint32_t Word(uint32_t offset) const;
  std::string_view String(uint32_t table, uint32_t index) const;

  std::string_view bytes_;
  bool swapped_ = false;
  uint32_t count_ = 0;
  uint32_t originals_ = 0;
  uint32_t translations_ = 0;
  uint32_t hasHeader_ = 0;
};
