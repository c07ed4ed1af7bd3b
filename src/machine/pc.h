// The virtual PC: the part of an IBM PC that the viewer talks to, without a CPU.
//
// A 1 MiB real-mode memory image addressed as segment:offset holds the
// interrupt vector table (0000:0000), the BIOS data area (0040:0000), the
// viewer program's own memory (see memory_map.h) and text video memory
// (B800:0000, or B000:0000 on a monochrome adapter). Interrupt handlers are
// C++ functions registered at far addresses; CallInterrupt looks the vector
// up in the table and runs whatever handler is found there, so hooking and
// chaining work as on the real machine. The BIOS services (10h video, 16h
// keyboard, 1Ah clock, 9 keyboard hardware, 8 timer, 13h disk, 14h serial,
// 17h printer) and DOS (21h and its companions, see dos.h) are installed by
// ResetMachine. What the machine shows and reads (a terminal, or a test
// script) is a Host.
#pragma once

#include <cstdint>
#include <string_view>

#include "machine/keys.h"

namespace docview {

struct FarPtr {
  uint16_t seg = 0;
  uint16_t off = 0;
  uint32_t Linear() const { return (uint32_t(seg) << 4) + off; }
  bool operator==(const FarPtr&) const = default;
};

// Register record of an interrupt call, in the order the pop-up code's
// eight-word record uses: AX, BX, CX, DX, BP, SI, DI, flags. DS and ES are
// kept for services that take addresses.
struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, bp = 0, si = 0, di = 0, flags = 0;
  uint16_t ds = 0, es = 0;
  uint8_t ah() const { return uint8_t(ax >> 8); }
  uint8_t al() const { return uint8_t(ax); }
  uint8_t bh() const { return uint8_t(bx >> 8); }
  uint8_t bl() const { return uint8_t(bx); }
  uint8_t ch() const { return uint8_t(cx >> 8); }
  uint8_t cl() const { return uint8_t(cx); }
  uint8_t dh() const { return uint8_t(dx >> 8); }
  uint8_t dl() const { return uint8_t(dx); }
  void set_ah(uint8_t v) { ax = uint16_t((ax & 0x00FF) | (v << 8)); }
  void set_al(uint8_t v) { ax = uint16_t((ax & 0xFF00) | v); }
  void set_bh(uint8_t v) { bx = uint16_t((bx & 0x00FF) | (v << 8)); }
  void set_bl(uint8_t v) { bx = uint16_t((bx & 0xFF00) | v); }
  void set_ch(uint8_t v) { cx = uint16_t((cx & 0x00FF) | (v << 8)); }
  void set_cl(uint8_t v) { cx = uint16_t((cx & 0xFF00) | v); }
};

constexpr uint16_t kFlagCarry = 0x0001;
constexpr uint16_t kFlagZero = 0x0040;

// The carry flag, by which BIOS and DOS services report failure.
inline void ClearCarry(Registers& r) { r.flags &= uint16_t(~kFlagCarry); }
inline void SetCarry(Registers& r) { r.flags |= kFlagCarry; }
inline bool Carry(const Registers& r) { return (r.flags & kFlagCarry) != 0; }

// ---- memory image -------------------------------------------------------
constexpr uint32_t kMemorySize = 1u << 20;

uint8_t* MemPtr(uint16_t seg, uint16_t off);  // host pointer into the image
uint8_t ReadByte(uint16_t seg, uint16_t off);
void WriteByte(uint16_t seg, uint16_t off, uint8_t v);
uint16_t ReadWord(uint16_t seg, uint16_t off);  // little-endian
void WriteWord(uint16_t seg, uint16_t off, uint16_t v);
uint32_t ReadDword(uint16_t seg, uint16_t off);
void WriteDword(uint16_t seg, uint16_t off, uint32_t v);

// BIOS data area fields (segment 0040h) the viewer reads or writes.
constexpr uint16_t kBiosSeg = 0x0040;
constexpr uint16_t kBdaShiftState = 0x0017;   // byte: shift/ctrl/alt/locks
constexpr uint16_t kBdaKbdHead = 0x001A;      // word: keyboard buffer head
constexpr uint16_t kBdaKbdTail = 0x001C;      // word: keyboard buffer tail
constexpr uint16_t kBdaKbdBuffer = 0x001E;    // 16 words
constexpr uint16_t kBdaVideoMode = 0x0049;    // byte
constexpr uint16_t kBdaColumns = 0x004A;      // word
constexpr uint16_t kBdaRegenLength = 0x004C;  // word: bytes per display page
constexpr uint16_t kBdaPageStart = 0x004E;    // word
constexpr uint16_t kBdaCursorPos = 0x0050;    // 8 words, one per page (col, row)
constexpr uint16_t kBdaCursorShape = 0x0060;  // word: end, start scan line
constexpr uint16_t kBdaActivePage = 0x0062;   // byte
constexpr uint16_t kBdaCrtcBase = 0x0063;     // word: 3B4h mono, 3D4h colour
constexpr uint16_t kBdaTicks = 0x006C;        // dword: timer ticks since midnight
constexpr uint16_t kBdaMidnight = 0x0070;     // byte: midnight passed
constexpr uint16_t kBdaRowsMinus1 = 0x0084;   // byte: rows - 1
constexpr uint16_t kBdaCharHeight = 0x0085;   // word: scan lines per character
constexpr uint32_t kTicksPerDay = 0x1800B0;

