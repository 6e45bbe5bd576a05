#include "report/group_title_html.h"

#include <gumbo.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Longer titles are not parsed (the parser's own tree is freed recursively, so
// depth must stay bounded) and are written as text, every "<" as "&lt;".
constexpr size_t kMostParsedTitleBytes = 16 * 1024;

enum class Fate {
  kKeep,    // the element stays, with the attributes it may keep
  kUnwrap,  // its tags go, what it holds is judged on its own
  kDrop,    // it goes with all it holds
};

Fate FateOf(const GumboNode& node) {
  if (node.type == GUMBO_NODE_TEMPLATE) return Fate::kDrop;
  const GumboElement& element = node.v.element;
  if (element.tag_namespace != GUMBO_NAMESPACE_HTML) return Fate::kDrop;
  switch (element.tag) {
    case GUMBO_TAG_B:
    case GUMBO_TAG_I:
    case GUMBO_TAG_U:
    case GUMBO_TAG_S:
    case GUMBO_TAG_EM:
    case GUMBO_TAG_STRONG:
    case GUMBO_TAG_SMALL:
    case GUMBO_TAG_BIG:
    case GUMBO_TAG_SUB:
    case GUMBO_TAG_SUP:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_FONT:
    case GUMBO_TAG_SPAN:
      return Fate::kKeep;
    // What a browser runs, loads or shows as a control of its own.
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_FRAMESET:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_APPLET:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_AUDIO:
    case GUMBO_TAG_VIDEO:
    case GUMBO_TAG_CANVAS:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_SELECT:
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_PLAINTEXT:
    case GUMBO_TAG_SVG:
    case GUMBO_TAG_MATH:
      return Fate::kDrop;
    default:
      return Fate::kUnwrap;
  }
}

bool KeepsAttribute(GumboTag tag, const GumboAttribute& attribute) {
  if (tag != GUMBO_TAG_FONT) return false;
  const std::string_view name = attribute.name;
  return name == "color" || name == "size";
}

// Elements the parser made itself (the html root, a formatting element it
// opened again) have no start tag of their own in the title.
constexpr unsigned kMadeByParser = GUMBO_INSERTION_BY_PARSER |
                                   GUMBO_INSERTION_RECONSTRUCTED_FORMATTING_ELEMENT |
                                   GUMBO_INSERTION_ADOPTION_AGENCY_CLONED;

struct Range {
  size_t begin = 0;
  size_t end = 0;
};

class TitleSplice {
 public:
  explicit TitleSplice(std::string_view title) : title_(title) {}

  // The title as it may be written, from the parse tree below root.
  std::string Of(const GumboNode& root) {
    WalkChildren(root);
    // A zero byte would end the line that writes the title.
    if (title_.find('\0') != std::string_view::npos) changed_ = true;
    if (!changed_ && CoversTitle()) return std::string(title_);
    // Zero bytes are left only in text, where every "<" is "&lt;".
    out_.erase(std::remove(out_.begin(), out_.end(), '\0'), out_.end());
    return std::move(out_);
  }

 private:
  // Children of node in document order, with an element's end tag after what
  // it holds; iterative, so that a deep title needs no deep stack.
  void WalkChildren(const GumboNode& root) {
    struct Frame {
      const GumboNode* node;
      unsigned next;
    };
    std::vector<Frame> open = {{&root, 0}};
    while (!open.empty()) {
      Frame& top = open.back();
      const GumboVector& children = top.node->v.element.children;
      if (top.next == children.length) {
        if (top.node != &root) EndTag(*top.node);
        open.pop_back();
        continue;
      }
      const GumboNode& child = *static_cast<const GumboNode*>(children.data[top.next++]);
      if (Enter(child)) open.push_back({&child, 0});
    }
  }

  // Writes what comes before child's children; true when they are to be
  // walked.
  bool Enter(const GumboNode& node) {
    switch (node.type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        Text(node.v.text.original_text);
        return false;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE:
        break;
      default:  // comments, and what a fragment never holds
        changed_ = true;
        return false;
    }
    switch (FateOf(node)) {
      case Fate::kDrop:
        changed_ = true;
        return false;
      case Fate::kUnwrap:
        changed_ = true;
        return true;
      case Fate::kKeep:
        StartTag(node);
        return true;
    }
    return false;
  }

