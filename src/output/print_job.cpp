// The print job: the chosen pages of the document, line by line as plain
// text (as a Linux text file holds it, or as a serial printer takes it),
// through the print device service. Esc is looked for before every line; a
// failed write asks to retry or cancel, as often as the user wants.
#include <algorithm>
#include <string>

#include "container/doc_trailer.h"
#include "dos/dos_files.h"
#include "dos/print_device.h"
#include "output/output.h"
#include "viewer/view_state.h"

namespace docview {

namespace {

constexpr char kFormFeed = 12;
constexpr size_t kStatusRoom = 79;  // the status line's text from column 2

PrintJobState& Job() { return Output().job; }

void ShowProgress() { StatusText(FillPlaceholder(msg::PrintProgress, std::to_string(Job().page))); }

// The error message, with the host's own words for the failure where it
// has some (a spooler's reason, so that no printer and no spooler differ):
// after the message's first sentence, and the rest of it (what the keys
// do) where the status line has room for that too.
std::string WriteErrorText() {
  std::string message = FetchMessage(msg::WriteError);
  const std::string& reason = OutputFailureText();
  if (reason.empty()) return message;
  const size_t gap = message.find("  ");
  std::string text = message.substr(0, gap) + " " + reason;
  if (gap != std::string::npos && text.size() + message.size() - gap <= kStatusRoom)
    text += message.substr(gap);
  return text;
}

// After a failure: the error message and a bell; Esc cancels the job, any
// other key shows the progress again and asks for another try.
bool RetryWanted() {
  StatusText(WriteErrorText());
  Beep();
  if (GetKey() == key::Esc) {
    Job().cancelled = 1;
    return false;
  }
  ShowProgress();
  return true;
}

int OpenDevice() { return OpenPrintOutput(FieldText(Trailer().printDevice)); }

// Hands the output on (a spooler job goes to the spooler only here), again
// as often as the user asks when that fails; a cancelled job is dropped.
void CloseOutput() {
  PrintJobState& job = Job();
  if (job.outputHandle < 0) return;
  bool done = false;
  while (!job.cancelled && !(done = FinishOutput(job.outputHandle))) RetryWanted();
  if (!done) AbandonOutput(job.outputHandle);
  job.outputHandle = -1;
  // Keys typed while the output was handed on (a spooler takes its time,
  // with "Press ESC to Cancel" on the status line) were meant for the job,
  // as those typed while it printed: an Esc must not end the viewer after.
  LetMachineRunMeanwhile();
  while (KeyWaiting()) ReadKey();
}

char PlainAscii(unsigned char c) {
  if (c < 128) return char(c);
  switch (c) {
    case 176:
    case 177:
    case 178:
    case 179:
    case 186:
    case 219:
    case 220:
    case 221:
    case 222:
      return '|';
    case 196:
      return '-';
    case 205:
    case 240:
      return '=';
    default:
      return '+';
  }
}

// A range that selects no page: said on the status line with a bell, until
// a key is pressed (the screen is repainted after the dialog).
void SayNothingPrinted(const std::string& why) {
  StatusText("Nothing printed: " + why + ".  " + FetchMessage(msg::PressAKey));
  Beep();
  GetKey();
}

}  // namespace

void ToPlainAscii(std::string& text) {
  for (char& c : text) c = PlainAscii(static_cast<unsigned char>(c));
}

void WriteOutput(std::string_view text) {
  PrintJobState& job = Job();
  do {
    // An output that could not be opened is tried again with each retry, so
    // a directory made or a spooler installed meanwhile lets the job go on.
    if (job.outputHandle < 0) job.outputHandle = int16_t(OpenDevice());
    if (job.outputHandle >= 0 && WriteOutputBytes(job.outputHandle, text)) return;
  } while (RetryWanted());
}

void PrintPage() {
  PrintJobState& job = Job();
  const PrintSettings& s = job.settings;
  const int count = Buffer().current.count;
  job.cancelled = 0;
  std::string line, out;
  int i = 0;
  // The first line goes out even when the page has none.
  do {
    // A look at the keyboard buffer, not a wait: keys come in while the job writes.
    if (KeyWaiting() && ReadKey() == key::Esc) {
      job.cancelled = 1;
      return;
    }
    ++i;
    line.assign(size_t(s.leftMargin), ' ');
    line += FetchPlainLine(i);
    if (s.asciiOutput) ToPlainAscii(line);
    line.erase(line.find_last_not_of(' ') + 1);
    // ASCII output is what its table made; IBM characters as the screen shows them.
    out.clear();
    if (job.form == TextForm::Host && !s.asciiOutput)
      AppendHostText(out, line);
    else
      out = line;
    out += LineEnd(job.form);
    WriteOutput(out);
  } while (i < count && !job.cancelled);
  if (Trailer().formFeedAfterPage && !job.cancelled) WriteOutput(std::string_view(&kFormFeed, 1));
}

void PrintJob(const PrintSettings& settings) {
  int first = settings.firstPage;
  const int last = settings.lastPage;
  const int pages = Trailer().pageCount;
  if (first <= 0 || last > pages)
    return SayNothingPrinted("the document has pages 1 to " + std::to_string(pages));
  int step = 1;
  if (settings.pageParity == kOddPages || settings.pageParity == kEvenPages) {
    step = 2;
    const bool firstIsOdd = first % 2 == 1;
    if (firstIsOdd != (settings.pageParity == kOddPages)) ++first;
  }
  // Also a parity that leaves no page (4 to 4, odd): the output is not
  // opened, so an existing file is not emptied for nothing.
  if (first > last) return SayNothingPrinted("no page lies in that range");
  PrintJobState& job = Job();
  job.settings = settings;
  job.settings.leftMargin = std::max<int16_t>(settings.leftMargin, 0);
  job.form = TextFormFor(FieldText(Trailer().printDevice));
  job.cancelled = 0;
  // Not looked at here: a failed open shows at the first write.
  job.outputHandle = int16_t(OpenDevice());
  for (; first <= last && !job.cancelled; first += step) {
    LoadPage(first, 0, 1);
    job.page = int16_t(first);
    ShowProgress();
    PrintPage();
  }
  CloseOutput();
}

}  // namespace docview
