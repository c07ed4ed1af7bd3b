// Fuzzes the swap image read back at a pop-up and at its pop-down: a copy
// swapped out to expanded memory or to its swap file, a foreground program
// in its place, then the image changed behind the kernel's back, between
// pop-ups or while the viewer is up. Input: a flags byte (bit 0 the file,
// else expanded memory; bit 1 during the pop-up; bit 2 cut the file there
// instead of writing), a 24-bit offset, then the bytes written there.
// Whatever the change, nothing crashes and the machine goes on: an image
// whose blocks changed is refused (the viewer never runs from it, the
// foreground keeps its memory and vectors), an unchanged one comes up with
// the viewer whole; changed during the pop-up, the interrupted program's
// memory and vectors come back from the kernel's own copies and the viewer
// still comes up the next time.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "dos/dos.h"
#include "dos/dos_files.h"
#include "machine/quiet_host.h"
#include "popup/kernel_private.h"
#include "popup/popup.h"

namespace {

using namespace docview;

constexpr uint16_t kHotKey = 0x0C20;  // Ctrl+Alt+D
constexpr uint32_t kViewerBytes = 8192;
constexpr char kIdent[] = "/docs/guide.exe  docview pop-up document viewer  1.0   ";

struct Run {
  bool disk = false;
  bool duringPopup = false;
  bool cut = false;
  uint32_t at = 0;
  std::string bytes;
  int entries = 0;
  bool viewerWhole = false;
  uint16_t foreground = 0;
  uint32_t foregroundBytes = 0;
};
Run* run = nullptr;

uint8_t Pattern(uint32_t i, uint8_t salt) { return uint8_t(i * 31 + (i >> 9) + salt); }
void Fill(uint16_t seg, uint32_t bytes, uint8_t salt) {
  uint8_t* p = MemPtr(seg, 0);
  for (uint32_t i = 0; i < bytes; ++i) p[i] = Pattern(i, salt);
}
bool Holds(uint16_t seg, uint32_t bytes, uint8_t salt) {
  const uint8_t* p = MemPtr(seg, 0);
  for (uint32_t i = 0; i < bytes; ++i)
    if (p[i] != Pattern(i, salt)) return false;
  return true;
}

uint16_t ViewerArea() { return uint16_t(ProgramDataSeg() + 1); }
void ForegroundHandler(Registers&) {}

uint32_t ImageBytes() {
  uint32_t bytes = kImageBlocksOffset;
  for (const BlockEntry& e : KernelAt(ResidentKernelSeg()).blockTable) {
    if (e.segment == kBlockTableEnd) break;
    bytes += uint32_t(e.paragraphs) * 16;
  }
  return bytes;
}

// The swap file's descriptor, from the viewer's process that holds it.
int SwapFileDescriptor() {
  const SwapKernel& k = KernelAt(ResidentKernelSeg());
  const uint16_t current = Dos(0x5100).bx;
  Registers set;
  set.ax = 0x5000;
  set.bx = k.residentPsp;
  Dos(set);
  const ApartFile file = OpenApart(k.handle);
  set.bx = current;
  Dos(set);
  return file.descriptor;
}

// The image's bytes from `at` (the file's or the pages'), `count` of them;
// fewer where the file ends.
std::string ReadImage(uint32_t at, uint32_t count) {
  std::string out(count, '\0');
  if (run->disk) {
    const int fd = SwapFileDescriptor();
    const ssize_t n = fd < 0 ? 0 : ::pread(fd, out.data(), count, off_t(at));
    if (fd >= 0) ::close(fd);
    out.resize(size_t(std::max<ssize_t>(n, 0)));
    return out;
  }
  const SwapKernel& k = KernelAt(ResidentKernelSeg());
  for (uint32_t i = 0; i < count;) {
    Registers q;
    q.ax = 0x4400;
    q.bx = uint16_t((at + i) / kEmsPageBytes);
    q.dx = k.handle;
    if (Ems(q).ah() != 0) {
      out.resize(i);
      return out;
    }
    const uint32_t off = (at + i) % kEmsPageBytes;
    const uint32_t n = std::min(kEmsPageBytes - off, count - i);
    std::memcpy(out.data() + i, MemPtr(k.emsFrame, uint16_t(off)), n);
    i += n;
  }
  return out;
}

void WriteImage(uint32_t at, const std::string& bytes) {
  if (run->disk) {
    const int fd = SwapFileDescriptor();
    if (fd >= 0) {
      if (!run->cut) (void)!::pwrite(fd, bytes.data(), bytes.size(), off_t(at));
      if (run->cut) (void)!::ftruncate(fd, off_t(at));
      ::close(fd);
    }
    return;
  }
  const SwapKernel& k = KernelAt(ResidentKernelSeg());
  // Expanded memory ends with its last page: what lies past it is not image.
  const uint32_t room = uint32_t((ImageBytes() + kEmsPageBytes - 1) / kEmsPageBytes * kEmsPageBytes);
  for (uint32_t i = 0; i < bytes.size() && at + i < room;) {
    Registers q;
    q.ax = 0x4400;
    q.bx = uint16_t((at + i) / kEmsPageBytes);
    q.dx = k.handle;
    if (Ems(q).ah() != 0) return;
    const uint32_t off = (at + i) % kEmsPageBytes;
    const uint32_t n = std::min<uint32_t>({kEmsPageBytes - off, uint32_t(bytes.size()) - i, room - at - i});
    std::memcpy(MemPtr(k.emsFrame, uint16_t(off)), bytes.data() + i, n);
    i += n;
  }
}

// Whether the change touches the blocks the kernel reads back.
bool ChangesBlocks() {
  const uint32_t size = ImageBytes();
  if (run->cut) return run->disk && run->at < size;
  const uint32_t from = std::max(run->at, kImageBlocksOffset);
  const uint32_t to = std::min<uint32_t>(size, run->at + uint32_t(run->bytes.size()));
  if (from >= to) return false;
  return ReadImage(from, to - from) != run->bytes.substr(from - run->at, to - from);
}

bool ChangedBefore = false;

void Entry(Registers&) {
  EnableInterrupts();
  ++run->entries;
  run->viewerWhole = Holds(ViewerArea(), kViewerBytes, uint8_t(0x11 + run->entries - 1));
  Fill(ViewerArea(), kViewerBytes, uint8_t(0x11 + run->entries));  // the viewer moves on
  if (run->duringPopup && run->entries == 1) {
    ChangedBefore = ChangesBlocks();
    WriteImage(run->at, run->bytes);
  }
}

bool Install() {
  EnableInterrupts();
  InitSwapKernel();
  SetResidentKernelSeg(OwnKernelSeg());
  const std::string file = "/tmp/swap_image_fuzz." + std::to_string(::getpid()) + ".$$$";
  if ((run->disk ? SetUpDiskSwap(file, kHotKey) : SetUpEmsSwap(kHotKey)) != kPopupSuccess) return false;
  SetPopupEntry(RegisterHandler(Entry));
  if (HookForPopup(kHotKey, kIdent) != kPopupSuccess) return false;
  const uint16_t viewerPsp = uint16_t(ProgramDataSeg() - kResidentParagraphs);
  Fill(ViewerArea(), kViewerBytes, 0x11);
  const std::optional<uint16_t> keep = SwapOutAtInstall();
  if (!keep) return false;
  Registers r;
  r.ax = 0x4A00;
  r.es = viewerPsp;
  r.bx = *keep;
  if (Carry(Dos(r))) return false;
  r = Registers{};
  r.ax = 0x4800;
  r.bx = 0xFFFF;
  const uint16_t largest = Dos(r).bx;
  r = Registers{};
  r.ax = 0x4800;
  r.bx = largest;
  r = Dos(r);
  if (Carry(r)) return false;
  run->foreground = r.ax;
  run->foregroundBytes = uint32_t(largest) * 16;
  Fill(run->foreground, run->foregroundBytes, 0x22);
  r = Registers{};
  r.ax = 0x5000;
  r.bx = run->foreground;
  Dos(r);
  SetVector(0x60, RegisterHandler(ForegroundHandler));
  return true;
}

void PopUp() {
  Registers r;
  PopupDriver(r);
}

bool ForegroundWhole() {
  return Holds(run->foreground, run->foregroundBytes, 0x22) &&
         GetVector(0x60) == RegisterHandler(ForegroundHandler) && Dos(0x5100).bx == run->foreground &&
         GetVector(0x09) == KernelHandler(0x09);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  static QuietHost host;
  Run r;
  r.disk = (data[0] & 1) != 0;
  r.duringPopup = (data[0] & 2) != 0;
  r.cut = r.disk && (data[0] & 4) != 0;
  r.at = uint32_t(data[1]) | uint32_t(data[2]) << 8 | uint32_t(data[3]) << 16;
  r.bytes.assign(reinterpret_cast<const char*>(data + 4), size - 4);
  run = &r;
  MachineConfig config;
  config.emsKilobytes = 1024;
  ResetMachine(host, config);
  if (!Install()) __builtin_trap();
  r.at %= ImageBytes() + 2048;

  if (!r.duringPopup) {
    const bool changed = ChangesBlocks();
    WriteImage(r.at, r.bytes);
    PopUp();
    if (changed) {
      // Refused: the viewer never ran from it, the foreground goes on.
      if (r.entries != 0 || LastSwapOutcome() != SwapOutcome::Refused || !ForegroundWhole()) __builtin_trap();
    } else if (r.entries != 1 || !r.viewerWhole || LastSwapOutcome() != SwapOutcome::Done ||
               !ForegroundWhole()) {
      __builtin_trap();
    }
  } else {
    PopUp();
    if (r.entries != 1 || !r.viewerWhole) __builtin_trap();
    // The interrupted program's memory and vectors are its own again,
    // whatever the image says; a changed image is written anew.
    if (!ForegroundWhole()) __builtin_trap();
    const SwapOutcome outcome = LastSwapOutcome();
    if (ChangedBefore ? outcome != SwapOutcome::Rewritten : outcome != SwapOutcome::Done) __builtin_trap();
    // Either way the viewer comes up whole the next time.
    PopUp();
    if (r.entries != 2 || !r.viewerWhole) __builtin_trap();
  }
  CloseAllFiles();
  run = nullptr;
  return 0;
}
