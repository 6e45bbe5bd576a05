// One pass over a post line that finds where each of its marks begins: the
// code's brackets and its "-", the names' brackets, "<br>", "&nbsp;", the
// full-width "＠" and "：", the body's "<dd>" and the blank bytes. The parser
// reads the code, the names and the stamp off it, and the poster features the
// body's words, so that no reader walks the line again.
//
// A mark begins at a place exactly when the line's bytes from there are the
// mark's bytes (marks may overlap, as "[[[" holds "[[" twice); nothing past
// the line is read as part of one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class PostLineScan {
 public:
  enum Mark : uint8_t {
    kCodeOpen,   // "[["
    kCodeClose,  // "]]"
    kDash,       // "-"
    kNameOpen,   // "&lt;&lt;"
    kNameClose,  // "&gt;&gt;"
    kLineBreak,  // "<br>"
    kNbsp,       // "&nbsp;"
    kAtSign,     // "＠"
    kColon,      // "："
    kBodyMark,   // "<dd>"
    kBlank,      // a space, a tab, a carriage return or a line feed
    kMarkCount
  };
  static constexpr size_t kNone = std::string_view::npos;

  // Finds the marks of line, whose bytes the caller keeps alive while the scan
  // is read. The scan keeps its room from one line to the next: it holds
  // kMarkCount bits for each byte of the longest line it has read.
  void Scan(std::string_view line);

  // The vector widths a scan reads the line with. Scan takes the widest that
  // this build and processor have; every width gives the same marks.
  enum class Width { kNarrow, kAvx2, kAvx512 };
  // Whether this build and processor can scan with width (kNarrow always).
  static bool CanScanWith(Width width);
  // Scan with the given width, one that CanScanWith allows: for tests, which
  // check every width on the processor they run on, and for benchmarks.
  void ScanWith(std::string_view line, Width width);

  std::string_view line() const { return line_; }

  // Where mark first begins at or after from and before to; kNone when it
  // does not.
  size_t Next(Mark mark, size_t from, size_t to = kNone) const {
    if (to > line_.size()) to = line_.size();
    if (from >= to) return kNone;
    size_t word = from / 64;
    uint64_t bits = Bits(mark, word) & (~uint64_t{0} << (from % 64));
    const size_t lastWord = (to - 1) / 64;
    while (bits == 0) {
      if (++word > lastWord) return kNone;
      bits = Bits(mark, word);
    }
    const size_t at = word * 64 + static_cast<size_t>(__builtin_ctzll(bits));
    return at < to ? at : kNone;
  }
  // Where mark last begins before `before`; kNone when it does not.
  size_t Last(Mark mark, size_t before) const;

  // The places of word i of the line (bytes 64 i to 64 i + 63) where mark
  // begins, one bit each, the lowest bit first; none past the line's end.
  uint64_t Bits(Mark mark, size_t word) const { return bits_[word * kMarkCount + mark]; }
  size_t Words() const { return (line_.size() + 63) / 64; }

 private:
  std::string_view line_;
  std::vector<uint64_t> bits_;  // kMarkCount words for each 64 bytes, by word, then mark
};
