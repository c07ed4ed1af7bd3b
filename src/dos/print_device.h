// Print and paste output on the host: where a DOS output name leads, and
// files opened so that nothing is followed through a planted link.
//
// DOS sends a name such as PRN to the printer; on Linux a file of that name
// would just appear in the current directory. So the reserved DOS device
// names, in any case and with or without the colon DOS allows after them,
// lead where a Linux user expects:
//   PRN, LPT1 .. LPT3   the print spooler (`lp`, else `lpr`, found on PATH)
//   COM1 .. COM4, AUX   /dev/ttyS0 .. /dev/ttyS3 (AUX is COM1), serial ports
//   NUL                 /dev/null
// LPT1 to LPT3 print on the printer named by DOCVIEW_LPT1 .. DOCVIEW_LPT3
// when that is set and not empty, else on the spooler's default printer
// (which `lp` and `lpr` themselves take from LPDEST or PRINTER). PRN is LPT1.
// Every other name is a file path, its code page 437 characters (as the
// name was typed and shown) in UTF-8. Nothing is ever passed through a shell.
//
// Output is buffered; a failed write keeps what could not be written yet,
// so writing the same bytes again after a failure loses and doubles nothing.
// Handles are small integers of this service's own; every call records a
// DOS error code (LastError, dos_files.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace docview {

enum class OutputTarget : uint8_t { File, Spooler, Device, Serial };

// Where an output name leads: the kind, and the device path (Device) or the
// printer name given by the environment (Spooler, "" = the default printer).
// Serial is a Device that is a serial port.
struct OutputRoute {
  OutputTarget target = OutputTarget::File;
  std::string where;
};
OutputRoute RouteOutputName(std::string_view name);

// The spooler command on PATH: the path of `lp`, else of `lpr`; "" when
// neither is there.
std::string FindSpooler();

// Opens the print output `name` (surrounding blanks ignored). A file is
// created (mode 0666 less the umask) or replaced: emptied in place, so it
// keeps its owner, mode and inode. An existing name that is a symbolic
// link, not a regular file, a file with more than one link, or read-only is
// refused: printing never writes through a link someone planted. A spooler
// job collects in an unnamed temporary file and is handed to the spooler by
// FinishOutput. Returns a handle >= 0, or -1 (no spooler on PATH included).
int OpenPrintOutput(std::string_view name);

// Opens a file for appending (the paste file), created 0666 less the umask;
// refused as OpenPrintOutput refuses a file. Handle >= 0, or -1.
int OpenAppendOutput(std::string_view path);

// Writes the bytes; false when they could not be written (they are then not
// taken: the caller may write them again).
bool WriteOutputBytes(int handle, std::string_view bytes);

// Ends an output: writes what is buffered and closes it; a spooler job is
// run through the spooler (its standard input the job, its output
// discarded, the first line of its standard error kept for
// OutputFailureText) and counts as done when the spooler succeeds. An empty job is
// not handed on. False when that failed: the handle then stays open and
// FinishOutput may be called again.
bool FinishOutput(int handle);

// The host's own words for why the last OpenPrintOutput or FinishOutput
// failed, as the screen shows them (code page 437): the spooler's first
// line of standard error ("lp: No destinations added."), or that there is
// no spooler; "" when there are none (or it succeeded).
const std::string& OutputFailureText();

// Closes an output without finishing it: a file or device gets what is
// buffered; a spooler job is dropped, so a cancelled job prints nothing.
void AbandonOutput(int handle);

}  // namespace docview
