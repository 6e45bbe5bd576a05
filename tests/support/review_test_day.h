// A small hand-made contest day for the review's tests: votes written as the
// board writes post lines and read by the real parser, so that the poster
// features are the parser's own; an honest background of varied votes by
// people of their own, over the whole voting window, on which each test
// places the pattern it looks at.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "counting/records.h"
#include "counting/vote_audit.h"
#include "review/vote_review.h"
#include "tests/support/contest_options.h"

namespace review_test {

#define RT_COLON "\x81\x46"
#define RT_AT "\x81\x97"

// The work of name n: names below 100 are of one work, names from 100 on
// each of a work of its own.
inline std::string WorkOf(int n) {
  return n < 100 ? "work" : "work" + std::to_string(n);
}

// A name as stored and as a vote writes it.
inline std::string Stored(int n) {
  return "<<name" + std::to_string(n) + RT_AT + WorkOf(n) + ">>";
}
inline std::string Written(int n) {
  return "&lt;&lt;name" + std::to_string(n) + RT_AT + WorkOf(n) + "&gt;&gt;";
}

struct Vote {
  int second = 12 * 3600;
  std::string id;          // board ID; empty: a fresh one
  std::vector<int> names;  // numbers of the names, in order
  std::string words;       // the poster's own words after the names
  std::string code;        // empty: a fresh random code
  int layout = 0;          // 0: code, names, words; 1: names, words, code
  std::string nameField = "\x96\xBC\x96\xB3\x82\xB5\x82\xB3\x82\xF1";  // the default
  bool chatter = false;  // a post of words alone, with no code: no vote
};

// A small fixed generator, the same with every standard library.
struct Lcg {
  uint64_t state;
  uint32_t Next(uint32_t bound) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>((state >> 33) % bound);
  }
};

class Day {
 public:
  explicit Day(uint64_t seed = 7) : random_{seed} {}

  // count honest votes, each by its own poster, at random times of the
  // window, for one to three of `names` names, with varied layouts and words.
  void Background(int count, int names = 20) {
    static const char* kWords[] = {"", "", "", "yoroshiku", "ganbare", "(^^)", "onegai"};
    for (int i = 0; i < count; ++i) {
      Vote v;
      v.second = 3600 + static_cast<int>(random_.Next(22 * 3600));
      const int n = 1 + (random_.Next(10) < 7 ? 0 : 1 + static_cast<int>(random_.Next(2)));
      for (int k = 0; k < n; ++k) v.names.push_back(1 + static_cast<int>(random_.Next(names)));
      v.words = kWords[random_.Next(7)];
      v.layout = static_cast<int>(random_.Next(2));
      Add(v);
    }
  }

  // count posts without a vote at random times of [from, to).
  void Chatter(int count, int from = 3600, int to = 23 * 3600) {
    static const char* kWords[] = {"kita", "www", "mita?", "kawaii", "sugoi"};
    for (int i = 0; i < count; ++i) {
      Vote v;
      v.second = from + static_cast<int>(random_.Next(static_cast<uint32_t>(to - from)));
      v.words = kWords[random_.Next(5)];
      v.chatter = true;
      Add(v);
    }
  }

  // Adds a vote; returns its post number.
  int Add(Vote v) {
    if (v.id.empty()) v.id = FreshId();
    if (v.code.empty()) v.code = FreshCode();
    votes_.push_back(v);
    return static_cast<int>(votes_.size());
  }

  std::string FreshId() {
    return Random(8, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
  }
  std::string FreshCode() {
    std::string code = Random(16, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    code[7] = '-';
    return code;
  }

  // The day's votes as one thread, posts in time order (the post numbers
  // Add returned are not the page's: see NumberOf).
  ThreadCache Cache() const {
    std::vector<size_t> order(votes_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return votes_[a].second < votes_[b].second; });
    std::string page = "<html><body><dl>\n";
    for (size_t p = 0; p < order.size(); ++p)
      page += Line(static_cast<int>(p + 1), votes_[order[p]]) + "\n";
    page += "</dl></body></html>\n";
    ThreadCache cache;
    ThreadRecord thread;
    thread.LoadFromBody("http://board.test/test/read.cgi/vote/1151700000/", page, LocalTimeNow);
    cache.threads.push_back(std::move(thread));
    return cache;
  }

  static CounterOptions Options() {
    CounterOptions options = SimulatedDayOptions();
    options.useNameList = false;
    return options;
  }

  const std::vector<Vote>& Votes() const { return votes_; }

 private:
  std::string Random(int size, std::string_view alphabet) {
    std::string text;
    for (int i = 0; i < size; ++i)
      text += alphabet[random_.Next(static_cast<uint32_t>(alphabet.size()))];
    return text;
  }

  static std::string Line(int number, const Vote& v) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "2006/07/01(\x93\x79) %02d:%02d:%02d", v.second / 3600,
                  v.second / 60 % 60, v.second % 60);
    std::string names;
    for (const int n : v.names) names += Written(n) + "<br>";
    const std::string code = "[[" + v.code + "]]";
    const std::string body = v.chatter       ? v.words
                             : v.layout == 0 ? code + "<br>" + names + v.words
                                             : names + v.words + " " + code;
    return "<dt>" + std::to_string(number) + " " RT_COLON "<font color=green><b>" + v.nameField +
           "</b></font>" RT_COLON + stamp + " ID:" + v.id + "<dd> " + body + " <br><br>";
  }

  Lcg random_;
  std::vector<Vote> votes_;
};

// The day counted and reviewed.
struct Reviewed {
  ThreadCache cache;
  CounterOptions options;
  TallyResult result;
  VoteAudit audit;
  VoteReview review;

  // The cluster of id, or nullptr.
  const ReviewCluster* Cluster(const std::string& id) const {
    for (const ReviewCluster& c : review.clusters) {
      if (c.id == id) return &c;
    }
    return nullptr;
  }
  // The cluster one of whose signals has this key, or nullptr.
  const ReviewCluster* ClusterWithSignal(const std::string& key) const {
    for (const ReviewCluster& c : review.clusters) {
      for (const ReviewSignal& s : c.signals) {
        if (s.key == key) return &c;
      }
    }
    return nullptr;
  }
  // The first cluster with a signal of kind, or nullptr.
  const ReviewCluster* ClusterOf(SignalKind kind) const {
    for (const ReviewCluster& c : review.clusters) {
      for (const ReviewSignal& s : c.signals) {
        if (s.kind == kind) return &c;
      }
    }
    return nullptr;
  }
};

inline Reviewed Review(const Day& day, const ReviewSettings& settings = {}) {
  Reviewed r{day.Cache(), Day::Options(), {}, {}, {}};
  r.cache.Tally(r.result, r.options, LocalTimeNow, &r.audit);
  r.review = ReviewVotes(r.cache, r.options, r.result, r.audit, settings);
  return r;
}

#undef RT_COLON
#undef RT_AT

}  // namespace review_test
