/*
 * Draws authentication codes at random and drops a draw until its first 18 bytes match no code
 * claimed before. Fresh and FreshVariant both end in Claim, which tests and records the prefix in
 * one step; SameKeyVariant leaves Claim out because sharing the prefix is its point.
 */
#include "tools/board-sim/code_maker.h"

#include <stdexcept>
#include <string_view>

namespace boardsim {

namespace {

constexpr std::string_view kCodeAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kMaxDraws = 100000;

}  // namespace

char CodeMaker::CodeChar() {
  return kCodeAlphabet[rng_.Below(kCodeAlphabet.size())];
}

bool CodeMaker::Claim(const std::string& code) {
  // A code shorter than 18 bytes is stored whole.
  return prefixes_.insert(code.substr(0, kCodeBytesInKey)).second;
}

std::string CodeMaker::Fresh(size_t length) {
  if (length < 2) throw std::invalid_argument("a code needs two bytes");
  // Length 16 puts the dash at index 7, length 5 at index 2, and the smallest length, 2, at index
  // 1.
  const size_t dash = length >= 8 ? 7 : length / 2;
  for (int attempt = 0; attempt < kMaxDraws; ++attempt) {
    std::string code;
    for (size_t i = 0; i < length; ++i) code += i == dash ? '-' : CodeChar();
    if (Claim(code)) return code;
  }
  throw std::runtime_error("cannot draw a fresh code");
}

std::string CodeMaker::FreshShort() {
  return Fresh(static_cast<size_t>(rng_.Between(5, 12)));
}

std::string CodeMaker::FreshLong() {
  return Fresh(static_cast<size_t>(rng_.Between(20, 24)));
}

std::string CodeMaker::FreshVariant(const std::string& base, size_t keep) {
  if (base.size() <= keep) throw std::invalid_argument("variant of a short code");
  for (int attempt = 0; attempt < kMaxDraws; ++attempt) {
    std::string code = base;
    for (size_t i = keep; i < code.size(); ++i) {
      if (code[i] != '-') code[i] = CodeChar();
    }
    // A draw can repeat the old byte, which must differ. Were base[keep] a dash, the loop above
    // would leave it alone and no draw could pass.
    if (code[keep] == base[keep]) continue;
    if (Claim(code)) return code;
  }
  throw std::runtime_error("cannot draw a code variant");
}

std::string CodeMaker::SameKeyVariant(const std::string& base) {
  if (base.size() <= kCodeBytesInKey) throw std::invalid_argument("variant of a short code");
  for (int attempt = 0; attempt < kMaxDraws; ++attempt) {
    std::string code = base;
    for (size_t i = kCodeBytesInKey; i < code.size(); ++i) code[i] = CodeChar();
    if (code != base) return code;
  }
  throw std::runtime_error("cannot draw a code variant");
}

}  // namespace boardsim
