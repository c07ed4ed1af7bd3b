// DOS's interrupt 21h: its small functions by table, the file service going
// through it, critical errors through interrupt 24h, the console reads with
// the idle interrupt and Ctrl+C, and the ends of a program.
#include "dos/dos.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/dos_files.h"
#include "machine/memory_map.h"
#include "support/doc_fixture.h"
#include "support/dos_calls.h"
#include "support/param_names.h"
#include "support/test_files.h"
#include "support/test_pc.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

// ---- the small functions ------------------------------------------------------

struct FunctionCase {
  const char* name;
  // The whole AX of the call: the function in AH, and in AL a subfunction or argument.
  uint16_t ax;
  uint16_t wantAx, wantBx, wantEs;  // 0xFFFF: not checked
};

void PrintTo(const FunctionCase& c, std::ostream* os) { *os << c.name; }

class DosFunction : public testing::TestWithParam<FunctionCase> {};

TEST_P(DosFunction, AnswersInTheRegisters) {
  TestPc pc;
  const FunctionCase& c = GetParam();
  const Registers r = Dos(c.ax);
  if (c.wantAx != 0xFFFF) {
    EXPECT_EQ(r.ax, c.wantAx);
  }
  if (c.wantBx != 0xFFFF) {
    EXPECT_EQ(r.bx, c.wantBx);
  }
  if (c.wantEs != 0xFFFF) {
    EXPECT_EQ(r.es, c.wantEs);
  }
}