// ---- interrupts ---------------------------------------------------------
using InterruptHandler = void (*)(Registers&);

// Gives a C++ handler a far address of its own (in the BIOS ROM area) so a
// vector can point at it. Registering the same function twice gives the
// same address.
FarPtr RegisterHandler(InterruptHandler fn);
FarPtr GetVector(uint8_t n);
void SetVector(uint8_t n, FarPtr p);
// Runs the handler the vector of interrupt n points at; a vector that points
// at no registered handler behaves as an IRET. A software interrupt leaves
// the interrupt-enable flag as it is.
void CallInterrupt(uint8_t n, Registers& r);
// The same with the registers a call takes, giving back those it returns.
Registers CallInterruptWith(uint8_t n, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0,
                            uint16_t ds = 0, uint16_t es = 0);
// Runs the handler at a far address (chaining to a previous vector). An
// address holding a far jump (EAh, offset, segment) runs the jump's target,
// as a driver's entry stub does.
void CallFar(FarPtr p, Registers& r);

// The interrupt-enable flag (CLI, STI). Hardware interrupts (8 from the
// clock's ticks, 9 from key presses) raised while it is clear are held, keys
// in order and ticks counted, and delivered when it is set again. A hardware
// interrupt's handler starts with the flag clear and the flag is put back as
// it was when the handler returns. The flag is set at power-on.
void DisableInterrupts();
void EnableInterrupts();
bool InterruptsEnabled();

// ---- the PC's numbers ---------------------------------------------------------
// The interrupts of the BIOS and DOS, by what each does.
// clang-format off
constexpr uint8_t kTimerInterrupt           = 0x08;  // the timer's tick (hardware)
constexpr uint8_t kKeyboardInterrupt        = 0x09;  // a key at the keyboard controller (hardware)
constexpr uint8_t kVideoInterrupt           = 0x10;  // the video BIOS
constexpr uint8_t kDiskInterrupt            = 0x13;  // the disk BIOS
constexpr uint8_t kSerialInterrupt          = 0x14;  // the serial ports' BIOS
constexpr uint8_t kKeyboardServiceInterrupt = 0x16;  // the keyboard BIOS
constexpr uint8_t kPrinterInterrupt         = 0x17;  // the printer BIOS
constexpr uint8_t kClockInterrupt           = 0x1A;  // the time of day
constexpr uint8_t kBreakInterrupt           = 0x1B;  // Ctrl+Break, from the keyboard BIOS
constexpr uint8_t kUserTickInterrupt        = 0x1C;  // the user's hook on each tick
constexpr uint8_t kProgramEndInterrupt      = 0x20;  // DOS: end the program
constexpr uint8_t kDosInterrupt             = 0x21;  // DOS's functions
constexpr uint8_t kTerminateInterrupt       = 0x22;  // DOS: where a program returns to
constexpr uint8_t kCtrlCInterrupt           = 0x23;  // DOS: Ctrl+C
constexpr uint8_t kCriticalErrorInterrupt   = 0x24;  // DOS: retry, ignore or fail
constexpr uint8_t kAbsoluteReadInterrupt    = 0x25;  // DOS: read sectors
constexpr uint8_t kAbsoluteWriteInterrupt   = 0x26;  // DOS: write sectors
constexpr uint8_t kDosIdleInterrupt         = 0x28;  // DOS: waiting for input
constexpr uint8_t kEmsInterrupt             = 0x67;  // the expanded memory manager
// clang-format on

// I/O ports the viewer uses: the interrupt controller, the keyboard
// controller, the CRT controller and the adapter status.
constexpr uint16_t kInterruptControllerPort = 0x20;  // 8259 commands
constexpr uint8_t kEndOfInterrupt = 0x20;            // its command that ends a hardware interrupt
constexpr uint16_t kKeyboardDataPort = 0x60;         // the make code of the last key
constexpr uint16_t kKeyboardControlPort = 0x61;
constexpr uint8_t kKeyboardAcknowledge = 0x80;  // 61h's bit that, set and cleared, takes the key
uint8_t InPort(uint16_t port);
void OutPort(uint16_t port, uint8_t v);
// What the machine noted of the two control ports since the reset: end-of-
// interrupt commands (kEndOfInterrupt to its port) and keyboard
// acknowledgements (kKeyboardAcknowledge set, then cleared again).
uint64_t EndOfInterruptCount();
uint64_t KeyboardAcknowledgeCount();

