// The reload job's closing lines, as its log on stdout ends them, for tests
// that read the log.
#pragma once

#include <string>

// The banner (and the blank line after it) that ends a load that succeeded.
inline const std::string kLoadingSucceeded =
    "-----------------Loading succeeded------------------\n\n";
// The banner (and the blank line after it) that ends a load that failed.
inline const std::string kLoadingFailed =
    "------------------Loading failed--------------------\n\n";
