// Readable names for the cases of parameterised tests. Without a name
// generator gtest numbers the cases and CTest shows each parameter's raw
// bytes instead (padding included, so the names even change between runs).
//
//   INSTANTIATE_TEST_SUITE_P(AllForms, Messages, ::testing::Values(...),
//                            [](const auto& info) { return StorageName(info.param); });
//
// A case that has a name (or a label) prints as it when a test fails,
// instead of as its raw bytes: each test file brings the PrintTo below
// into its own namespace (`using docview::PrintTo;`), where gtest looks.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "docbuild/docbuild.h"
#include "machine/pc.h"

namespace docview {

// The builder's --storage words: "plain", "packed", "blocks", "compressed".
inline std::string StorageName(StorageForm form) {
  switch (form) {
    case StorageForm::Plain:
      return "plain";
    case StorageForm::Packed:
      return "packed";
    case StorageForm::Blocks:
      return "blocks";
    case StorageForm::Compressed:
      return "compressed";
  }
  return "form" + std::to_string(int(form));
}

// "plain", "plain_separators", ...
inline std::string StorageName(StorageForm form, bool separators) {
  return StorageName(form) + (separators ? "_separators" : "");
}

// The adapter's name in AdapterKind.
inline std::string AdapterName(AdapterKind adapter) {
  switch (adapter) {
    case AdapterKind::Mda:
      return "Mda";
    case AdapterKind::Hercules:
      return "Hercules";
    case AdapterKind::Cga:
      return "Cga";
    case AdapterKind::EgaColour:
      return "EgaColour";
    case AdapterKind::EgaMono:
      return "EgaMono";
    case AdapterKind::VgaColour:
      return "VgaColour";
    case AdapterKind::VgaMono:
      return "VgaMono";
    case AdapterKind::McgaColour:
      return "McgaColour";
    case AdapterKind::McgaMono:
      return "McgaMono";
    case AdapterKind::VgaMonoController:
      return "VgaMonoController";
  }
  return "Adapter" + std::to_string(int(adapter));
}

// A short text as a case name: letters and digits kept, a blank as "_",
// a few signs spelled out, any other byte as its code; "Empty" for "".
// Digits alone get a "Digits" prefix, so that no name looks like the case
// number gtest gives without a name generator.
inline std::string TextName(std::string_view text) {
  if (text.empty()) return "Empty";
  if (text.find_first_not_of("0123456789") == std::string_view::npos) return "Digits" + std::string(text);
  std::string name;
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      name += ch;
    } else if (c == ' ') {
      name += '_';
    } else if (c == '-') {
      name += "Minus";
    } else if (c == '+') {
      name += "Plus";
    } else if (c == '&') {
      name += "Amp";
    } else if (c == '/') {
      name += "Slash";
    } else {
      name += "Byte" + std::to_string(c);
    }
  }
  return name;
}

// Bytes as a failure message shows them: printable ASCII as it is, ESC as
// \e, any other byte and the backslash as \xNN (a backslash at the end of
// a case's line would join the next one in CTest's list of the tests).
inline std::string VisibleBytes(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : bytes) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += ch;
    } else if (c == 0x1B) {
      out += "\\e";
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

inline void PrintTo(StorageForm form, std::ostream* os) { *os << StorageName(form); }
inline void PrintTo(AdapterKind adapter, std::ostream* os) { *os << AdapterName(adapter); }

template <class Case>
requires requires(const Case& c) { std::string_view(c.label); }
void PrintTo(const Case& c, std::ostream* os) { *os << VisibleBytes(c.label); }
template <class Case>
requires(
    requires(const Case& c) { std::string_view(c.name); } &&
    !requires(const Case& c) { std::string_view(c.label); }) void PrintTo(const Case& c, std::ostream* os) {
  *os << VisibleBytes(c.name);
}

}  // namespace docview
