// One program per user and display: the first start claims a name made of the
// user and the display; a later start finds it taken and asks the program that
// holds it to show its windows instead of opening a second set.
//
// The name lives in the system's abstract socket namespace, so it goes with
// the process that held it, however that ended. Both sides check the other's
// user: another user's program is neither asked nor obeyed.
#pragma once

#include <chrono>
#include <string>

enum class HolderAnswer {
  kShown,     // the holder has been asked and said so
  kNoAnswer,  // nobody holds the name, or the holder did not answer in time
  kNotOurs,   // another user's process holds the name
};

class SingleInstance {
 public:
  explicit SingleInstance(std::string key);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the name for this process; false when another process holds it.
  bool Claim();
  // For a program that runs beside the holder (--new-instance): takes the
  // first free of the numbered names key#2, key#3, ... (up to key#99) and
  // returns its number, the program's place among those that run; 0 when
  // none is free. A number goes with its holder, for the next start to take.
  // Nobody asks the holder of a numbered name to show its windows.
  int ClaimNumber();
  // Asks the process that holds the name to show its windows.
  HolderAnswer AskHolderToShow(std::chrono::milliseconds timeout) const;
  // Readable while another start asks; -1 unless claimed.
  int ListeningFd() const { return listenFd_; }
  // Answers the starts that are asking now; returns how many of them were
  // the same user's (each a request to show the windows).
  int TakeRequests();

 private:
  bool Bind(const std::string& name);

  std::string key_;
  int listenFd_ = -1;
};

// The key of this user on display (DISPLAY or WAYLAND_DISPLAY as given).
std::string InstanceKey(const std::string& display);
