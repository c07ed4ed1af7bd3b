// The print dialog: a centred box of six fields edited one after the other
// (device, character set, margin, first and last page, parity), a question
// on the status line, then the print job.
#include <algorithm>
#include <string>

#include "container/doc_trailer.h"
#include "navigation/navigation.h"
#include "output/output.h"
#include "viewer/view_state.h"

namespace docview {

namespace {

constexpr int kBoxHeight = 14;
constexpr int kStatusRoom = 77;  // the question, a blank and the cursor in 80 columns

// The fields of kPrintFields, one every second row from the box's top + 3.
enum Field { kDevice, kCharSet, kMargin, kFirstPage, kLastPage, kParity, kFieldCount };
static_assert(kFieldCount == kPrintFieldCount);
constexpr const DialogField* kFields = kPrintFields;

int Attr() { return uint8_t(Trailer().barAttr); }

int FieldRow(int top, int f) { return top + 3 + 2 * f; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

int16_t Low16(int32_t v) { return int16_t(uint16_t(uint32_t(v))); }

// The first letter of a message of answer letters, in upper case.
std::string DefaultLetter(int message) {
  const std::string letters = FetchMessage(message);
  return letters.empty() ? std::string() : std::string(1, Upper(letters[0]));
}

// Where the one-letter answer stands among a message's letters (1-based),
// case aside; 0 when it is not there or empty.
int LetterPosition(int message, const std::string& answer) {
  if (answer.empty()) return 0;
  const std::string letters = FetchMessage(message);
  for (size_t i = 0; i < letters.size(); ++i)
    if (Upper(letters[i]) == Upper(answer[0])) return int(i + 1);
  return 0;
}

BoxRect DialogBox() { return CentredBox(View().screenRows, kBoxHeight); }

// A label as shown: cut so that its field still ends inside the frame.
std::string Label(int f) {
  return FetchMessage(kFields[f].label).substr(0, size_t(std::max(DialogLabelRoom(kFields[f].width), 0)));
}

void DrawDialog(const BoxRect& box) {
  const int attr = Attr();
  const auto style = int(FrameStyle::Single);
  DrawBox(box.top, box.left, box.bottom, box.right, style, attr);
  DrawFrame(box.top, box.left, box.top + 2, box.right, style, attr);
  DrawFrame(box.top, box.left, box.bottom, box.right, style, attr);
  PrintCentred(box, box.top + 1, FetchMessage(msg::PrintTitle), attr);
  for (int f = 0; f < kFieldCount; ++f) PrintAt(FieldRow(box.top, f), kDialogLabelColumn, Label(f), attr);
}

std::string StartingText(int f) {
  // clang-format off
  switch (f) {
    case kDevice: return FieldText(Trailer().printDevice);
    case kCharSet: return DefaultLetter(msg::CharSetLetters);
    case kMargin: return std::to_string(Output().leftMargin);
    case kFirstPage: return "1";
    case kLastPage: return std::to_string(Trailer().pageCount);
    default: return DefaultLetter(msg::ParityLetters);
  }
  // clang-format on
}

// Stores a field's answer, whichever key closed the field.
void TakeAnswer(int f, const std::string& answer, PrintSettings& s) {
  switch (f) {
    case kDevice:
      SetFieldText(Trailer().printDevice, answer);
      break;
    case kCharSet:
      s.asciiOutput = LetterPosition(msg::CharSetLetters, answer) == 2;
      break;
    case kMargin:
      // The field takes a minus sign; a negative margin counts as none.
      Output().leftMargin = std::max<int16_t>(Low16(TextValue(answer)), 0);
      s.leftMargin = Output().leftMargin;
      break;
    case kFirstPage:
      s.firstPage = Low16(TextValue(answer));
      break;
    case kLastPage:
      s.lastPage = Low16(TextValue(answer));
      break;
    default:
      s.pageParity = int16_t(std::max(LetterPosition(msg::ParityLetters, answer) - 1, 0));
      break;
  }
}

// Asks on the status line whether to start; false for Esc.
bool StartConfirmed() {
  const std::string question = FetchMessage(msg::StartPrinting).substr(0, kStatusRoom);
  StatusText(question);
  ShowCursor();
  MoveCursor(View().windowBottomRow, int(question.size()) + 3);
  const bool start = GetKey() != key::Esc;
  HideCursor();
  return start;
}

// Runs the fields in turn; true when the user asked to start printing.
bool AskSettings(int top, PrintSettings& settings) {
  for (int f = 0; f < kFieldCount; ++f) {
    MoveCursor(FieldRow(top, f), kDialogLabelColumn + int(Label(f).size()) + kDialogLabelGap);
    std::string answer = StartingText(f);
    const KeyCode closing = EditField(answer, kFields[f].width, Attr());
    TakeAnswer(f, answer, settings);
    if (closing == key::Esc) return false;
  }
  return StartConfirmed();
}

}  // namespace

void PrintDialog() {
  const BoxRect box = DialogBox();
  OpenDialog(box);
  DrawDialog(box);
  PrintSettings settings{};
  if (AskSettings(box.top, settings)) {
    PrintJob(settings);
    // The job used slot 1 of the line buffer: the viewer reloads and redraws.
    LineBuffer& b = Buffer();
    View().lastDrawnTop = ForceRedraw;
    b.bufferFirstLine = ForceRedraw;
    b.slot1Page = b.slot2Page = ForceRedraw;
  }
  CloseDialog();
}

}  // namespace docview
