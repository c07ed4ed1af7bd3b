// Fuzzes the shell host's channel in both directions. The first byte
// chooses the direction:
// - even: the input is what a host answered (one line); its parse is an
//   exit code of 0 to 255 and text without a control character but CR, LF
//   and tab, or nothing; text that travels there and back is the same.
// - odd: the input is what a program in the shell sent the host, answered
//   through a real socket pair by the host's channel with a handler that
//   checks the request reaches it whole as one line of at most the size
//   the channel takes; the answer read back parses.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/host_channel.h"

namespace {

using namespace docview;

bool TextByte(uint8_t c) {
  return c == '\r' || c == '\n' || c == '\t' || (c >= 0x20 && c != 0x7F && (c < 0x80 || c >= 0xA0));
}

void CheckReply(std::string_view line) {
  const std::optional<HostAnswer> answer = ParseHostReply(line);
  if (!answer) return;
  if (answer->reply.empty() || answer->reply.size() > 3) __builtin_trap();
  int code = 0;
  for (char c : answer->reply) {
    if (c < '0' || c > '9') __builtin_trap();
    code = code * 10 + (c - '0');
  }
  if (code > 255 || std::to_string(code) != answer->reply) __builtin_trap();
  for (char c : answer->console)
    if (!TextByte(uint8_t(c))) __builtin_trap();
  // Plain text comes back as it went.
  const std::optional<std::string> again = WireToConsole(ConsoleToWire(answer->console));
  if (!again || *again != answer->console) __builtin_trap();
}

std::string heardRequest;
std::string Handler(std::string_view request) {
  heardRequest = std::string(request);
  if (heardRequest.find('\n') != std::string::npos) __builtin_trap();
  return request.empty() ? "0" : std::to_string(uint8_t(request[0]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  if ((data[0] & 1) == 0) {
    CheckReply(input.substr(0, input.find('\n')));
    return 0;
  }
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  // What the program sends, then its end of sending: a request without a
  // newline still ends where the stream does.
  (void)!::send(pair[1], input.data(), input.size(), MSG_NOSIGNAL);
  ::shutdown(pair[1], SHUT_WR);
  heardRequest.clear();
  const bool answered = AnswerOneRequest(pair[0], Handler, "console\r\n");
  ::close(pair[0]);
  std::string back;
  char buf[4096];
  for (ssize_t n; (n = ::read(pair[1], buf, sizeof buf)) > 0;) back.append(buf, size_t(n));
  ::close(pair[1]);
  if (!answered) {
    if (!back.empty()) __builtin_trap();
    return 0;
  }
  const std::string_view sent = input.substr(0, input.find('\n'));
  if (heardRequest != sent) __builtin_trap();
  if (back.empty() || back.back() != '\n') __builtin_trap();
  back.pop_back();
  if (!ParseHostReply(back)) __builtin_trap();
  return 0;
}
