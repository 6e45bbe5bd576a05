/*
 * Compresses a whole body in one zlib call and decides from an Accept-Encoding value whether a
 * client takes gzip. The two public functions share no state, so a caller can ask AcceptsGzip
 * first and call GzipBytes only when needed.
 */
#include "tools/board-sim/gzip_body.h"

#include <zlib.h>

#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace boardsim {

namespace {

// The cast matters: isspace is undefined for a negative char, and header bytes may be above 0x7f.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

bool IEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// True when a parameter list (";q=0.5") holds a q of zero.
bool QualityIsZero(std::string_view parameters) {
  const size_t q = parameters.find("q=");
  if (q == std::string_view::npos) return false;
  // strtod needs a terminated string, which a view does not promise. Text that is no number reads
  // as 0 and so counts as a refusal.
  const std::string value(Trimmed(parameters.substr(q + 2)));
  return std::strtod(value.c_str(), nullptr) == 0.0;
}

}  // namespace

std::string GzipBytes(std::string_view bytes) {
  z_stream stream{};
  // Adding 16 to the window bits of 15 selects the gzip wrapper instead of the zlib one.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK)
    throw std::runtime_error("zlib: cannot start gzip");
  // The bound is asked for after the init, as it depends on the stream's settings; with that much
  // room a single Z_FINISH call can end the stream.
  std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("zlib: gzip failed");
  return out;
}

// The first gzip or x-gzip token decides and later ones are not looked at: "br, gzip;q=0" gives
// false.
bool AcceptsGzip(std::string_view acceptEncoding) {
  while (!acceptEncoding.empty()) {
    const size_t comma = acceptEncoding.find(',');
    const std::string_view item = acceptEncoding.substr(0, comma);
    acceptEncoding = comma == std::string_view::npos ? "" : acceptEncoding.substr(comma + 1);
    const size_t semicolon = item.find(';');
    const std::string_view token = Trimmed(item.substr(0, semicolon));
    if (!IEquals(token, "gzip") && !IEquals(token, "x-gzip")) continue;
    return semicolon == std::string_view::npos || !QualityIsZero(item.substr(semicolon + 1));
  }
  return false;
}

}  // namespace boardsim
