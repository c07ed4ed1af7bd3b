// Output: printing the document's pages to a printer or a file, and pasting
// lines of the text into the paste file.
//
// Sections: the print dialog (print_dialog.cpp), the print job (print_job.cpp),
// pasting (paste.cpp), text as it leaves the viewer (output_text.cpp), the
// output record (output_data.cpp), the rows of the key table (output_keys.cpp). Where an output
// name leads on the host is DOS's print device service.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "viewer/view_state.h"

namespace docview {

// ---- the output record (one instance, in program memory) ------------------
enum PageParity : int16_t { kAllPages = 0, kOddPages = 1, kEvenPages = 2 };

struct PrintSettings {
  int16_t asciiOutput;  // flag: box characters and accented letters as ASCII
  int16_t leftMargin;   // blanks before every line, never negative
  int16_t firstPage;
  int16_t lastPage;
  int16_t pageParity;  // a PageParity
};

// Host: what a Linux text file holds, the characters the screen shows in the
// locale's encoding (UTF-8, or the ASCII look-alikes elsewhere) and LF.
// Dos: the bytes a DOS printer took, code page 437 and CR LF; the serial
// ports keep it, as serial printers expect it.
enum class TextForm : uint8_t { Host, Dos };

struct PrintJobState {
  PrintSettings settings;
  int16_t cancelled;
  int16_t outputHandle;  // of the print device service; -1 when not open
  int16_t page;          // the page being printed, for the progress message
  TextForm form;         // the output's (TextFormFor)
};

struct OutputData {
  int16_t leftMargin;  // the last margin entered; 0 when the viewer starts
  PrintJobState job;
  char pasteFileName[80];  // NUL-terminated; the start-up sets it
};

OutputData& Output();

// ---- printing (print_dialog.cpp, print_job.cpp) -----------------------------
// F2 and the opening menu's Print item: asks for device, character set,
// margin, pages and parity, then prints. The device name is kept in the
// trailer's printDevice, also when the dialog is left with Esc.
void PrintDialog();
// Prints the pages the settings name to printDevice; a range without pages
// (the parity's included) says so on the status line and opens nothing.
void PrintJob(const PrintSettings& settings);
// Prints the page loaded into slot 1 of the line buffer.
void PrintPage();
// Writes the text to the job's output; on failure asks to retry or cancel.
void WriteOutput(std::string_view text);
// Box characters to "|", "-", "=", every other code above 127 to "+".
void ToPlainAscii(std::string& text);

// ---- text as it leaves the viewer (output_text.cpp) -------------------------
// The form an output name takes: Dos for COM1 to COM4 and AUX.
TextForm TextFormFor(std::string_view device);
std::string_view LineEnd(TextForm form);
// Appends code page 437 text as the screen shows it, in the locale's encoding.
void AppendHostText(std::string& out, std::string_view cp437);

// ---- pasting (paste.cpp) ------------------------------------------------------
// Appends n document lines from topLine on (page separators skipped) to the
// file at `path`, as a Linux text file holds them; the view does not move.
void PasteLines(std::string_view path, int n);
// The count prompt of both paste keys: the number typed, 0 after Esc.
int AskPasteCount();
// Alt+P: asks for the line count and appends to pasteFileName.
void PasteToFile();

// ---- key table rows (output_keys.cpp) --------------------------------------
// F2 and Alt+P: added to the viewer's key table at program start.
std::span<const KeyBinding> OutputKeyBindings();

}  // namespace docview
