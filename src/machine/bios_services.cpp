// The BIOS services of devices this machine does not have: disk (13h),
// serial ports (14h) and printer (17h). They answer as a BIOS does for an
// absent or idle device, so that a resident program that wraps them (to know
// when the BIOS is busy) has real handlers to chain to.
#include "machine/bios.h"

namespace docview {

namespace {
constexpr uint8_t kDiskTimeout = 0x80;    // the drive did not answer
constexpr uint8_t kSerialTimeout = 0x80;  // line status: time-out
constexpr uint8_t kSerialIdle = 0x60;     // line status: transmitter empty
constexpr uint8_t kPrinterReady = 0x90;   // not busy, selected
}  // namespace

// INT 13h: reset and status succeed; every transfer times out.
void DiskBiosInterrupt(Registers& r) {
  if (r.ah() == 0x00 || r.ah() == 0x01) {
    r.set_ah(0);
    ClearCarry(r);
    return;
  }
  r.set_ah(kDiskTimeout);
  SetCarry(r);
}

// INT 14h: a port with nothing on the line: status answers idle, sending
// and receiving time out.
void SerialBiosInterrupt(Registers& r) {
  switch (r.ah()) {
    case 0x00:
    case 0x03:
      r.ax = uint16_t(kSerialIdle << 8);
      break;
    default:
      r.set_ah(kSerialTimeout);
      break;
  }
}

// INT 17h: an idle printer; characters sent to it go nowhere (the viewer
// prints through DOS's device names, never through this service).
void PrinterBiosInterrupt(Registers& r) { r.set_ah(kPrinterReady); }

}  // namespace docview