// The version answer 0005h is major 5 in AL and minor 0 in AH. The two address functions answer in
// ES:BX, so their AX is left unchecked, and an unknown function gives its error code in AX.
INSTANTIATE_TEST_SUITE_P(
    Functions, DosFunction,
    testing::Values(FunctionCase{"Version5", 0x3000, 0x0005, 0xFFFF, 0xFFFF},
                    FunctionCase{"InDosAddress", 0x3400, 0xFFFF, kDosInDosFlag, kDosSeg},
                    FunctionCase{"ListOfLists", 0x5200, 0xFFFF, kDosListOfLists, kDosSeg},
                    FunctionCase{"UnknownFunction", 0x7700, kErrBadFunction, 0xFFFF, 0xFFFF}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Dos, TheCriticalErrorFlagIsTheByteBeforeInDosAndTheChainIsBeforeTheList) {
  TestPc pc;
  const Registers in = Dos(0x3400);
  // The byte is read after the call has returned, so InDOS is back at zero here.
  EXPECT_EQ(ReadByte(in.es, in.bx), 0);
  EXPECT_EQ(uint16_t(in.bx - 1), kDosCritErrFlag);
  const Registers lol = Dos(0x5200);
  // The word just below the list of lists holds the segment of the first memory block header,
  // which is where a program that walks the chain starts.
  EXPECT_EQ(ReadWord(lol.es, uint16_t(lol.bx - 2)), kFirstMcbSeg);
}

TEST(Dos, VectorsAndTheTransferAddressGoBothWays) {
  TestPc pc;
  // Function 25h takes the vector number in AL and the address in DS:DX, while 35h gives it back
  // in ES:BX. The transfer address below follows the same pattern, set from DS:DX by 1Ah and read
  // in ES:BX by 2Fh.
  Dos(0x2512, 0, 0, 0x5678, 0x1234);
  EXPECT_EQ(GetVector(0x12), (FarPtr{0x1234, 0x5678}));
  const Registers v = Dos(0x3512);
  EXPECT_EQ((FarPtr{v.es, v.bx}), (FarPtr{0x1234, 0x5678}));
  Dos(0x1A00, 0, 0, 0x0100, 0x2000);
  const Registers dta = Dos(0x2F00);
  EXPECT_EQ((FarPtr{dta.es, dta.bx}), (FarPtr{0x2000, 0x0100}));
}

// InDOS is raised for a call, and back after it, even when it ends the program.
TEST(Dos, InDosIsRaisedForTheCallOnly) {
  TestPc pc;
  // Static because the handler is a lambda without captures; -1 stands for a handler that was not
  // run.
  static int seen;
  seen = -1;
  SetVector(0x24, RegisterHandler([](Registers& r) {
              // Both flags are packed into one number, InDOS in the high digit and the critical
              // error flag in the low one, so 1 and 1 give 11h. AL 3 then answers "fail", which
              // makes the open below return -1.
              seen = ReadByte(kDosSeg, kDosInDosFlag) * 16 + ReadByte(kDosSeg, kDosCritErrFlag);
              r.set_al(3);
            }));
  SetDriveNotReady(true);
  EXPECT_EQ(DosOpen(TestDirectory() + "/any", OpenMode::Read), -1);
  EXPECT_EQ(seen, 0x11);  // in DOS, in a critical error
  EXPECT_EQ(ReadByte(kDosSeg, kDosInDosFlag), 0);
  EXPECT_EQ(ReadByte(kDosSeg, kDosCritErrFlag), 0);
  // 4C07h carries exit code 7 in AL; 3100h carries code 0 and the paragraphs to keep in DX. Both
  // calls get DX 20h, but it must count for the resident end alone.
  for (uint16_t ax : {uint16_t(0x4C07), uint16_t(0x3100)}) {
    // A program's end leaves the call as a DosProcessEnd exception, so coming back normally is the
    // failure. InDOS has to be lowered on this way out too.
    try {
      Dos(ax, 0, 0, 0x20);
      ADD_FAILURE() << "no end";
    } catch (const DosProcessEnd& end) {
      EXPECT_EQ(end.exitCode, ax == 0x4C07 ? 7 : 0);
      EXPECT_EQ(end.resident, ax == 0x3100);
      EXPECT_EQ(end.keepParagraphs, ax == 0x3100 ? 0x20 : 0);
    }
    EXPECT_EQ(ReadByte(kDosSeg, kDosInDosFlag), 0);
  }
}

// ---- files through interrupt 21h -------------------------------------------------

FarPtr previousDos;
int dosCalls[256];

void CountingDos(Registers& r) {
  ++dosCalls[r.ah()];
  // Passing on the same registers lets the caller get its results as if the counter were not
  // there.
  CallFar(previousDos, r);
}

TEST(DosFiles, TheFileServiceGoesThroughInterrupt21) {
  TestPc pc;
  // The counters are globals that outlive a test, so they are cleared before the handler goes in.
  std::memset(dosCalls, 0, sizeof dosCalls);
  // The old vector must be saved before the new one is set; otherwise the counting handler would
  // call itself without end.
  previousDos = GetVector(0x21);
  SetVector(0x21, RegisterHandler(CountingDos));
  const std::string path = TestDirectory() + "/through21.txt";
  const int h = DosCreate(path);
  ASSERT_GE(h, 5);
  EXPECT_EQ(DosWrite(h, "abcdef", 6), 6);
  EXPECT_EQ(DosSeek(h, 2, SeekFrom::Start), 2);
  char buf[4] = {};
  EXPECT_EQ(DosRead(h, buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "cdef");
  // Closing the duplicate must leave the first handle open, so both closes succeed and function
  // 3Eh is counted twice.
  const int d = DosDuplicateHandle(h);
  EXPECT_TRUE(DosClose(d));
  EXPECT_TRUE(DosClose(h));
  EXPECT_TRUE(DosDelete(path));
  EXPECT_EQ(DosOpen(path, OpenMode::Read), -1);
  // Create, open, read, write, delete, seek and duplicate were each used once above. The open that
  // failed after the delete counts as well, since it too has to reach the interrupt.
  for (uint8_t f : {0x3C, 0x3D, 0x3F, 0x40, 0x41, 0x42, 0x45})
    EXPECT_EQ(dosCalls[f], 1) << std::hex << int(f);
  EXPECT_EQ(dosCalls[0x3E], 2);
}

// Registers in, registers out: a file written and read back at image addresses.
TEST(DosFiles, FunctionsTakeTheirArgumentsInRegisters) {
  TestPc pc;
  const std::string path = TestDirectory() + "/regs.txt";
  // The terminating zero is copied too, because DOS takes a path at DS:DX as a zero-terminated
  // string.
  std::memcpy(MemPtr(0x3000, 0), path.c_str(), path.size() + 1);
  std::memcpy(MemPtr(0x3100, 0), "0123456789", 10);
  const Registers created = Dos(0x3C00, 0, 0, 0, 0x3000);
  ASSERT_FALSE(CarrySet(created));
  const uint16_t h = created.ax;
  EXPECT_EQ(Dos(0x4000, h, 10, 0, 0x3100).ax, 10);
  // CX:DX is a signed 32-bit distance: FFFFh:FFFDh is -3, and 10 - 3 gives position 7, returned in
  // DX:AX.
  const Registers at = Dos(0x4202, h, 0xFFFF, 0xFFFD);  // 3 before the end
  EXPECT_EQ((uint32_t(at.dx) << 16) | at.ax, 7u);
  EXPECT_EQ(Dos(0x3F00, h, 100, 0x10, 0x3200).ax, 3);
  EXPECT_EQ(ImageText(0x3200, 0x10, 3), "789");
  Dos(0x4200, h, 0, 4);
  EXPECT_EQ(Dos(0x4000, h, 0, 0, 0x3100).ax, 0);  // writing nothing cuts the file here
  const Registers end = Dos(0x4202, h);
  EXPECT_EQ((uint32_t(end.dx) << 16) | end.ax, 4u);
  // The position is already at the end of the 4-byte file, so there is nothing to read; the
  // refusal comes from the buffer's address and the count asked for.
  const Registers past = Dos(0x3F00, h, 0x20, 0xFFF0, 0xFFFF);  // would run off the image
  EXPECT_TRUE(CarrySet(past));
  EXPECT_EQ(past.ax, kErrAccessDenied);
  // CX:DX is -1 from the start of the file, which gives error 25, DOS's seek error.
  const Registers before = Dos(0x4200, h, 0xFFFF, 0xFFFF);  // before the start
  EXPECT_TRUE(CarrySet(before));
  EXPECT_EQ(before.ax, 25);
  EXPECT_FALSE(CarrySet(Dos(0x3E00, h)));
  // A handle is good for one close; the second fails, and the last error agrees with AX.
  const Registers closed = Dos(0x3E00, h);
  EXPECT_TRUE(CarrySet(closed));
  EXPECT_EQ(closed.ax, kErrInvalidHandle);
  EXPECT_EQ(LastError(), kErrInvalidHandle);
  const Registers missing = Dos(0x3D00, 0, 0, 0, 0x3000);
  EXPECT_FALSE(CarrySet(missing));  // the file is still there
  Dos(0x3E00, missing.ax);
  Dos(0x4100, 0, 0, 0, 0x3000);
  const Registers gone = Dos(0x3D00, 0, 0, 0, 0x3000);
  EXPECT_TRUE(CarrySet(gone));
  EXPECT_EQ(gone.ax, kErrFileNotFound);
}

// A host buffer larger than DOS's transfer area comes through whole, both ways.
TEST(DosFiles, LargeHostBuffersBounceThroughTheTransferArea) {
  TestPc pc;
  const std::string path = TestDirectory() + "/large.bin";
  std::vector<uint8_t> out(100000);
  // The product alone repeats every 256 bytes. The quotient shifts the pattern, so byte 0 is 0 but
  // byte 256 is 1, and a chunk repeated or put in the wrong place shows up in the comparison.
  for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(i * 7 + i / 251);
  const int h = DosCreate(path);
  EXPECT_EQ(DosWrite(h, out.data(), int32_t(out.size())), int32_t(out.size()));
  EXPECT_EQ(DosFileLength(h), int64_t(out.size()));
  DosSeek(h, 0, SeekFrom::Start);
  // Ten bytes more than the file holds, so the read must stop at the end and report 100000, not
  // the 100010 asked for. The surplus is cut off before comparing.
  std::vector<uint8_t> in(out.size() + 10);
  EXPECT_EQ(DosRead(h, in.data(), int32_t(in.size())), int32_t(out.size()));
  in.resize(out.size());
  EXPECT_EQ(in, out);
  DosClose(h);
}

// Handles 1 and 2 are usable without an open. The second write takes the first 3 bytes of the same
// text, so the two outputs can be told apart.
TEST(DosFiles, StandardOutputAndErrorAreTheConsole) {
  TestPc pc;
  std::memcpy(MemPtr(0x3000, 0), "hello", 5);
  EXPECT_EQ(Dos(0x4000, 1, 5, 0, 0x3000).ax, 5);
  EXPECT_EQ(Dos(0x4000, 2, 3, 0, 0x3000).ax, 3);
  EXPECT_EQ(pc.console, "hello");
  EXPECT_EQ(pc.consoleError, "hel");
}

struct FindCase {
  const char* name;
  const char* file;  // made in the test directory; "" the directory itself
  // Host permissions for the file; a mode without write permission must show up as the read-only
  // attribute.
  mode_t mode;
  uint16_t attributes;  // CX of the search
  bool found;
  uint8_t attribute;  // found: the DTA's attribute byte
};

void PrintTo(const FindCase& c, std::ostream* os) { *os << c.name; }

class FindFirst : public testing::TestWithParam<FindCase> {};

TEST_P(FindFirst, FillsTheTransferAddressOrSaysNotFound) {
  const FindCase& c = GetParam();
  TestPc pc;
  const std::string dir = TestDirectory() + "/find";
  std::filesystem::create_directories(dir);
  const std::string path = *c.file != 0 ? dir + "/" + c.file : dir;
  if (*c.file != 0) {
    PutText(path, "12345");
    ::chmod(path.c_str(), c.mode);
  }
  std::memcpy(MemPtr(0x3000, 0), path.c_str(), path.size() + 1);
  // The transfer address is set before the search because find-first writes its record there.
  Dos(0x1A00, 0, 0, 0, 0x3100);
  const Registers r = Dos(0x4E00, 0, c.attributes, 0, 0x3000);
  EXPECT_EQ(CarrySet(r), !c.found);
  // Removed before the early return below, so that the not-found cases clean up as well.
  if (*c.file != 0) std::filesystem::remove(path);
  if (!c.found) {
    EXPECT_EQ(r.ax, kErrFileNotFound);
    return;
  }
  // In the find record the attribute is at 15h, the date at 18h, the size at 1Ah and the
  // zero-terminated name at 1Eh. The top 7 bits of the date count years from 1980, so 2020 is 40.
  EXPECT_EQ(ReadByte(0x3100, 0x15), c.attribute);
  if (*c.file != 0) {
    EXPECT_EQ(ReadDword(0x3100, 0x1A), 5u);
  }
  const std::string base = *c.file != 0 ? c.file : "find";
  EXPECT_EQ(ImageText(0x3100, 0x1E, base.size() + 1), base + '\0');
  EXPECT_GE(ReadWord(0x3100, 0x18) >> 9, 2020 - 1980);  // this century's date
}

// A leading dot makes a host file hidden. Hidden files and directories are found only when CX asks
// for them, while a read-only file is found with CX 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindFirst,
    testing::Values(FindCase{"Plain", "a.txt", 0644, 0, true, kAttrArchive},
                    FindCase{"ReadOnly", "ro.txt", 0444, 0, true, kAttrArchive | kAttrReadOnly},
                    FindCase{"HiddenNotAskedFor", ".hidden", 0644, 0, false, 0},
                    FindCase{"HiddenAskedFor", ".hidden", 0644, kAttrHidden, true,
                             kAttrArchive | kAttrHidden},
                    FindCase{"DirectoryNotAskedFor", "", 0, kAttrHidden, false, 0},
                    FindCase{"DirectoryAskedFor", "", 0, kAttrDirectory, true, kAttrDirectory},
                    FindCase{"Missing", "none/x", 0, 0xFF, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The file service's find-first leaves the program's DTA as it was.
TEST(FindFirst, TheServiceKeepsTheProgramsTransferAddress) {
  TestPc pc;
  const std::string path = TestDirectory() + "/.kept";
  PutText(path, "x");
  const Registers dta = Dos(0x2F00);
  // 43 bytes is the size of a find record, 1Eh plus 13 for the name. A search that wrote through
  // the program's own transfer address would break this pattern.
  std::memset(MemPtr(dta.es, dta.bx), 0x5A, 43);
  EXPECT_TRUE(DosFindFirst(path));  // a hidden file is found
  std::filesystem::remove(path);
  EXPECT_FALSE(DosFindFirst(path));
  EXPECT_EQ(LastError(), kErrFileNotFound);
  const Registers after = Dos(0x2F00);
  EXPECT_EQ((FarPtr{after.es, after.bx}), (FarPtr{dta.es, dta.bx}));
  for (uint16_t i = 0; i < 43; ++i) EXPECT_EQ(ReadByte(dta.es, uint16_t(dta.bx + i)), 0x5A);
}

// ---- critical errors ------------------------------------------------------------

struct CriticalCase {
  const char* name;
  int answer;     // what the INT 24h handler answers; -1: DOS's own handler
  bool transfer;  // a read (else an open)
  bool carry;     // the call's result
  // The expected AX, or -1 where it is not checked, as for a handle whose number does not matter.
  int ax;
  int lastError;
};

void PrintTo(const CriticalCase& c, std::ostream* os) { *os << c.name; }

// The handler is a plain function, so its answer goes in, and what it saw comes out, through these
// globals.
int critAnswer;
int critCalls;
uint16_t critAh, critDi;
uint8_t critFlag;
bool readyOnRetry;

void AnsweringHandler(Registers& r) {
  ++critCalls;
  critAh = r.ah();
  critDi = r.di;
  critFlag = ReadByte(kDosSeg, kDosCritErrFlag);
  // This mark shows what DOS does with the last error afterwards: an ignored error leaves it
  // standing, a failed call overwrites it with the fail code, and a successful retry clears it.
  SetLastError(kErrNotReady);  // as the viewer's guard does
  // Without this, the retried call would meet the same error and ask again.
  if (critAnswer == 1 && readyOnRetry) SetDriveNotReady(false);
  r.set_al(uint8_t(critAnswer));
}

class CriticalError : public testing::TestWithParam<CriticalCase> {};

TEST_P(CriticalError, AsksInterrupt24AndDoesWhatItSays) {
  const CriticalCase& c = GetParam();
  TestPc pc;
  const std::string path = TestDirectory() + "/crit.txt";
  PutText(path, "abc");
  // Opened while the drive is still ready, since the read cases need a handle and this open would
  // otherwise raise a critical error itself.
  const int h = DosOpen(path, OpenMode::Read);
  ASSERT_GE(h, 5);
  critCalls = 0;
  critAnswer = c.answer;
  readyOnRetry = c.answer == 1;
  if (c.answer >= 0) SetVector(0x24, RegisterHandler(AnsweringHandler));
  SetDriveNotReady(true, TestDirectory());
  std::memcpy(MemPtr(0x3000, 0), path.c_str(), path.size() + 1);
  const Registers r = c.transfer ? Dos(0x3F00, uint16_t(h), 3, 0, 0x3100) : Dos(0x3D00, 0, 0, 0, 0x3000);
  SetDriveNotReady(false);
  EXPECT_EQ(CarrySet(r), c.carry);
  if (c.ax >= 0) {
    EXPECT_EQ(r.ax, c.ax);
  }
  EXPECT_EQ(LastError(), c.lastError);
  if (c.answer < 0) {
    EXPECT_EQ(DefaultHandlerRuns(0x24), 1);
    return;
  }
  EXPECT_EQ(critCalls, 1);
  // Bit 7 of AH clear means a disk error and bit 0 clear means a read; DI holds the error code.
  EXPECT_EQ(critAh & 0x80, 0);  // a disk error
  EXPECT_EQ(critAh & 0x01, 0);  // while reading
  EXPECT_EQ(critDi, 2);         // drive not ready
  EXPECT_EQ(critFlag, 1);
  EXPECT_EQ(ReadByte(kDosSeg, kDosCritErrFlag), 0);
}

// The answers are 0 ignore, 1 retry and 3 fail. An ignored read succeeds with 0 bytes, like the
// end of a file, but an ignored open has no handle to give and so fails. A retried read returns
// its 3 bytes.
INSTANTIATE_TEST_SUITE_P(
    Answers, CriticalError,
    testing::Values(CriticalCase{"DefaultFailsARead", -1, true, true, kErrFailOnInt24, kErrFailOnInt24},
                    CriticalCase{"IgnoreReadsNothing", 0, true, false, 0, kErrNotReady},
                    CriticalCase{"FailFailsTheRead", 3, true, true, kErrFailOnInt24, kErrFailOnInt24},
                    CriticalCase{"RetryReadsOnceReady", 1, true, false, 3, kErrNone},
                    CriticalCase{"IgnoreFailsAnOpen", 0, false, true, kErrFailOnInt24, kErrNotReady},
                    CriticalCase{"DefaultFailsAnOpen", -1, false, true, kErrFailOnInt24, kErrFailOnInt24},
                    CriticalCase{"RetryOpensOnceReady", 1, false, false, -1, kErrNone}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CriticalError, OnlyTheNotReadyPathIsAffected) {
  TestPc pc;
  const std::string path = TestDirectory() + "/ready.txt";
  PutText(path, "abc");
  // Only paths under this prefix are not ready, so the open and read in the test directory must
  // leave the default handler's count at 0.
  SetDriveNotReady(true, "/no/such/drive/");
  const int h = DosOpen(path, OpenMode::Read);
  EXPECT_GE(h, 5);
  char buf[3];
  EXPECT_EQ(DosRead(h, buf, 3), 3);
  EXPECT_EQ(DefaultHandlerRuns(0x24), 0);
  EXPECT_EQ(DosOpen("/no/such/drive/x", OpenMode::Read), -1);
  EXPECT_EQ(LastError(), kErrFailOnInt24);
  EXPECT_EQ(DefaultHandlerRuns(0x24), 1);
}

// ---- console --------------------------------------------------------------------

int idleCalls;
int inDosWhileIdle;

void CountingIdle(Registers&) {
  ++idleCalls;
  inDosWhileIdle = ReadByte(kDosSeg, kDosInDosFlag);
}

TEST(DosConsole, ALineReadWaitsWithTheIdleInterruptAndInDosAtOne) {
  TestPc pc;
  idleCalls = 0;
  inDosWhileIdle = -1;
  SetVector(0x28, RegisterHandler(CountingIdle));
  DisableInterrupts();  // the wait enables them for itself
  // The keys are a, x, backspace, b and Enter. The backspace takes the x back, leaving "ab", and
  // is echoed as backspace, space, backspace to wipe it from the screen.
  pc.Type("ax\bb\r");
  // The first byte of the buffer is its capacity. DOS puts the length in the second, without the
  // carriage return, and the text from the third on.
  WriteByte(0x3000, 0, 10);
  Dos(0x0A00, 0, 0, 0, 0x3000);
  // The caller's disabled state must come back after the wait, however often interrupts were
  // enabled during it.
  EXPECT_FALSE(InterruptsEnabled());
  EnableInterrupts();
  EXPECT_EQ(ReadByte(0x3000, 1), 2);
  EXPECT_EQ(ImageText(0x3000, 2, 3), "ab\r");
  EXPECT_GT(idleCalls, 0);
  EXPECT_EQ(inDosWhileIdle, 1);
  EXPECT_EQ(ReadByte(kDosSeg, kDosInDosFlag), 0);
  EXPECT_EQ(pc.console, "ax\b \bb\r");
}

TEST(DosConsole, CharacterReadsEchoOrNotAndCtrlCGoesToInterrupt23) {
  TestPc pc;
  pc.Type("q");
  pc.Keys({3});  // Ctrl+C
  pc.Type("w");
  EXPECT_EQ(Dos(0x0100).al(), 'q');
  EXPECT_EQ(DefaultHandlerRuns(0x23), 0);
  // This read meets the Ctrl+C first, runs interrupt 23h and then goes on to the next key, so the
  // caller gets the w and not a 3. Function 08h does not echo, so the w is missing from the
  // console text.
  EXPECT_EQ(Dos(0x0800).al(), 'w');
  EXPECT_EQ(DefaultHandlerRuns(0x23), 1);
  EXPECT_EQ(pc.console, "q");
  // The dollar sign ends the string for function 09h, so "more" must not be written.
  std::memcpy(MemPtr(0x3000, 0), "out$more", 8);
  Dos(0x0900, 0, 0, 0, 0x3000);
  Dos(0x0200, 0, 0, '!');
  EXPECT_EQ(pc.console, "qout!");
}

TEST(DosConsole, CtrlBreakIsNotedByInterrupt1BAndActedOnByTheNextRead) {
  TestPc pc;
  // The key press runs interrupt 1Bh at once, but interrupt 23h has to wait for a DOS read, which
  // still returns its own key.
  PressKey(KeyEvent{0x46, 0, 0x46, kShiftCtrl});  // Ctrl+Break
  EXPECT_EQ(DefaultHandlerRuns(0x1B), 1);
  EXPECT_EQ(DefaultHandlerRuns(0x23), 0);
  pc.Type("k");
  EXPECT_EQ(Dos(0x0800).al(), 'k');
  EXPECT_EQ(DefaultHandlerRuns(0x23), 1);
}

// ---- services without devices ---------------------------------------------------------

TEST(Dos, AbsoluteDiskCallsAndBiosDevicesAnswerAsAbsentOrIdle) {
  TestPc pc;
  for (uint8_t n : {0x25, 0x26}) {
    const Registers r = Int(n, 0x0002);
    EXPECT_TRUE(CarrySet(r));
    EXPECT_EQ(r.ax, 0x8002);
  }
  // Asking the disk for its status succeeds while reading a sector fails. The serial port answers
  // 60h, transmitter empty, and the printer 90h, selected and not busy.
  EXPECT_FALSE(CarrySet(Int(0x13, 0x0100)));
  EXPECT_TRUE(CarrySet(Int(0x13, 0x0201)));
  EXPECT_EQ(Int(0x14, 0x0300).ah(), 0x60);
  EXPECT_EQ(Int(0x17, 0x0200).ah(), 0x90);
}

}  // namespace
}  // namespace docview
