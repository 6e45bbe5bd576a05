// Fuzzes the group-title sanitizer: the input is a title's bytes. The
// ranklist's heading around what it writes, parsed as a browser parses a
// whole page, must hold only the page's own elements and the kept inline
// ones, no attribute but font's color and size and the table's border, and no
// comment; so must what it writes of its own output. Its bytes above 0x7F
// are the title's own in its order (spliced, never re-encoded), and it holds
// no zero byte. (Written again, it need not come back unchanged: where the
// parser mended misnested tags, an end tag it kept may stand alone.)
#include <gumbo.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "report/group_title_html.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

bool AllowedElement(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_HTML:
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TBODY:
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
      return true;
    default:
      return false;
  }
}

bool AllowedAttribute(GumboTag tag, std::string_view name) {
  if (tag == GUMBO_TAG_FONT) return name == "color" || name == "size";
  return tag == GUMBO_TAG_TABLE && name == "border";
}

void CheckPage(const std::string& page) {
  GumboOutput* parsed = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
  std::vector<const GumboNode*> open = {parsed->document};
  while (!open.empty()) {
    const GumboNode* node = open.back();
    open.pop_back();
    FUZZ_CHECK(node->type != GUMBO_NODE_COMMENT);
    const GumboVector* children = nullptr;
    if (node->type == GUMBO_NODE_DOCUMENT) {
      children = &node->v.document.children;
    } else if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
      const GumboElement& element = node->v.element;
      FUZZ_CHECK(node->type == GUMBO_NODE_ELEMENT);
      FUZZ_CHECK(element.tag_namespace == GUMBO_NAMESPACE_HTML);
      FUZZ_CHECK(AllowedElement(element.tag));
      for (unsigned i = 0; i < element.attributes.length; ++i) {
        const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
        FUZZ_CHECK(AllowedAttribute(element.tag, attribute->name));
      }
      children = &element.children;
    }
    if (!children) continue;
    for (unsigned i = 0; i < children->length; ++i) {
      open.push_back(static_cast<const GumboNode*>(children->data[i]));
    }
  }
  gumbo_destroy_output(&kGumboDefaultOptions, parsed);
}

void CheckHeading(const std::string& written) {
  std::string page = "<html><body><hr>\n<B>";
  page += written;
  page += "</B><br>\n<table border=1>\n</table>\n</body></html>\n";
  CheckPage(page);
}

// The bytes above 0x7F of written are some of title's, in title's order:
// none made anew.
void CheckSpliced(std::string_view title, std::string_view written) {
  size_t from = 0;
  for (const char byte : written) {
    if (static_cast<unsigned char>(byte) < 0x80) continue;
    from = title.find(byte, from);
    FUZZ_CHECK(from != std::string_view::npos);
    ++from;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view title(reinterpret_cast<const char*>(data), size);
  const std::string written = GroupTitleHtml(title);
  FUZZ_CHECK(written.find('\0') == std::string::npos);
  CheckSpliced(title, written);
  CheckHeading(written);
  CheckHeading(GroupTitleHtml(written));
  return 0;
}
