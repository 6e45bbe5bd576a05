// gzip for the simulator's answers, and the client's wish for it.
#pragma once

#include <string>
#include <string_view>

namespace boardsim {

// bytes in the gzip format (RFC 1952), at zlib's default level. Throws
// std::runtime_error when zlib fails.
std::string GzipBytes(std::string_view bytes);

// Whether an Accept-Encoding value admits gzip: a "gzip" (or "x-gzip") token
// whose q is not zero.
bool AcceptsGzip(std::string_view acceptEncoding);

}  // namespace boardsim
