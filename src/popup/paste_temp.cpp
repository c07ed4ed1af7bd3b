// Alt+U, the pop-up paste: the lines go to the paste file in the TEMP
// directory, a resident companion program is told through interrupt 8Ah,
// and the pop-up goes down so that the interrupted program is back.
#include <string>

#include "container/doc_trailer.h"
#include "output/output.h"
#include "popup/popup.h"
#include "viewer/view_state.h"

namespace docview {

namespace {

// TEMP followed by the paste file's name. The viewer's names are the host's,
// so a directory written with "/" gets "/" before the name, any other "\".
std::string TempPastePath() {
  std::string path = EnvironmentValue("TEMP");
  if (!path.empty() && path.back() != '\\' && path.back() != '/')
    path += path.find('/') != std::string::npos && path.find('\\') == std::string::npos ? '/' : '\\';
  return path += Output().pasteFileName;
}

constexpr KeyBinding kPopupKeys[] = {
    // The exit sequence that follows is ExitPopup in a pop-up.
    {key::AltU, PasteToTemp, Then::Exit},
};

}  // namespace

bool PasteToTemp() {
  const FarPtr companion = GetVector(kCompanionInterrupt);
  if (!Flags().popupResident || companion.seg == 0 || companion.off == 0) {
    Beep();
    return false;
  }
  const int count = AskPasteCount();
  PasteLines(TempPastePath(), count);
  View().lastDrawnTop = ForceRedraw;
  // Also after Esc in the count prompt: the companion is told all the same.
  Registers r;
  r.bx = kCompanionSignal;
  CallInterrupt(kCompanionInterrupt, r);
  return true;
}

std::span<const KeyBinding> PopupKeyBindings() { return kPopupKeys; }

}  // namespace docview
