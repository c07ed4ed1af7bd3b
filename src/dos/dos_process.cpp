// Processes: PSPs, environment blocks, DOS with the viewer loaded, and the
// program runner.
//
// A program's environment block holds "NAME=value" entries, an empty entry,
// the word 0001h and the program's full path. The viewer loaded at reset
// gets the host process's environment (as many entries as fit in 32 KiB);
// a program started by RunProgram gets its parent's entries. A PSP starts
// with INT 20h, gives the top of its block, its parent, its environment and
// its command tail, holds its handle table (a started program gets the
// standard devices only: it inherits none of its parent's files), and keeps
// the termination, Ctrl+C and critical-error vectors that were set when it
// started, which DOS puts back at its end. A program that ends has its
// files closed; one that stays resident keeps them.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_files.h"
#include "dos/dos_private.h"
#include "sys/self_exec.h"

extern char** environ;

namespace docview {

namespace {

constexpr size_t kMaxEnvironmentBytes = 32 * 1024;
constexpr size_t kMaxTailLength = 126;

// The entries of an environment block, up to its empty entry.
std::vector<std::string> EntriesAt(uint16_t envSeg) {
  std::vector<std::string> entries;
  if (envSeg == 0) return entries;
  uint16_t off = 0;
  std::string entry;
  while (off < kMaxEnvironmentBytes && ReadAsciz(envSeg, off, kMaxEnvironmentBytes - off, entry) &&
         !entry.empty()) {
    off = uint16_t(off + entry.size() + 1);
    entries.push_back(entry);
  }
  return entries;
}

// The block's bytes: the entries that fit, the empty entry, 0001h, the path.
std::string EnvironmentBytes(const std::vector<std::string>& entries, std::string_view path) {
  const size_t tail = 1 + 2 + path.size() + 1;
  std::string bytes;
  for (const std::string& e : entries) {
    if (e.empty() || e.find('=') == std::string::npos) continue;
    if (bytes.size() + e.size() + 1 + tail > kMaxEnvironmentBytes) break;
    bytes += e;
    bytes += '\0';
  }
  bytes += '\0';
  bytes += '\x01';
  bytes += '\0';
  bytes += path.substr(0, kMaxEnvironmentBytes - bytes.size() - 1);
  bytes += '\0';
  return bytes;
}

uint16_t Paragraphs(size_t bytes) { return uint16_t((bytes + 15) / 16); }

void WriteBytes(uint16_t seg, std::string_view bytes) {
  for (size_t i = 0; i < bytes.size(); ++i)
    WriteByte(uint16_t(seg + (i >> 4)), uint16_t(i & 15), uint8_t(bytes[i]));
}

// The name a program's block carries: its file name without the extension.
std::string ProgramName(std::string_view path) {
  const size_t slash = path.find_last_of("/\\:");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  name = name.substr(0, name.find('.'));
  return std::string(name.substr(0, 8));
}

void WriteFar(uint16_t seg, uint16_t off, FarPtr p) {
  WriteWord(seg, off, p.off);
  WriteWord(seg, uint16_t(off + 2), p.seg);
}

FarPtr ReadFar(uint16_t seg, uint16_t off) {
  return FarPtr{ReadWord(seg, uint16_t(off + 2)), ReadWord(seg, off)};
}

void BuildPsp(uint16_t psp, uint16_t top, uint16_t parent, uint16_t env, std::string_view tail) {
  for (uint16_t i = 0; i < 0x100; ++i) WriteByte(psp, i, 0);
  WriteByte(psp, kPspInt20, 0xCD);
  WriteByte(psp, kPspInt20 + 1, 0x20);
  WriteWord(psp, kPspTopOfMemory, top);
  WriteFar(psp, kPspTerminate, GetVector(kTerminateInterrupt));
  WriteFar(psp, kPspBreak, GetVector(kCtrlCInterrupt));
  WriteFar(psp, kPspCritical, GetVector(kCriticalErrorInterrupt));
  WriteWord(psp, kPspParent, parent);
  WriteJobFileTable(psp);
  WriteWord(psp, kPspEnvironment, env);
  tail = tail.substr(0, kMaxTailLength);
  WriteByte(psp, kPspCommandTail, uint8_t(tail.size()));
  for (size_t i = 0; i < tail.size(); ++i)
    WriteByte(psp, uint16_t(kPspCommandTail + 1 + i), uint8_t(tail[i]));
  WriteByte(psp, uint16_t(kPspCommandTail + 1 + tail.size()), 0x0D);
}

// A program's data header: its own PSP and swap kernel segments.
void WriteProgramHeader(uint16_t psp) {
  const uint16_t data = uint16_t(psp + kDataSegFromPsp);
  WriteWord(data, uint16_t(kProgramHeaderOffset), psp);
  WriteWord(data, uint16_t(kProgramHeaderOffset + 2), uint16_t(psp + kPspParagraphs));
}

std::vector<std::string> HostEnvironment() {
  std::vector<std::string> entries;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) entries.emplace_back(*e);
  return entries;
}

// What a running program changes and its parent gets back.
struct ParentContext {
  uint16_t psp;
  FarPtr dta;
  uint16_t dataSeg;
};

}  // namespace

