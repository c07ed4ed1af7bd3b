// DOS's interrupt 21h: a table of small handlers, one per function, and the
// interrupts DOS owns beside it (20h, 23h, 24h, 28h, 25h/26h, and its hook
// of the BIOS Ctrl-Break interrupt 1Bh).
//
// InDOS is raised for the whole of every call. The console reads wait for a
// key through the BIOS with interrupts enabled and raise interrupt 28h at
// each look, with InDOS at 1, which is when a resident program may use DOS.
// Ctrl+C read from the console, or a Ctrl-Break the BIOS reported, raises
// interrupt 23h.
#include <array>
#include <string>
#include <string_view>

#include "dos/dos.h"
#include "dos/dos_files.h"
#include "dos/dos_private.h"
#include "machine/bios.h"

namespace docview {

namespace {

using DosFunction = void (*)(Registers&);

constexpr uint8_t kCtrlC = 0x03;

// InDOS for the length of a call, also when the call ends the program.
struct InDos {
  InDos() { WriteByte(kDosSeg, kDosInDosFlag, uint8_t(ReadByte(kDosSeg, kDosInDosFlag) + 1)); }
  ~InDos() { WriteByte(kDosSeg, kDosInDosFlag, uint8_t(ReadByte(kDosSeg, kDosInDosFlag) - 1)); }
  InDos(const InDos&) = delete;
  InDos& operator=(const InDos&) = delete;
};

void Count(uint16_t field) { WriteWord(kDosSeg, field, uint16_t(ReadWord(kDosSeg, field) + 1)); }

// ---- console ----------------------------------------------------------------

void Echo(uint8_t c) {
  const char ch = char(c);
  CurrentHost().ConsoleWrite(std::string_view(&ch, 1), false);
}

bool BreakPending() { return ReadByte(kDosSeg, kDosBreakPending) != 0; }

void RaiseCtrlC() {
  WriteByte(kDosSeg, kDosBreakPending, 0);
  Registers r;
  CallInterrupt(kCtrlCInterrupt, r);
}

// One character from the keyboard: looks through the BIOS, raising the idle
// interrupt between looks, with interrupts enabled while it waits. Ctrl+C
// and Ctrl-Break go to interrupt 23h and are not returned.
uint8_t WaitConsoleKey() {
  const bool wasEnabled = InterruptsEnabled();
  EnableInterrupts();
  uint8_t c = 0;
  for (;;) {
    if (BreakPending()) RaiseCtrlC();
    Registers look;
    look.ax = 0x0100;
    CallInterrupt(kKeyboardServiceInterrupt, look);
    if ((look.flags & kFlagZero) == 0) {
      Registers take;
      CallInterrupt(kKeyboardServiceInterrupt, take);
      c = take.al();
      if (c == kCtrlC) {
        RaiseCtrlC();
        continue;
      }
      if (take.ax == 0) continue;  // the word the BIOS stores for Ctrl-Break
      break;
    }
    Registers idle;
    CallInterrupt(kDosIdleInterrupt, idle);
  }
  if (!wasEnabled) DisableInterrupts();
  return c;
}

void ReadWithEcho(Registers& r) {  // 01h
  const uint8_t c = WaitConsoleKey();
  Echo(c);
  r.set_al(c);
}

void ReadWithoutEcho(Registers& r) { r.set_al(WaitConsoleKey()); }  // 08h

void WriteCharacter(Registers& r) { Echo(r.dl()); }  // 02h

// 09h: the text at DS:DX up to a "$".
void WriteText(Registers& r) {
  std::string text;
  for (uint16_t off = r.dx;; ++off) {
    const uint8_t c = ReadByte(r.ds, off);
    if (c == '$' || text.size() >= 0xFFFF) break;
    text += char(c);
  }
  CurrentHost().ConsoleWrite(text, false);
}

// 0Ah: a line into the buffer at DS:DX (byte 0 its room, byte 1 the count
// read, then the characters and CR). Backspace takes back one character;
// a character that does not fit is refused with the bell.
void ReadLine(Registers& r) {
  const uint8_t room = ReadByte(r.ds, r.dx);
  if (room == 0) return;
  uint8_t count = 0;
  for (;;) {
    const uint8_t c = WaitConsoleKey();
    if (c == 0x0D) break;
    if (c == 0x08) {
      if (count > 0) {
        --count;
        CurrentHost().ConsoleWrite("\b \b", false);
      }
      continue;
    }
    if (c == 0 || count + 1 >= room) {
      if (c != 0) CurrentHost().Bell();
      continue;
    }
    WriteByte(r.ds, uint16_t(r.dx + 2 + count), c);
    ++count;
    Echo(c);
  }
  WriteByte(r.ds, uint16_t(r.dx + 2 + count), 0x0D);
  WriteByte(r.ds, uint16_t(r.dx + 1), count);
  Echo(0x0D);
}

// ---- process, vectors and DOS's variables -------------------------------------

void SetDta(Registers& r) { SetCurrentDta(FarPtr{r.ds, r.dx}); }  // 1Ah

void GetDta(Registers& r) {  // 2Fh
  const FarPtr dta = CurrentDta();
  r.es = dta.seg;
  r.bx = dta.off;
}

void SetVectorFn(Registers& r) { SetVector(r.al(), FarPtr{r.ds, r.dx}); }  // 25h

void GetVectorFn(Registers& r) {  // 35h
  const FarPtr v = GetVector(r.al());
  r.es = v.seg;
  r.bx = v.off;
}

void Version(Registers& r) {  // 30h: DOS 5.00
  r.ax = 0x0005;
  r.bx = 0;
  r.cx = 0;
}

void InDosAddress(Registers& r) {  // 34h
  r.es = kDosSeg;
  r.bx = kDosInDosFlag;
}

void SetPsp(Registers& r) { SetCurrentPsp(r.bx); }  // 50h
void GetPsp(Registers& r) { r.bx = CurrentPsp(); }  // 51h, 62h

void ListOfLists(Registers& r) {  // 52h
  r.es = kDosSeg;
  r.bx = kDosListOfLists;
}

[[noreturn]] void StayResident(Registers& r) {  // 31h
  throw DosProcessEnd{r.al(), true, r.dx};
}

[[noreturn]] void Terminate(Registers& r) {  // 4Ch
  throw DosProcessEnd{r.al(), false, 0};
}

void NoSuchFunction(Registers& r) { DosFail(r, kErrBadFunction); }

struct FunctionRow {
  uint8_t ah;
  DosFunction fn;
};

// DOS's functions by number.
// clang-format off
constexpr FunctionRow kFunctions[] = {
    {0x01, ReadWithEcho},      {0x02, WriteCharacter},    {0x08, ReadWithoutEcho},
    {0x09, WriteText},         {0x0A, ReadLine},          {0x1A, SetDta},
    {0x25, SetVectorFn},       {0x2F, GetDta},            {0x30, Version},
    {0x31, StayResident},      {0x34, InDosAddress},      {0x35, GetVectorFn},
    {0x3C, CreateFileFn},      {0x3D, OpenFileFn},        {0x3E, CloseFileFn},
    {0x3F, ReadFileFn},        {0x40, WriteFileFn},       {0x41, DeleteFileFn},
    {0x42, SeekFileFn},        {0x45, DuplicateHandleFn}, {0x48, AllocateMemory},
    {0x49, FreeMemory},        {0x4A, ResizeMemory},      {0x4C, Terminate},
    {0x4E, FindFirstFn},       {0x50, SetPsp},            {0x51, GetPsp},
    {0x52, ListOfLists},       {0x62, GetPsp},
};
// clang-format on

constexpr std::array<DosFunction, 256> kDispatch = [] {
  std::array<DosFunction, 256> table{};
  table.fill(NoSuchFunction);
  for (const FunctionRow& row : kFunctions) table[row.ah] = row.fn;
  return table;
}();

}  // namespace

void DosOk(Registers& r) {
  ClearCarry(r);
  SetLastError(kErrNone);
}

void DosFail(Registers& r, int code) {
  SetCarry(r);
  r.ax = uint16_t(code);
  SetLastError(code);
}

bool ReadAsciz(uint16_t seg, uint16_t off, size_t limit, std::string& out) {
  out.clear();
  for (size_t i = 0; i < limit; ++i) {
    const uint8_t c = ReadByte(seg, uint16_t(off + i));
    if (c == 0) return true;
    out += char(c);
  }
  return false;
}

// INT 21h.
void DosInterrupt(Registers& r) {
  InDos busy;
  kDispatch[r.ah()](r);
}

// INT 20h: the program ends with code 0.
void ProgramEndInterrupt(Registers&) { throw DosProcessEnd{0, false, 0}; }

// INT 1Bh as DOS hooks it: the break is acted on at the next console read.
void BreakDefault(Registers&) {
  Count(kDosBreakRuns);
  WriteByte(kDosSeg, kDosBreakPending, 1);
}

// INT 23h: DOS would end the program; this machine's shell only notes it.
void CtrlCDefault(Registers&) { Count(kDosCtrlCRuns); }

// INT 24h: nobody to ask, so the call fails.
void CriticalDefault(Registers& r) {
  Count(kDosCritRuns);
  r.set_al(3);
}

void IdleDefault(Registers&) { Count(kDosIdleRuns); }

// INT 25h and 26h: no disk to read or write sectors on.
void AbsoluteDiskInterrupt(Registers& r) {
  r.ax = 0x8002;  // the drive did not answer: not ready
  SetCarry(r);
}

int DefaultHandlerRuns(uint8_t interrupt) {
  // clang-format off
  switch (interrupt) {
    case 0x1B: return ReadWord(kDosSeg, kDosBreakRuns);
    case 0x23: return ReadWord(kDosSeg, kDosCtrlCRuns);
    case 0x24: return ReadWord(kDosSeg, kDosCritRuns);
    case 0x28: return ReadWord(kDosSeg, kDosIdleRuns);
    default: return 0;
  }
  // clang-format on
}

}  // namespace docview