  // The offsets of piece in the title; none when it lies elsewhere (a text
  // the parser made up).
  std::optional<Range> Locate(const GumboStringPiece& piece) const {
    if (!piece.data || piece.length == 0) return std::nullopt;
    const char* const begin = title_.data();
    if (piece.data < begin || piece.data + piece.length > begin + title_.size())
      return std::nullopt;
    const size_t at = static_cast<size_t>(piece.data - begin);
    return Range{at, at + piece.length};
  }

  // A "<" that starts no tag, comment or doctype wherever the title stands.
  bool IsLiteralLessThan(size_t at) const {
    if (at + 1 >= title_.size()) return true;
    const char next = title_[at + 1];
    const bool letter = (next >= 'A' && next <= 'Z') || (next >= 'a' && next <= 'z');
    return !letter && next != '/' && next != '!' && next != '?';
  }

  void Text(const GumboStringPiece& original) {
    const std::optional<Range> range = Locate(original);
    if (!range) {
      changed_ = true;
      return;
    }
    covered_.push_back(*range);
    for (size_t at = range->begin; at < range->end; ++at) {
      const char byte = title_[at];
      if (byte == '<') {
        // Text spans the tags the parser ignored inside it.
        if (!IsLiteralLessThan(at)) changed_ = true;
        out_ += "&lt;";
      } else {
        if (byte == '\0') changed_ = true;
        out_ += byte;
      }
    }
  }

