// The timer: host ticks become timer interrupts, which keep the BIOS count.
//
// The host says how many ticks have passed; SyncClock raises interrupt 8
// through the vector table once for each tick not yet delivered, so a
// program that hooks the timer sees every tick. After a long gap (the
// machine was not looked at for a while) the bulk of the missed ticks is
// added to the count in one step and only the last few raise interrupts.
#include "machine/bios.h"
#include "machine/pc.h"

namespace docview {

namespace {

constexpr uint64_t kMaxTimerInterrupts = 100;

uint64_t delivered = 0;  // host ticks turned into timer interrupts so far
IdleWatch tickWatch;
uint64_t presentedAt = 0;  // tick of the last LetHardwareRun that showed the screen
bool timeRead = false;     // the program read the tick count since it last waited for a key

uint32_t BiosCount() { return ReadDword(kBiosSeg, kBdaTicks); }

// With only the BIOS on the timer vectors nobody counts ticks as they come,
// so SyncClock can catch the count up whenever it is next read.
bool TicksWanted() {
  return timeRead || GetVector(kTimerInterrupt) != RegisterHandler(TimerInterrupt) ||
         GetVector(kUserTickInterrupt) != kDummyIret;
}

}  // namespace

uint64_t DeliveredTicks() { return delivered; }

void ResetClockBios(uint32_t startTicks, uint64_t hostTicks) {
  delivered = hostTicks;
  tickWatch = {};
  presentedAt = hostTicks;
  timeRead = false;
  WriteDword(kBiosSeg, kBdaTicks, startTicks);
  WriteByte(kBiosSeg, kBdaMidnight, 0);
}

void AdvanceBiosCount(uint64_t n) {
  uint64_t count = uint64_t(BiosCount()) + n;
  if (count >= kTicksPerDay) {
    count %= kTicksPerDay;
    WriteByte(kBiosSeg, kBdaMidnight, 1);
  }
  WriteDword(kBiosSeg, kBdaTicks, uint32_t(count));
}

void SyncClock() {
  uint64_t now = CurrentHost().ElapsedTicks();
  if (now <= delivered) return;
  if (now - delivered > kMaxTimerInterrupts) {
    uint64_t skipped = now - delivered - kMaxTimerInterrupts;
    delivered += skipped;
    AdvanceBiosCount(skipped);
  }
  // A timer hook may run a whole program inside the interrupt (the pop-up
  // does), which syncs the clock itself; counting `delivered` before each
  // interrupt keeps nested syncs from delivering a tick twice.
  while (delivered < now) {
    ++delivered;
    RaiseTimerInterrupt();
  }
}

void SyncAndPoll() {
  SyncClock();
  CurrentHost().PollInput();
}

void LetHardwareRun() {
  SyncAndPoll();
  if (delivered != presentedAt) {
    presentedAt = delivered;
    CurrentHost().Present();
  }
}

void SleepForKey() {
  // A host that is being ended keeps its timed sleep, so the program sees
  // the request at its next look.
  if (TicksWanted() || CurrentHost().EndRequested()) {
    CurrentHost().Idle();
  } else {
    CurrentHost().WaitInput();
  }
  timeRead = false;
  SyncClock();
}

bool IdleIfRepeated(IdleWatch& watch, bool forKey) {
  bool repeated = watch.armed && watch.tick == delivered;
  if (repeated && forKey) {
    SleepForKey();
  } else if (repeated) {
    CurrentHost().Idle();
    SyncClock();
  }
  watch.armed = true;
  watch.tick = delivered;
  return repeated;
}

// INT 8: one timer tick.
void TimerInterrupt(Registers&) {
  AdvanceBiosCount(1);
  Registers user;
  CallInterrupt(kUserTickInterrupt, user);  // the user timer hook
  OutPort(kInterruptControllerPort, kEndOfInterrupt);
}

// INT 1Ah: time of day.
void ClockInterrupt(Registers& r) {
  switch (r.ah()) {
    case 0x00: {  // read the tick count; AL = midnight passed since the last read
      timeRead = true;
      SyncAndPoll();
      IdleIfRepeated(tickWatch);
      uint32_t count = BiosCount();
      r.cx = uint16_t(count >> 16);
      r.dx = uint16_t(count);
      r.set_al(ReadByte(kBiosSeg, kBdaMidnight));
      WriteByte(kBiosSeg, kBdaMidnight, 0);
      break;
    }
    case 0x01:  // set the tick count
      WriteDword(kBiosSeg, kBdaTicks, ((uint32_t(r.cx) << 16) | r.dx) % kTicksPerDay);
      WriteByte(kBiosSeg, kBdaMidnight, 0);
      break;
    default:
      break;
  }
}

}  // namespace docview
