// Writing a whole text to a descriptor that the program keeps for itself (a
// saved terminal), where a failed write has nowhere to be told.
#pragma once

#include <string_view>

// Writes every byte of bytes to fd, again after a signal interrupts a write;
// stops at the first error or at a write that takes nothing.
void WriteAll(int fd, std::string_view bytes);
