// Critical errors: the host's input/output errors, and a drive the tests
// made "not ready", make DOS ask interrupt 24h whether to retry, ignore or
// fail.
#include <cerrno>
#include <string>
#include <string_view>

#include "dos/dos.h"
#include "dos/dos_private.h"
#include "dos/file_table.h"

namespace docview::files {

namespace {

// The test hook's drive that is not ready: the path prefix it covers.
bool driveNotReady = false;
std::string& NotReadyPrefix() {
  static std::string prefix;
  return prefix;
}

constexpr uint8_t kCritNotReady = 0x02;
constexpr uint8_t kCritWriteFault = 0x0A;
constexpr uint8_t kCritReadFault = 0x0B;
constexpr uint8_t kCritGeneralFailure = 0x0C;
constexpr uint8_t kDriveC = 2;

enum class Answer : uint8_t { Ignore = 0, Retry = 1, Abort = 2, Fail = 3 };

// Asks interrupt 24h about a disk error (AH bit 7 clear), with the
// critical-error flag raised for the call. Abort is taken as fail: no
// program is torn down from inside a DOS call here.
Answer AskCriticalError(bool writing, uint8_t code) {
  Registers r;
  // AH: data area (bits 1-2), fail, retry and ignore allowed (bits 3-5), write (bit 0).
  r.ax = uint16_t(((writing ? 0x01 : 0x00) | 0x06 | 0x08 | 0x10 | 0x20) << 8 | kDriveC);
  r.di = code;
  WriteByte(kDosSeg, kDosCritErrFlag, uint8_t(ReadByte(kDosSeg, kDosCritErrFlag) + 1));
  CallInterrupt(kCriticalErrorInterrupt, r);
  WriteByte(kDosSeg, kDosCritErrFlag, uint8_t(ReadByte(kDosSeg, kDosCritErrFlag) - 1));
  // clang-format off
  switch (r.al()) {
    case 0: return Answer::Ignore;
    case 1: return Answer::Retry;
    default: return Answer::Fail;
  }
  // clang-format on
}

}  // namespace

bool HostIoError(int e) { return e == EIO || e == ENXIO || e == ENODEV; }

bool OnNotReadyDrive(const std::string& name) {
  return driveNotReady && name.compare(0, NotReadyPrefix().size(), NotReadyPrefix()) == 0;
}

// The critical-error code of a host error or of the drive not being ready.
uint8_t CriticalCode(int e, bool writing) {
  if (e == EIO) return writing ? kCritWriteFault : kCritReadFault;
  return e == 0 || e == ENXIO || e == ENODEV ? kCritNotReady : kCritGeneralFailure;
}

// The outcome of a critical error for the call: false to try again. On
// ignore DOS records nothing (the handler's own last-error code stays): a
// transfer reports 0 bytes done, a call on a name fails with AX = 83, as a
// call that cannot be ignored does.
bool EndCriticalError(Registers& r, bool writing, uint8_t code, bool transfer) {
  const Answer a = AskCriticalError(writing, code);
  if (a == Answer::Retry) return false;
  if (a == Answer::Ignore && transfer) {
    r.ax = 0;
    ClearCarry(r);
  } else if (a == Answer::Ignore) {
    r.ax = uint16_t(kErrFailOnInt24);
    SetCarry(r);
  } else {
    DosFail(r, kErrFailOnInt24);
  }
  return true;
}

}  // namespace docview::files

namespace docview {

void ResetDriveState() {
  files::driveNotReady = false;
  files::NotReadyPrefix().clear();
}

void SetDriveNotReady(bool notReady, std::string_view pathPrefix) {
  files::driveNotReady = notReady;
  files::NotReadyPrefix() = std::string(pathPrefix);
}

}  // namespace docview
