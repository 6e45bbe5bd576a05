#include "platform/mo_catalogue.h"

#include <cstring>

namespace {

constexpr uint32_t kMagic = 0x950412de;
constexpr uint32_t kSwappedMagic = 0xde120495;

}  // namespace

MoCatalogue::MoCatalogue(std::string_view bytes) : bytes_(bytes) {
  if (bytes_.size() < 28) return;
  uint32_t magic;
  std::memcpy(&magic, bytes_.data(), 4);
  if (magic != kMagic && magic != kSwappedMagic) return;
  swapped_ = magic == kSwappedMagic;
  const uint32_t count = Word(8);
  const uint32_t originals = Word(12);
  const uint32_t translations = Word(16);
  // Each table holds count pairs of (length, offset).
  const uint64_t tableBytes = uint64_t{count} * 8;
  if (originals + tableBytes > bytes_.size() || translations + tableBytes > bytes_.size()) return;
  count_ = count;
  originals_ = originals;
  translations_ = translations;
  for (uint32_t i = 0; i < count_; ++i) {
    if (String(originals_, i).data() == nullptr || String(translations_, i).data() == nullptr) {
      count_ = 0;
      return;
    }
  }
  hasHeader_ = count_ > 0 && String(originals_, 0).empty() ? 1 : 0;
}

uint32_t MoCatalogue::Word(uint32_t offset) const {
  uint32_t word;
  std::memcpy(&word, bytes_.data() + offset, 4);
  return swapped_ ? __builtin_bswap32(word) : word;
}

// The string of entry index in a table; a null view when it lies outside the
// bytes or lacks its terminating zero.
std::string_view MoCatalogue::String(uint32_t table, uint32_t index) const {
  const uint32_t length = Word(table + index * 8);
  const uint32_t offset = Word(table + index * 8 + 4);
  if (uint64_t{offset} + length >= bytes_.size() || bytes_[offset + length] != '\0') return {};
  return bytes_.substr(offset, length);
}

const char* MoCatalogue::Find(std::string_view msgid) const {
  if (msgid.empty()) return nullptr;
  // msgfmt writes the originals sorted by their bytes.
  uint32_t low = 0;
  uint32_t high = count_;
  while (low < high) {
    const uint32_t middle = low + (high - low) / 2;
    const int order = String(originals_, middle).compare(msgid);
    if (order == 0) return String(translations_, middle).data();
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return nullptr;
}
