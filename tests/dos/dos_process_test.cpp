// The program runner: a started program's PSP, environment, DTA and data
// segment, and what its end leaves: terminate frees, staying resident keeps
// the paragraphs asked for, the parent's state comes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_files.h"
#include "machine/memory_map.h"
#include "support/doc_fixture.h"
#include "support/dos_calls.h"
#include "support/test_files.h"
#include "support/test_pc.h"

namespace docview {
namespace {

// What the started program saw of itself.
struct Seen {
  uint16_t psp, parent, env, top, dataSeg, header0, header2, blockSize;
  FarPtr dta;
  std::string tail, envPath, firstEntry;
  uint16_t extra, envParagraphs;
};
Seen seen;

std::string EnvPath(uint16_t env) {
  uint16_t off = 0;
  while (ReadByte(env, off) != 0 || ReadByte(env, uint16_t(off + 1)) != 0) ++off;
  off = uint16_t(off + 4);  // the two zeros and the word 0001h
  std::string path;
  while (char c = char(ReadByte(env, off++))) path += c;
  return path;
}

void Look() {
  Seen& s = seen;
  s.psp = Dos(0x6200).bx;
  s.parent = ReadWord(s.psp, kPspParent);
  s.env = ReadWord(s.psp, kPspEnvironment);
  s.envParagraphs = ReadWord(uint16_t(s.env - 1), kMcbSize);
  s.top = ReadWord(s.psp, kPspTopOfMemory);
  s.dataSeg = ProgramDataSeg();
  s.header0 = ReadWord(s.dataSeg, 0);
  s.header2 = ReadWord(s.dataSeg, 2);
  s.blockSize = ReadWord(uint16_t(s.psp - 1), kMcbSize);
  const Registers dta = Dos(0x2F00);
  s.dta = FarPtr{dta.es, dta.bx};
  s.tail = ImageText(s.psp, 0x81, ReadByte(s.psp, 0x80) + 1);
  s.envPath = EnvPath(s.env);
  s.firstEntry.clear();
  for (uint16_t off = 0; ReadByte(s.env, off) != 0; ++off) s.firstEntry += char(ReadByte(s.env, off));
  s.extra = Dos(0x4800, 0x100).ax;  // a block of its own
}

TEST(RunProgram, GivesTheProgramItsProcessAndFreesItAllWhenItEnds) {
  TestPc pc;
  const std::vector<ChainBlock> before = Chain();
  const uint16_t parent = Dos(0x5100).bx;
  const uint16_t parentData = ProgramDataSeg();
  const Registers parentDta = Dos(0x2F00);
  const std::string parentFirst = ImageText(ReadWord(parent, kPspEnvironment), 0, 3);

  const ProgramEnd end = RunProgram("/dos/FORE.EXE", " /X", [] {
    Look();
    Dos(0x4C05);
  });
  EXPECT_EQ(end.exitCode, 5);
  EXPECT_FALSE(end.resident);

  EXPECT_EQ(seen.parent, parent);
  EXPECT_EQ(seen.env, before.back().seg);  // first fit
  EXPECT_EQ(seen.psp, seen.env + seen.envParagraphs + 1);
  EXPECT_EQ(seen.top, kConventionalTop);  // the whole of the largest block
  EXPECT_EQ(seen.dataSeg, seen.psp + 0xDA);
  EXPECT_EQ(seen.header0, seen.psp);
  EXPECT_EQ(seen.header2, seen.psp + 0x10);
  EXPECT_EQ(seen.dta, (FarPtr{seen.psp, 0x80}));
  EXPECT_EQ(seen.tail, " /X\r");
  EXPECT_EQ(seen.envPath, "/dos/FORE.EXE");
  EXPECT_EQ(seen.firstEntry.substr(0, 3), parentFirst);  // the parent's entries
  EXPECT_EQ(seen.extra, kErrNoMemory);                   // the program's block took all there was
  EXPECT_EQ(ImageText(uint16_t(seen.psp - 1), kMcbName, 5), std::string("FORE\0", 5));

  EXPECT_EQ(Chain(), before);
  EXPECT_EQ(Dos(0x5100).bx, parent);
  EXPECT_EQ(ProgramDataSeg(), parentData);
  const Registers dta = Dos(0x2F00);
  EXPECT_EQ((FarPtr{dta.es, dta.bx}), (FarPtr{parentDta.es, parentDta.bx}));
}

TEST(RunProgram, AProgramThatReturnsEndsWithCodeZero) {
  TestPc pc;
  const std::vector<ChainBlock> before = Chain();
  const ProgramEnd end = RunProgram("/p", "", [] {
    const uint16_t psp = Dos(0x6200).bx;
    Dos(0x4A00, 0x100, 0, 0, 0, psp);  // make room, as a program does
    Dos(0x4800, 0x200);
  });
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_FALSE(end.resident);
  EXPECT_EQ(Chain(), before);
}

TEST(RunProgram, StayingResidentKeepsTheParagraphsAndTheOtherBlocks) {
  TestPc pc;
  static uint16_t psp, extra, env;
  const ProgramEnd end = RunProgram("/tsr.com", "", [] {
    psp = Dos(0x6200).bx;
    env = ReadWord(psp, kPspEnvironment);
    Dos(0x4A00, 0x300, 0, 0, 0, psp);
    extra = Dos(0x4800, 0x40).ax;
    Dos(0x3100, 0, 0, 0x22);
  });
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_TRUE(end.resident);
  EXPECT_EQ(ReadWord(uint16_t(psp - 1), kMcbOwner), psp);
  EXPECT_EQ(ReadWord(uint16_t(psp - 1), kMcbSize), 0x22);
  EXPECT_EQ(ReadWord(uint16_t(extra - 1), kMcbOwner), psp);
  EXPECT_EQ(ReadWord(uint16_t(env - 1), kMcbOwner), psp);
  // The rest is free again, right after the kept paragraphs.
  const uint16_t after = uint16_t(psp + 0x22);
  EXPECT_EQ(ReadWord(after, kMcbOwner), kOwnerFree);
}

TEST(RunProgram, TheVectorsDosKeepsInThePspComeBack) {
  TestPc pc;
  const FarPtr crit = GetVector(0x24), brk = GetVector(0x23);
  RunProgram("/p", "", [] {
    SetVector(0x24, FarPtr{0x1111, 0x2222});
    SetVector(0x23, FarPtr{0x3333, 0x4444});
  });
  EXPECT_EQ(GetVector(0x24), crit);
  EXPECT_EQ(GetVector(0x23), brk);
}

TEST(RunProgram, ASecondViewerFitsBesideTheFirst) {
  TestPc pc;
  static uint16_t size;
  RunProgram("/docview", "/R:1", [] { size = ReadWord(uint16_t(Dos(0x6200).bx - 1), kMcbSize); });
  EXPECT_GE(size, kProgramParagraphs);
}

// What the free memory held before does not show in a started copy's records.
TEST(RunProgram, AStartedCopysRecordsStartAtZero) {
  TestPc pc;
  const ChainBlock free = Chain().back();
  std::memset(MemPtr(free.seg, 0), 0xA5, size_t(free.size) * 16);
  static bool allZero;
  RunProgram("/docview", "", [] {
    const uint8_t* kernel = MemPtr(uint16_t(Dos(0x6200).bx + 0x10), 0);
    const uint8_t* records = MemPtr(ProgramDataSeg(), uint16_t(kProgramHeaderSize));
    allZero = std::all_of(kernel, kernel + 0xCA * 16, [](uint8_t b) { return b == 0; }) &&
              std::all_of(records, records + kProgramDataEnd - kProgramHeaderSize,
                          [](uint8_t b) { return b == 0; });
  });
  EXPECT_TRUE(allZero);
}

char FirstByte(int handle) {
  char c = 0;
  DosSeek(handle, 0, SeekFrom::Start);
  return DosRead(handle, &c, 1) == 1 ? c : '?';
}

// Each process numbers its own files from 5; a program's files are closed
// at its end and kept when it stays resident.
TEST(RunProgram, HandlesBelongToTheirProcess) {
  TestPc pc;
  PutText(TestDirectory() + "/parent.txt", "P");
  PutText(TestDirectory() + "/child.txt", "C");
  const int parentFile = DosOpen(TestDirectory() + "/parent.txt", OpenMode::Read);
  ASSERT_EQ(parentFile, 5);
  const size_t held = HostDescriptors();
  static int childFile;
  static char childSaw;
  RunProgram("/p", "", [] {
    childFile = DosOpen(TestDirectory() + "/child.txt", OpenMode::Read);
    childSaw = FirstByte(childFile);
  });
  EXPECT_EQ(childFile, 5);
  EXPECT_EQ(childSaw, 'C');
  EXPECT_EQ(HostDescriptors(), held);  // closed with its program
  EXPECT_EQ(FirstByte(parentFile), 'P');

  static uint16_t residentPsp;
  RunProgram("/tsr", "", [] {
    residentPsp = Dos(0x6200).bx;
    childFile = DosOpen(TestDirectory() + "/child.txt", OpenMode::Read);
    Dos(0x3100, 0, 0, 0x10);
  });
  EXPECT_EQ(HostDescriptors(), held + 1);
  EXPECT_EQ(FirstByte(5), 'P');
  const uint16_t parent = Dos(0x5100).bx;
  Dos(0x5000, residentPsp);  // as a resident program makes itself current
  EXPECT_EQ(FirstByte(5), 'C');
  Dos(0x5000, 0x4321);  // not a PSP: no handles at all
  EXPECT_EQ(FirstByte(5), '?');
  EXPECT_EQ(LastError(), kErrInvalidHandle);
  Dos(0x5000, parent);
  EXPECT_EQ(FirstByte(5), 'P');
}

TEST(RunProgram, WithoutMemoryNothingRuns) {
  TestPc pc;
  const uint16_t largest = Dos(0x4800, 0xFFFF).bx;
  Dos(0x4800, largest);
  static bool ran;
  ran = false;
  const ProgramEnd end = RunProgram("/p", "", [] { ran = true; });
  EXPECT_EQ(end.exitCode, -1);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace docview
