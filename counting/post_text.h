// The texts of one post, held in the post record itself where they fit, so
// that a parse of a page does not allocate for every field of every post.
//
// CodeText holds a vote's code: at most kMaxCodeBytes, always in place.
// NameList holds a vote's names in order: in place while they fit in its own
// bytes (most votes), else in one block of its own. Both are values: a copy
// holds its own bytes. Both read as std::string_view.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iosfwd>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

// The most bytes of a code: "[[", sixteen bytes, "]]".
inline constexpr size_t kMaxCodeBytes = 20;

class CodeText {
 public:
  CodeText() = default;
  // Keeps the first kMaxCodeBytes of text.
  CodeText(std::string_view text)
      : size_(static_cast<uint8_t>(std::min(text.size(), kMaxCodeBytes))) {
    if (size_ > 0) std::memcpy(bytes_, text.data(), size_);
  }
  CodeText(const std::string& text) : CodeText(std::string_view(text)) {}
  CodeText(const char* text) : CodeText(std::string_view(text)) {}

  std::string_view view() const { return {bytes_, size_}; }
  operator std::string_view() const { return view(); }
  const char* data() const { return bytes_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  friend bool operator==(const CodeText& a, const CodeText& b) { return a.view() == b.view(); }
  friend bool operator==(const CodeText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const CodeText& a, const char* b) { return a.view() == b; }
  friend bool operator==(const CodeText& a, const std::string& b) { return a.view() == b; }

 private:
  char bytes_[kMaxCodeBytes] = {};
  uint8_t size_ = 0;
};

// The names of one vote, each at most kMaxListedNameBytes (longer ones are
// cut; the parser's names hold at most 207 bytes). Stored as a length byte
// and the name's bytes, one after another.
inline constexpr size_t kMaxListedNameBytes = 255;

class NameList {
 public:
  // Reads the names in order, each as a view of the list's bytes; a view
  // stays valid while the list lives and takes no name.
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string_view*;
    using reference = std::string_view;

    Iterator() = default;
    explicit Iterator(const char* at) : at_(at) {}
    std::string_view operator*() const { return {at_ + 1, static_cast<unsigned char>(*at_)}; }
    Iterator& operator++() {
      at_ += 1 + static_cast<unsigned char>(*at_);
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.at_ == b.at_; }

   private:
    const char* at_ = nullptr;
  };
  using value_type = std::string_view;
  using const_iterator = Iterator;
  using iterator = Iterator;

  NameList() = default;
  NameList(std::initializer_list<std::string_view> names) {
    for (const std::string_view name : names) push_back(name);
  }
  NameList(const std::vector<std::string>& names) {
    for (const std::string& name : names) push_back(name);
  }
  NameList(const NameList& other) { *this = other; }
  NameList(NameList&& other) noexcept { Take(other); }
  NameList& operator=(const NameList& other) {
    if (this == &other) return *this;
    clear();
    reserve(other.bytes_);
    if (other.bytes_ > 0) std::memcpy(data_, other.data_, other.bytes_);
    bytes_ = other.bytes_;
    count_ = other.count_;
    return *this;
  }
  NameList& operator=(NameList&& other) noexcept {
    if (this != &other) {
      Release();
      Take(other);
    }
    return *this;
  }
  ~NameList() { Release(); }

  // Appends name (cut to kMaxListedNameBytes).
  void push_back(std::string_view name) { push_back({name}); }
  // Appends the name that parts make one after another (cut the same way).
  void push_back(std::initializer_list<std::string_view> parts) {
    size_t size = 0;
    for (const std::string_view part : parts) size += part.size();
    size = std::min(size, kMaxListedNameBytes);
    reserve(bytes_ + 1 + size);
    char* at = data_ + bytes_;
    *at++ = static_cast<char>(size);
    size_t left = size;
    for (const std::string_view part : parts) {
      const size_t taken = std::min(part.size(), left);
      if (taken > 0) std::memcpy(at, part.data(), taken);
      at += taken;
      left -= taken;
    }
    bytes_ += static_cast<uint32_t>(1 + size);
    ++count_;
  }
  // Room for names of this many bytes in all (each with its length byte), so
  // that views of the names already held stay valid while they are added.
  void reserve(size_t bytes) {
    if (bytes <= capacity_) return;
    const size_t grown = std::max(bytes, size_t{capacity_} * 2);
    char* block = new char[grown];
    if (bytes_ > 0) std::memcpy(block, data_, bytes_);
    Release();
    data_ = block;
    capacity_ = static_cast<uint32_t>(grown);
  }
  void clear() {
    bytes_ = 0;
    count_ = 0;
  }
  bool contains(std::string_view name) const { return std::find(begin(), end(), name) != end(); }

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  Iterator begin() const { return Iterator(data_); }
  Iterator end() const { return Iterator(data_ + bytes_); }
  std::string_view front() const { return *begin(); }
  // Where the names' bytes begin (for a prefetch).
  const char* data() const { return data_; }
  // How many bytes from data() the names fill, each with its length byte.
  size_t bytes() const { return bytes_; }
  // The bytes of the block of its own the list holds; 0 while in place.
  size_t HeapBytes() const { return InPlace() ? 0 : capacity_; }
  // The names as strings, for those who keep them apart from the post.
  std::vector<std::string> Strings() const { return {begin(), end()}; }

  friend bool operator==(const NameList& a, const NameList& b) {
    return a.count_ == b.count_ && a.bytes_ == b.bytes_ &&
           std::memcmp(a.data_, b.data_, a.bytes_) == 0;
  }
  friend bool operator==(const NameList& a, const std::vector<std::string>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  static constexpr size_t kInPlaceBytes = 44;

  bool InPlace() const { return data_ == inPlace_; }
  void Release() {
    if (!InPlace()) delete[] data_;
    data_ = inPlace_;
    capacity_ = kInPlaceBytes;
  }
  // Takes other's names and leaves it empty; this holds none of its own.
  void Take(NameList& other) {
    if (other.InPlace()) {
      std::memcpy(inPlace_, other.inPlace_, other.bytes_);
    } else {
      data_ = other.data_;
      capacity_ = other.capacity_;
      other.data_ = other.inPlace_;
      other.capacity_ = kInPlaceBytes;
    }
    bytes_ = other.bytes_;
    count_ = other.count_;
    other.clear();
  }

  char* data_ = inPlace_;
  uint32_t capacity_ = kInPlaceBytes;
  uint32_t bytes_ = 0;
  uint32_t count_ = 0;
  char inPlace_[kInPlaceBytes];
};

// The code's bytes as they are, and the names for test failure messages.
std::ostream& operator<<(std::ostream& out, const CodeText& code);
void PrintTo(const NameList& names, std::ostream* out);
