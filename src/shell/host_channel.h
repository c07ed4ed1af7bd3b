// The channel from programs run inside the shell host to the host's
// virtual PC, so that a viewer started in that shell reaches the copy
// resident there ("in the same PC"): its removal request or its question
// whether a copy is resident is sent to the host, which performs it on its
// machine and answers.
//
// The host listens on a Unix socket in a directory of its own (mode 0700)
// and names the socket in the environment the shell inherits. It answers
// only processes of its own user (their credentials, from the socket) in
// the shell's session: a viewer run anywhere else, or by another user,
// gets no answer, as does one whose environment names a host that is gone.
// The viewer checks the host the same way before it asks. A host killed
// with SIGKILL leaves its directory; the user's next host removes it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace docview {

constexpr const char* kHostChannelVariable = "DOCVIEW_HOST_CHANNEL";

// What the host answered: its reply (one line) and what the request wrote
// on the host's console meanwhile (for the asking program to write on its
// own).
struct HostAnswer {
  std::string reply;
  std::string console;
};
// The answer of the host named in the environment to `request` (one line,
// without a newline), or nothing when there is no host to ask: no name, a
// name of a host that is gone, a host that does not answer this process
// within a second, or one that is not this user's own (a socket outside a
// directory of the user's with mode 0700, or another user's process at its
// other end): such a one is never sent the request.
std::optional<HostAnswer> AskHost(std::string_view request);

// How the host answers a request (the layers above decide).
using HostRequestHandler = std::string (*)(std::string_view request);
// The console text of an answer as it travels: hexadecimal digits.
std::string ConsoleToWire(std::string_view text);
// And back: nothing for digits that are not pairs of hexadecimal digits;
// of what they spell, only text (no control character but CR, LF and tab),
// so that nothing a host sends reaches the terminal as is.
std::optional<std::string> WireToConsole(std::string_view wire);
// The reply line of a host ("CODE" or "CODE\tCONSOLE", CODE 0 to 255 in
// decimal) as data; nothing for any other line.
std::optional<HostAnswer> ParseHostReply(std::string_view line);

// The host's side of one connection: reads its request (one line, within
// the channel's wait and size) and writes `handler`'s reply with the
// console text; false when no request came.
bool AnswerOneRequest(int fd, HostRequestHandler handler, const std::string& console);

class HostChannel {
 public:
  // Creates the directory and the socket in the runtime directory, else in
  // TMPDIR, else in /tmp, after removing the directories there of this
  // user's hosts that are gone; nullptr when none serves (the host runs
  // without the channel). The host's own environment loses the name of
  // a host it runs inside: its own runs are its own machine's.
  static std::unique_ptr<HostChannel> Open();
  // The socket's path, for the shell's environment (kHostChannelVariable).
  const std::string& Name() const { return path_; }
  // Removes the socket and its directory.
  ~HostChannel();
  HostChannel(const HostChannel&) = delete;
  HostChannel& operator=(const HostChannel&) = delete;

  int Descriptor() const { return listening_; }
  // The session whose processes are answered (the shell's).
  void AnswerSession(int sessionId) { session_ = sessionId; }
  // Takes one waiting connection and answers it: `handler`'s reply, and
  // the console text `console` holds once the handler has run.
  void Serve(HostRequestHandler handler, const std::string& console);

 private:
  HostChannel() = default;
  static std::unique_ptr<HostChannel> OpenIn(const std::string& base);
  int listening_ = -1;
  int session_ = -1;
  std::string dir_, path_;
};

}  // namespace docview