void LoadViewerAtReset() {
  ResetMemoryChain();
  uint16_t seg = 0, largest = 0;
  // DOS's own block: the shell's PSP, the transfer area, the driver header.
  AllocateBlock(kSystemBlockParagraphs, kOwnerDos, seg, largest);
  SetMcbName(uint16_t(seg - 1), "SC");
  BuildPsp(kShellPsp, kConventionalTop, kShellPsp, 0, {});

  const std::string env = EnvironmentBytes(HostEnvironment(), RunningExecutablePath());
  uint16_t envSeg = 0, psp = 0;
  AllocateBlock(Paragraphs(env.size()), kOwnerDos, envSeg, largest);
  AllocateBlock(kProgramParagraphs, kOwnerDos, psp, largest);
  WriteWord(uint16_t(envSeg - 1), kMcbOwner, psp);
  WriteWord(uint16_t(psp - 1), kMcbOwner, psp);
  SetMcbName(uint16_t(psp - 1), "DOCVIEW");
  WriteBytes(envSeg, env);
  BuildPsp(psp, uint16_t(psp + kProgramParagraphs), kShellPsp, envSeg, {});
  WriteProgramHeader(psp);
  SetCurrentPsp(psp);
  SetCurrentDta(FarPtr{psp, kPspCommandTail});
  SetProgramDataSeg(uint16_t(psp + kDataSegFromPsp));
}

namespace {

// EXEC's loading: the environment and the PSP in the largest free block,
// owned by the new PSP; 0 when either does not fit.
uint16_t LoadProgram(std::string_view path, std::string_view commandTail, uint16_t parent) {
  const std::string env = EnvironmentBytes(EntriesAt(ReadWord(parent, kPspEnvironment)), path);
  uint16_t envSeg = 0, largest = 0;
  if (AllocateBlock(Paragraphs(env.size()), parent, envSeg, largest) != kErrNone) return 0;
  uint16_t psp = 0, size = 0;
  LargestFreeBlock(psp, size);
  if (size < kPspParagraphs || AllocateBlock(size, parent, psp, largest) != kErrNone) {
    FreeBlock(envSeg);
    return 0;
  }
  WriteWord(uint16_t(envSeg - 1), kMcbOwner, psp);
  WriteWord(uint16_t(psp - 1), kMcbOwner, psp);
  SetMcbName(uint16_t(envSeg - 1), {});
  SetMcbName(uint16_t(psp - 1), ProgramName(path));
  WriteBytes(envSeg, env);
  BuildPsp(psp, uint16_t(psp + size), parent, envSeg, commandTail);
  // Loading the program's image puts its kernel and records in place, all
  // zero as a fresh machine has them, over what the block held before.
  const uint16_t image = std::min<uint16_t>(size, kProgramParagraphs);
  std::memset(MemPtr(uint16_t(psp + kPspParagraphs), 0), 0, size_t(image - kPspParagraphs) * 16);
  if (size >= kDataSegFromPsp + (kProgramHeaderSize >> 4)) WriteProgramHeader(psp);
  return psp;
}

// The program's end: DOS's vectors back from its PSP; its files closed and
// its memory freed, or its program block cut to what it keeps (at least
// the PSP); the parent current again.
void FinishProgram(uint16_t psp, bool resident, uint16_t keep, const ParentContext& parent) {
  SetVector(kTerminateInterrupt, ReadFar(psp, kPspTerminate));
  SetVector(kCtrlCInterrupt, ReadFar(psp, kPspBreak));
  SetVector(kCriticalErrorInterrupt, ReadFar(psp, kPspCritical));
  if (resident) {
    uint16_t largest = 0;
    ResizeBlock(psp, std::max(keep, kPspParagraphs), largest);
  } else {
    CloseProcessFiles(psp);
    FreeBlocksOf(psp);
  }
  SetCurrentPsp(parent.psp);
  SetCurrentDta(parent.dta);
  SetProgramDataSeg(parent.dataSeg);
}

}  // namespace

ProgramEnd RunProgram(std::string_view path, std::string_view commandTail, void (*entry)()) {
  const ParentContext parent{CurrentPsp(), CurrentDta(), ProgramDataSeg()};
  const uint16_t psp = LoadProgram(path, commandTail, parent.psp);
  if (psp == 0) return ProgramEnd{-1, false};
  SetCurrentPsp(psp);
  SetCurrentDta(FarPtr{psp, kPspCommandTail});
  SetProgramDataSeg(uint16_t(psp + kDataSegFromPsp));
  try {
    entry();
  } catch (const DosProcessEnd& e) {
    FinishProgram(psp, e.resident, e.keepParagraphs, parent);
    return ProgramEnd{e.exitCode, e.resident};
  } catch (const ProgramEnd& e) {
    FinishProgram(psp, false, 0, parent);
    return ProgramEnd{e.exitCode, false};
  } catch (...) {
    // Anything else passes through the program's end: its files and memory go.
    FinishProgram(psp, false, 0, parent);
    throw;
  }
  FinishProgram(psp, false, 0, parent);
  return ProgramEnd{0, false};
}

}  // namespace docview
