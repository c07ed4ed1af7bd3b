// The pieces of the virtual PC's BIOS, as the machine core wires them up.
//
// pc.cpp owns the memory image, the vector table and the port dispatch;
// each BIOS service lives in its own file and is reset and installed from
// ResetMachine through these calls. Only the machine and DOS include this header.
#pragma once

#include <cstdint>

#include "machine/memory_map.h"
#include "machine/pc.h"

namespace docview {

// The IRET every unused vector points at (the address real BIOSes use).
constexpr FarPtr kDummyIret{kRomSeg, 0xFF53};

// Video BIOS and the adapter hardware (bios_video.cpp).
void ResetVideoBios(const MachineConfig& config, int maxRows);
void VideoInterrupt(Registers& r);  // INT 10h
// Output the host passes to its display through the video BIOS (a program
// relayed to the terminal writes there, as DOS's console output goes through
// interrupt 10h): function kHostOutputFunction calls `output(context)`, so
// whoever counts video calls counts it too.
constexpr uint8_t kHostOutputFunction = 0x7F;
void SetHostOutput(void (*output)(void*), void* context);
// Adapter ports (CRT controller, status); false when the port is not the adapter's.
bool VideoPortIn(uint16_t port, uint8_t& value);
bool VideoPortOut(uint16_t port, uint8_t value);

// Keyboard BIOS (bios_keyboard.cpp).
void ResetKeyboardBios();
void KeyboardHardwareInterrupt(Registers& r);  // INT 9
void KeyboardInterrupt(Registers& r);          // INT 16h
const KeyEvent& LatchedKey();                  // the event behind port 60h
// Key presses that reached the BIOS's interrupt 9 handler since the reset:
// a press that leaves the count as it was was taken by a hook before it.
uint64_t KeysReachingBios();
void LatchKey(const KeyEvent& k);

// BIOS services without devices (bios_services.cpp).
void DiskBiosInterrupt(Registers& r);     // INT 13h
void SerialBiosInterrupt(Registers& r);   // INT 14h
void PrinterBiosInterrupt(Registers& r);  // INT 17h

// Timer and clock (bios_clock.cpp).
void ResetClockBios(uint32_t startTicks, uint64_t hostTicks);
void TimerInterrupt(Registers& r);  // INT 8
void ClockInterrupt(Registers& r);  // INT 1Ah
// Count of ticks delivered to the machine so far (host ticks, not the BIOS count).
uint64_t DeliveredTicks();

// Raises the timer's hardware interrupt (held while interrupts are disabled).
void RaiseTimerInterrupt();

// Adds n ticks to the BIOS count, wrapping at midnight.
void AdvanceBiosCount(uint64_t n);

// Busy-poll detection: a service that finds nothing new remembers the tick
// of that look; looking again within the same tick means the program is
// polling, and the service lets the host sleep (Host::Idle) first.
struct IdleWatch {
  bool armed = false;
  uint64_t tick = 0;
};
// What every polling service does first: bring the clock up to date and
// let the host deliver keys that have arrived.
void SyncAndPoll();
// Called when a look found nothing new: on the second such look in one tick
// the host sleeps once (and the clock is synced again); returns whether it
// slept. Arms the watch for the next look. A keyboard look sleeps as
// SleepForKey does.
bool IdleIfRepeated(IdleWatch& watch, bool forKey = false);
// The program waits for a key: the host sleeps until the next tick while
// ticks are wanted in time (a hook on interrupt 8 or 1Ch, or the program read
// the count since its last wait), else until a key, a signal or a resize.
// The clock is synced afterwards.
void SleepForKey();
inline void Disarm(IdleWatch& watch) { watch.armed = false; }
// Work that does not look at the keyboard for a while (the reads of a long
// scan): as on a PC, the timer and keyboard interrupts come in meanwhile,
// and the display shows video memory, once a tick at most. Never sleeps.
void LetHardwareRun();

}  // namespace docview