  // A color or size as a rebuilt tag writes it, quoted: letters, digits and
  // "#+-." only (a value with any other byte goes with its attribute).
  static bool IsPlainValue(std::string_view value) {
    for (const char c : value) {
      const bool alphanumeric =
          (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
      if (!alphanumeric && c != '#' && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
  }

  // Whether a start tag begins at title_[at]: "<" and a letter.
  bool StartsTag(size_t at) const {
    if (at + 1 >= title_.size() || title_[at] != '<') return false;
    const char next = title_[at + 1];
    return (next >= 'A' && next <= 'Z') || (next >= 'a' && next <= 'z');
  }

  void StartTag(const GumboNode& node) {
    if (node.parse_flags & kMadeByParser) return;
    const GumboElement& element = node.v.element;
    const std::optional<Range> range = Locate(element.original_tag);
    if (!range) {
      changed_ = true;
      return;
    }
    covered_.push_back(*range);
    // A tag's bytes begin with any the parser ignored before it ("</>").
    const std::string_view bytes = title_.substr(range->begin, range->end - range->begin);
    bool keepsAll = !(node.parse_flags & GUMBO_INSERTION_CONVERTED_FROM_END_TAG) &&
                    StartsTag(range->begin) && bytes.find('\0') == std::string_view::npos;
    for (unsigned i = 0; i < element.attributes.length; ++i) {
      const auto& attribute = *static_cast<const GumboAttribute*>(element.attributes.data[i]);
      if (!KeepsAttribute(element.tag, attribute)) keepsAll = false;
    }
    if (keepsAll) {
      out_.append(bytes);
      return;
    }
    changed_ = true;
    out_ += '<';
    out_ += gumbo_normalized_tagname(element.tag);
    for (unsigned i = 0; i < element.attributes.length; ++i) {
      const auto& attribute = *static_cast<const GumboAttribute*>(element.attributes.data[i]);
      if (!KeepsAttribute(element.tag, attribute) || !IsPlainValue(attribute.value)) continue;
      out_ += ' ';
      out_ += attribute.name;
      out_ += "=\"";
      out_ += attribute.value;
      out_ += '"';
    }
    out_ += '>';
  }

  void EndTag(const GumboNode& node) {
    if (node.type != GUMBO_NODE_ELEMENT || FateOf(node) != Fate::kKeep) return;
    const GumboElement& element = node.v.element;
    const std::optional<Range> range = Locate(element.original_end_tag);
    if (!range) return;
    covered_.push_back(*range);
    // An element closed by another's end tag (the parser mending misnested
    // tags) gets none: that end tag is the other's.
    const std::string_view piece = title_.substr(range->begin, range->end - range->begin);
    const size_t own = piece.rfind("</");
    if (own != 0) changed_ = true;
    if (own == std::string_view::npos) return;
    GumboStringPiece tag{piece.data() + own, piece.size() - own};
    gumbo_tag_from_original_text(&tag);
    if (gumbo_tagn_enum(tag.data, static_cast<unsigned>(tag.length)) != element.tag) return;
    // One end tag may close several elements of its name ("<i><i>x</i>"):
    // it is written once, after the innermost.
    if (!endTagsWritten_.insert(range->begin).second) return;
    out_ += "</";
    out_ += gumbo_normalized_tagname(element.tag);
    out_ += '>';
  }

  // Every byte of the title lies in a tag or a text that was kept: the parser
  // dropped none (an unfinished tag at the end, a stray "</>").
  bool CoversTitle() {
    std::sort(covered_.begin(), covered_.end(),
              [](const Range& a, const Range& b) { return a.begin < b.begin; });
    size_t reached = 0;
    for (const Range& range : covered_) {
      if (range.begin > reached) return false;
      reached = std::max(reached, range.end);
    }
    return reached == title_.size();
  }

  const std::string_view title_;
  std::string out_;
  bool changed_ = false;
  std::vector<Range> covered_;
  std::set<size_t> endTagsWritten_;  // where in the title
};

std::string AsText(std::string_view title) {
  std::string out;
  for (const char byte : title) {
    if (byte == '<') {
      out += "&lt;";
    } else if (byte != '\0') {
      out += byte;
    }
  }
  return out;
}

// The memory of one parse. The parser takes whatever malloc gives without a
// test, so it allocates here: when memory runs out the parse is left with
// longjmp (its frames are C, holding nothing to destroy) and the whole tree
// goes with the arena. What the parser frees stays until the arena goes; a
// parse of a title of kMostParsedTitleBytes takes some hundreds of KiB.
class ParseArena {
 public:
  ParseArena() = default;
  ~ParseArena() {
    while (blocks_) {
      Block* next = blocks_->next;
      std::free(blocks_);
      blocks_ = next;
    }
  }
  ParseArena(const ParseArena&) = delete;
  ParseArena& operator=(const ParseArena&) = delete;

  static void* Allocate(void* arena, size_t size) {
    void* memory = static_cast<ParseArena*>(arena)->Take(size);
    if (!memory) std::longjmp(static_cast<ParseArena*>(arena)->outOfMemory, 1);
    return memory;
  }
  static void Free(void* /*arena*/, void* /*memory*/) {}

  std::jmp_buf outOfMemory;

 private:
  struct alignas(std::max_align_t) Block {
    Block* next;
    size_t size;  // bytes after the header
  };
  static constexpr size_t kAlignment = alignof(std::max_align_t);
  static constexpr size_t kBlockBytes = 64 * 1024;

  // size bytes, aligned for any type; nullptr when malloc has none.
  void* Take(size_t size) {
    size = (size + kAlignment - 1) / kAlignment * kAlignment;
    if (!blocks_ || blocks_->size - used_ < size) {
      const size_t bytes = std::max(size, kBlockBytes);
      auto* block = static_cast<Block*>(std::malloc(sizeof(Block) + bytes));
      if (!block) return nullptr;
      block->next = blocks_;
      block->size = bytes;
      blocks_ = block;
      used_ = 0;
    }
    void* memory = reinterpret_cast<char*>(blocks_ + 1) + used_;
    used_ += size;
    return memory;
  }

  Block* blocks_ = nullptr;
  size_t used_ = 0;  // of the newest block
};

}  // namespace

std::string GroupTitleHtml(std::string_view title) {
  if (title.size() > kMostParsedTitleBytes) return AsText(title);
  ParseArena arena;
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &ParseArena::Allocate;
  options.deallocator = &ParseArena::Free;
  options.userdata = &arena;
  options.fragment_context = GUMBO_TAG_B;
  options.max_errors = 0;
  if (setjmp(arena.outOfMemory) != 0) throw std::bad_alloc();
  const GumboOutput* parsed = gumbo_parse_with_options(&options, title.data(), title.size());
  return TitleSplice(title).Of(*parsed->root);
}