// The CRT controller's index port (its data port follows), as the BIOS data
// area notes it, and the adapter status port six above it.
constexpr uint16_t kMonoCrtc = 0x3B4;
constexpr uint16_t kColourCrtc = 0x3D4;
constexpr uint16_t kMonoStatus = kMonoCrtc + 6;      // 3BAh: bit 7 changes on a Hercules adapter
constexpr uint16_t kColourStatus = kColourCrtc + 6;  // 3DAh: bit 0 is the horizontal retrace

// ---- the adapter the machine presents ------------------------------------
enum class AdapterKind : uint8_t {
  Mda,        // monochrome display adapter
  Hercules,   // monochrome with the Hercules status bit
  Cga,        // colour graphics adapter
  EgaColour,  // enhanced adapter, enhanced colour display
  EgaMono,    // enhanced adapter on a monochrome display
  VgaColour,  // VGA-class, colour analog display
  VgaMono,    // VGA-class, monochrome analog display on the colour controller
  McgaColour,
  McgaMono,
  VgaMonoController,  // VGA-class in monochrome mode 7 (controller at 3B4h)
};

// ---- keyboard events ----------------------------------------------------
// A key press as the keyboard controller and BIOS see it: the make code that
// appears on port 60h, the character the BIOS would store (0 for extended
// keys), the BIOS scan code stored with it (differs from the make code for
// Alt/Ctrl/Shift variants of function keys), and the shift state that is in
// 0040:0017 while the key goes down.
struct KeyEvent {
  uint8_t makeCode = 0;
  uint8_t ascii = 0;
  uint8_t biosScan = 0;
  uint8_t shiftState = 0;
};

// Shift-state bits of 0040:0017.
constexpr uint8_t kShiftRight = 0x01;
constexpr uint8_t kShiftLeft = 0x02;
constexpr uint8_t kShiftCtrl = 0x04;
constexpr uint8_t kShiftAlt = 0x08;

// Delivers a key press: sets the shift state, latches the make code on port
// 60h and raises interrupt 9 through the vector table (the BIOS handler then
// stores the key in the keyboard buffer).
void PressKey(const KeyEvent& k);
// The key event a KeyCode comes from on a PC keyboard.
KeyEvent KeyEventFor(KeyCode keyCode);

// ---- the host: what the machine runs in ----------------------------------
class Host {
 public:
  virtual ~Host() = default;
  // Ticks (18.2 a second) since the machine started; the machine turns
  // these into timer interrupts and the BIOS count.
  virtual uint64_t ElapsedTicks() = 0;
  // The program has nothing to do until the next tick or a key: show the
  // screen and block until then. Delivers any keys that arrived (PressKey).
  virtual void Idle() = 0;
  // The program waits for a key and nothing needs a tick in time (the clock
  // is brought up to date when next read): show the screen and block until
  // a key, a signal or a resize, with no timed wake-up. Delivers the keys.
  virtual void WaitInput() { Idle(); }
  // Deliver keys that arrived without blocking.
  virtual void PollInput() = 0;
  // Make the display show video memory now.
  virtual void Present() = 0;
  virtual void Bell() = 0;
  // Console output outside the full-screen display (DOS function 09h/40h).
  virtual void ConsoleWrite(std::string_view bytes, bool error) = 0;
  // Largest text row count the display can show: 50 or 43 when that many
  // rows fit, else 25, or 24 on a display too short for 25 (the smallest
  // mode: a display shorter still asks to grow instead).
  virtual int MaxRows() = 0;
  // The program is asked to end from outside the keyboard: the terminal hung
  // up or its input ended, or a SIGTERM. Stays set once it is.
  virtual bool EndRequested() { return false; }
  // Ends the process as the request would have ended it without the
  // program's own way out (the signal's default action), display given back.
  virtual void EndAsRequested() {}
  // What the display shows is not known any more (something else wrote to
  // it): the next Present shows the whole of video memory afresh.
  virtual void Repaint() {}
};

struct MachineConfig {
  AdapterKind adapter = AdapterKind::VgaColour;
  int rows = 25;            // text rows at power-on (24, 25, 43 or 50; 24 for a display too short for 25)
  uint32_t startTicks = 0;  // BIOS tick count at power-on (time of day)
  // Enhanced adapter's configuration switches (INT 10h 12h BL=10h, CL):
  // 9 is an enhanced colour display; 6 or 7 a 200-line colour display.
  uint8_t egaSwitches = 0x09;
  // Expanded memory in KiB (a multiple of 16); 0 = no expanded memory
  // manager (interrupt 67h is a bare IRET).
  uint32_t emsKilobytes = 0;
};

// Clears the image, lays out the BIOS data area, installs the BIOS handlers
// and makes `host` the machine's host: the machine without DOS (the full
// reset, DOS included, is ResetMachine in dos/dos.h). The host must outlive
// the machine's use.
void ResetMachineCore(Host& host, const MachineConfig& config);
Host& CurrentHost();
// The host is going away: if it is the machine's host, a host that shows
// nothing and has no keys takes its place.
void DetachHost(Host& host);

// Brings the BIOS tick count up to date, raising interrupt 8 once per tick
// that passed (many missed ticks at once are added in one step).
void SyncClock();

}  // namespace docview
