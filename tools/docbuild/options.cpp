// The command line: options in a table, each with the field it sets.
#include <cstdlib>
#include <functional>

#include "docbuild/docbuild.h"

namespace docview {
namespace {

// Turns the argument strings into one Arguments value that names the command and holds its
// settings, or carries an error text. ParseArguments looks up an option by name in the table from
// Specs, checks its value by Kind and lets the row's setter store it. Once the whole line is read,
// it applies the rules of the chosen command, with ShowArguments filling in the pager defaults.
// Failures travel as text in the error field, so a caller tests ok() before using the rest. The
// help text and the option table are separate: a new or renamed option needs a change in both.
constexpr std::string_view kHelp =
    R"HELP(Usage: docbuild [options] INPUT -o OUTPUT
       docbuild --show FILE [options]     (FILE "-": standard input)
       docbuild --dump FILE
       docbuild --extract FILE [--cp437] [-o OUTPUT]
       docbuild --messages-template

Builds a self-displaying document: a copy of the viewer program with the
text of INPUT attached. INPUT "-" reads standard input. OUTPUT is written
under a temporary name and renamed into place, and made executable; an
OUTPUT that exists keeps its mode and owner. OUTPUT must be a new name or a
regular file (a symbolic link to one is written through to it), and none
of the files the build reads.

Input:
  --cp437              INPUT, --index and --messages files are code page 437
                       bytes, not UTF-8. Line feed, CR LF, tab, form feed,
                       backspace and ESC keep their meaning; a byte 0 is a
                       colour code whose two colour bytes follow it as is.
  --strict             refuse characters code page 437 lacks instead of
                       replacing them: with look-alikes ("-" for U+2010
                       and the like, "(c)" for U+00A9, straight for curly
                       quotes, single lines for heavy ones, letters without
                       their accents), or with "?" where there is none
                       (Chinese, Cyrillic, emoji). A summary line on
                       standard error counts the "?"; look-alikes lose
                       nothing and are counted only with --verbose.
  --verbose            also count the characters shown by look-alikes
  --tab-width N        tab stops every N columns (default 8)
  --wrap N             fold lines longer than N columns, N at least 1
                       (colour codes take no column; the colour goes on in
                       the folded part); a part also ends where the
                       storage form's bytes a line run out (154 in line
                       tables, 255 in page blocks, a colour code counting
                       3). Without --wrap only lines that run out of bytes
                       are folded there, and counted in the summary line
                       (--strict refuses them). The viewer shows 135
                       columns at most: a warning names longer lines, and
                       --wrap 135 keeps everything it can show.
  UTF-8 text is converted to code page 437; a leading byte-order mark and
  CR LF line ends are accepted, trailing blanks are dropped, and a carriage
  return within a line writes over the line as on a terminal (a progress
  display keeps its last state). Overstrikes as man writes them become
  colours: "x BS x" bold (bright white), "_ BS x" underline (bright cyan),
  both yellow; "_ BS _" is an underlined underscore within underlined
  text, else a bold one. Terminal escapes are read as a terminal shows
  them: SGR ESC [ ... m with bold, dim, italic (shown as underline),
  underline, reverse, the 16 colours, and 256 and direct colours as the
  nearest of the 16; ESC [ K erases; a hyperlink (OSC 8) keeps its text.
  Escapes that change no text (blinking, window titles, modes, character
  sets) are left out and counted in the summary; one that moves the
  cursor is an error. So
    MAN_KEEP_FORMATTING=1 man ls | docbuild - -o ls.doc
  works.

Pages:
  --lines-per-page N   lines per page, 1 to 82, 1 to 81 with --separators
                       (default 60); a form feed also starts a new page.
                       A document holds 32,767 pages: 1,966,020 lines at
                       60 a page, 2,686,894 at 82; the build stops where
                       the text goes on past them
  --separators         a separator line after every page
  --storage FORM       plain       line tables, texts as they are
                       packed      line tables, each line packed where that
                                   makes it shorter (the default with
                                   --popup, which needs line tables)
                       blocks      one page block per page, uncompressed
                       compressed  one page block per page, compressed (a
                                   page that does not shrink is stored as
                                   it is; the default)

Document settings:
  --title TEXT         title bar text (at most 39 characters)
  --banner TEXT        background pattern of the opening menu (at most 35)
  --password TEXT      document password, at most 12 characters, without
                       lower-case letters (the viewer upper-cases what is
                       typed, so the reader may type either case)
  --print-device NAME  default printer device or file (at most 18; none)
  --bar-attr N         title bar, status line and dialogs (default 0x70)
  --text-attr N        text on colour displays (default 0x17; 0x07, white
                       on black, when the input sets colours of its own);
                       "default": the terminal's own colours for text of
                       0x07 and its bold and underlined variants (drawn as
                       bold and underline); F and B still change them
  --mono-attr N        text on monochrome displays (default 0x07)
  --banner-attr N      menu background pattern (default 0x19)
  --index-attr N       index list frame and entries (default 0x70)
  --index-select-attr N  selected index entry (default 0x0F)
                       Attributes are background * 16 + foreground, given
                       in decimal or as 0x hex.
  --menu               offer the opening menu
  --start-in-viewer    open the document at once (the menu comes after)
  --print              offer printing
  --popup              offer installing the pop-up (TSR) viewer
  --form-feed          end every printed page with a form feed
  --bookmark-file      keep bookmarks and settings in a NAME.USR file in
                       the current directory instead of the document (so
                       OUTPUT may not itself be named NAME.USR)
  --ignore-case        text search ignores case
  --page-indicator     show "Page n of m" in the title bar
  --index FILE         index entries, one "LINE<TAB>TEXT" per line: LINE is
                       a line number of INPUT (as grep -n counts), TEXT at
                       most 74 characters
  --index-width N      width of the index list's text (default: the
                       longest entry; at most 74)
  --contents           make the index from the text's headings: a manual
                       page's sections (bold from column 1) and subsections
                       (bold, indented by three; without bold, as man
                       writes into a pipe, any text there), Markdown's
                       "#" to "######" and "===" or "---" underlined
                       headings, and the first line of each page a form
                       feed begins. The default for a manual page (its
                       first line "NAME(N) ... NAME(N)"); --index wins
  --no-contents        no index from the headings
  --messages FILE      63 lines replacing the built-in English messages
                       (for translations), in message number order; lines
                       starting with "#" are comments, except in a file of
                       exactly 63 lines
  --messages-template  print the built-in messages as a messages file,
                       each after a comment naming where the viewer shows
                       it and how many characters fit there

Showing a text at once (the pager mode):
  --show FILE          make the document in memory from FILE ("-":
                       standard input, where man and other programs pipe
                       their text) and show it at once; keys come from the
                       terminal. With the output not a terminal the text is
                       written out, as for any document. The defaults are
                       those of a pager: --contents, --text-attr default,
                       --storage blocks, --wrap 135, the title the manual
                       page's name ("BASH(1)") or FILE's name. Where the
                       reader was, the bookmarks, the last jumps and the
                       colours are kept in $XDG_STATE_HOME/docview under a
                       name made from the manual page's name (or FILE's
                       full path; a piped text that is no manual page keeps
                       none): another version of the page keeps only the
                       bookmarks that still lead inside it. Installed,
                       "docpage FILE" is docbuild --show FILE, and
                       export MANPAGER='docpage -' makes man use it.

Other:
  --viewer PATH        the viewer program, an ELF executable (default:
                       docview beside docbuild, else ../lib/docview/docview
                       from there, where make install puts it)
  --dump FILE          print the trailer, page table and index of FILE
  --extract FILE       write the text of FILE: pages end with form feeds,
                       colour codes become SGR escapes; UTF-8 unless
                       --cp437. With -o the same rules as for a build hold
                       for the file written.
  -o, --output FILE    the document to write (or where --extract writes)
  --help               this text
  --version            the version
)HELP";

constexpr std::string_view kVersion = "docbuild 1.0\n";

// Reads an unsigned number, decimal or with a 0x prefix, up to 1,000,000. For "0x17" the prefix
// selects base 16, then v goes 1, 1 * 16 + 7 = 23. On failure `out` keeps its old value, so
// callers must look at the result first.
bool ParseNumber(std::string_view s, int& out) {
  // The ten characters include the prefix and leading zeros: "0x00000017" passes, while the eleven
  // characters of "00000000060" are refused although the value is small.
  if (s.empty() || s.size() > 10) return false;
  int base = 10;
  // A bare "0x" is too short to count as a prefix; it stays decimal and fails on the "x". A
  // leading zero alone does not mean octal: "010" is ten.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  long v = 0;
  for (char c : s) {
    // 99 lies above both bases, so a sign, a blank or a point fails the test below just as a hex
    // letter does in a decimal number: "12a" stops at "a", whose 10 is not below 10. No negative
    // number can come out.
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : 99;
    if (d >= base) return false;
    v = v * base + d;
    // Tested after every digit, so v is at most 1,000,000 before the next step and at most
    // 16,000,015 after it. Neither the long here nor the int at the end can overflow.
    if (v > 1000000) return false;
  }
  out = int(v);
  return true;
}

// Decides how ParseArguments treats the value: a Flag refuses one, Text and Number demand one, and
// a Number must also get through ParseNumber before the setter runs.
enum class Kind : uint8_t { Flag, Text, Number };

// --text-attr N, or "default": the terminal's own colours.
void SetTextAttr(Arguments& a, const std::string& v) {
  // Tells ShowArguments that the user chose the colours, so that it leaves its own default out.
  a.textAttrGiven = true;
  int n = 0;
  if (v == "default") {
    // "default" needs both fields: the flag for the terminal's colours and the attribute that goes
    // with it. ShowArguments sets the same pair when no --text-attr is given, so the two places
    // must stay in step.
    a.build.terminalColours = true;
    a.build.colourTextAttr = kDefaultMonoTextAttr;
  } else if (ParseNumber(v, n)) {
    // Cleared again because the option may be repeated: after "--text-attr default --text-attr
    // 0x17" the last one holds, with the flag off and attribute 23.
    a.build.terminalColours = false;
    a.build.colourTextAttr = n;
  } else {
    a.error = "--text-attr: expected a number (decimal or 0x hex) or default, got \"" + v + "\"";
  }
}

// One row of the option table. ParseArguments finds the row, has the value ready by its kind and
// then calls `set`.
struct OptionSpec {
  // With its leading dashes, and compared whole: abbreviations are not recognised. The short forms
  // -o and -h are turned into long names before the lookup, so they have no rows.
  std::string_view name;
  Kind kind;
  // Receives the value as text and as a number. The number is 0 unless the kind is Number, and the
  // text is empty for a Flag. A setter that rejects its value writes to the error field, which
  // ParseArguments tests right after the call.
  std::function<void(Arguments&, const std::string&, int)> set;
};

// The table is built at the first call and lives until the program ends, so the pointer to a row
// that ParseArguments keeps stays valid.
const std::vector<OptionSpec>& Specs() {
  using A = Arguments;
  // The order of rows has no meaning, but names must stay unique, since the lookup runs through
  // the whole table and would take the last match. Setters overwrite plain fields, so for a
  // repeated option such as --title the later value holds.
  static const std::vector<OptionSpec> specs = {
      {"--output", Kind::Text, [](A& a, const std::string& v, int) { a.output = v; }},
      {"--viewer", Kind::Text, [](A& a, const std::string& v, int) { a.viewer = v; }},
      {"--storage", Kind::Text, [](A&, const std::string&, int) {}},  // handled apart
      {"--cp437", Kind::Flag,
       [](A& a, const std::string&, int) { a.build.text.cp437Input = a.extractCp437 = true; }},
      {"--strict", Kind::Flag, [](A& a, const std::string&, int) { a.build.text.strict = true; }},
      {"--tab-width", Kind::Number, [](A& a, const std::string&, int n) { a.build.text.tabWidth = n; }},
      {"--wrap", Kind::Number,
       [](A& a, const std::string&, int n) {
         // wrapGiven keeps ShowArguments from replacing the user's width with the pager's.
         a.build.text.wrap = n, a.wrapGiven = true;
         // ParseNumber yields nothing negative, so the value caught here is 0.
         if (n < 1)
           a.error = "--wrap: at least 1 column (leave --wrap out to fold only lines too long to store)";
       }},
      {"--lines-per-page", Kind::Number,
       [](A& a, const std::string&, int n) { a.build.text.linesPerPage = n; }},
      {"--separators", Kind::Flag, [](A& a, const std::string&, int) { a.build.separators = true; }},
      {"--title", Kind::Text, [](A& a, const std::string& v, int) { a.build.title = v; }},
      {"--banner", Kind::Text, [](A& a, const std::string& v, int) { a.build.banner = v; }},
      {"--password", Kind::Text, [](A& a, const std::string& v, int) { a.build.password = v; }},
      {"--print-device", Kind::Text, [](A& a, const std::string& v, int) { a.build.printDevice = v; }},
      {"--bar-attr", Kind::Number, [](A& a, const std::string&, int n) { a.build.barAttr = n; }},
      {"--text-attr", Kind::Text, [](A& a, const std::string& v, int) { SetTextAttr(a, v); }},
      {"--mono-attr", Kind::Number, [](A& a, const std::string&, int n) { a.build.monoTextAttr = n; }},
      {"--banner-attr", Kind::Number, [](A& a, const std::string&, int n) { a.build.bannerAttr = n; }},
      {"--index-attr", Kind::Number, [](A& a, const std::string&, int n) { a.build.indexAttr = n; }},
      {"--index-select-attr", Kind::Number,
       [](A& a, const std::string&, int n) { a.build.indexSelectAttr = n; }},
      {"--menu", Kind::Flag, [](A& a, const std::string&, int) { a.build.offerMenu = true; }},
      {"--start-in-viewer", Kind::Flag, [](A& a, const std::string&, int) { a.build.startInViewer = true; }},
      {"--print", Kind::Flag, [](A& a, const std::string&, int) { a.build.printEnabled = true; }},
      {"--popup", Kind::Flag, [](A& a, const std::string&, int) { a.build.popupEnabled = true; }},
      {"--form-feed", Kind::Flag, [](A& a, const std::string&, int) { a.build.formFeedAfterPage = true; }},
      {"--bookmark-file", Kind::Flag, [](A& a, const std::string&, int) { a.build.useBookmarkFile = true; }},
      {"--ignore-case", Kind::Flag, [](A& a, const std::string&, int) { a.build.searchIgnoresCase = true; }},
      {"--page-indicator", Kind::Flag,
       [](A& a, const std::string&, int) { a.build.showPageIndicator = true; }},
      {"--index", Kind::Text, [](A& a, const std::string& v, int) { a.indexPath = v; }},
      {"--index-width", Kind::Number, [](A& a, const std::string&, int n) { a.build.indexWidth = n; }},
      {"--messages", Kind::Text, [](A& a, const std::string& v, int) { a.messagesPath = v; }},
      {"--contents", Kind::Flag,
       [](A& a, const std::string&, int) { a.build.contents = BuildOptions::Contents::On; }},
      {"--no-contents", Kind::Flag,
       [](A& a, const std::string&, int) { a.build.contents = BuildOptions::Contents::Off; }},
      {"--show", Kind::Text, [](A& a, const std::string& v, int) { a.command = Command::Show, a.input = v; }},
      {"--dump", Kind::Text, [](A& a, const std::string& v, int) { a.command = Command::Dump, a.input = v; }},
      {"--extract", Kind::Text,
       [](A& a, const std::string& v, int) { a.command = Command::Extract, a.input = v; }},
      {"--verbose", Kind::Flag, [](A& a, const std::string&, int) { a.build.verbose = true; }},
      {"--messages-template", Kind::Flag,
       [](A& a, const std::string&, int) { a.command = Command::MessagesTemplate; }},
      {"--help", Kind::Flag, [](A& a, const std::string&, int) { a.command = Command::Help; }},
      {"--version", Kind::Flag, [](A& a, const std::string&, int) { a.command = Command::Version; }},
  };
  return specs;
}

// Matches the four names exactly, in lower case. `s` is written only on success; the caller passes
// an uninitialised variable and relies on the result to know whether it may be read.
bool ParseStorage(const std::string& v, StorageForm& s) {
  if (v == "plain")
    s = StorageForm::Plain;
  else if (v == "packed")
    s = StorageForm::Packed;
  else if (v == "blocks")
    s = StorageForm::Blocks;
  else if (v == "compressed")
    s = StorageForm::Compressed;
  else
    return false;
  return true;
}

// The pager mode: the document is made in memory and shown, so there is
// no OUTPUT; what a reader of any text expects is the default.
Arguments& ShowArguments(Arguments& a, const std::vector<std::string>& inputs) {
  // FILE arrived as the value of --show and is already in a.input, so anything left among the
  // positional arguments is one too many: "--show a b" is refused, naming b.
  if (!inputs.empty()) {
    a.error = "unexpected argument \"" + inputs[0] + "\" (--show takes one FILE, or - for standard input)";
  } else if (!a.output.empty()) {
    a.error = "--show makes no file: leave -o out";
  }
  // The defaults below are filled in only for a command line that holds together.
  if (!a.ok()) return a;
  BuildOptions& b = a.build;
  // Replaces Auto alone, so an explicit --no-contents still switches the headings index off.
  if (b.contents == BuildOptions::Contents::Auto) b.contents = BuildOptions::Contents::On;
  b.titleFromManPage = true;
  if (b.title.empty()) {
    // The title is the last part of the path: "/usr/share/doc/README" gives "README", and a name
    // without a slash is taken whole.
    const size_t slash = a.input.find_last_of('/');
    b.title = a.input == "-"               ? "Standard input"
              : slash == std::string::npos ? a.input
                                           : a.input.substr(slash + 1);
    // A path that ends in a slash leaves nothing after it; the whole path then serves as the
    // title.
    if (b.title.empty()) b.title = a.input;
    // The title bar holds 39 characters: a long name is cut, whole characters kept.
    if (b.title.size() > 39) {
      // The cut counts bytes and may land inside a UTF-8 character. With 38 ASCII letters followed
      // by a two-byte "é", byte 39 is the lead byte 0xC3: the loop finds no continuation byte
      // (10xxxxxx) to drop, the test after it removes the lead byte, and 38 whole characters
      // remain.
      b.title.resize(39);
      while (!b.title.empty() && (uint8_t(b.title.back()) & 0xC0) == 0x80) b.title.pop_back();
      // Once its continuation bytes are gone, a lead byte (0xC0 and up) would stand alone and be
      // invalid UTF-8. ASCII bytes lie below 0x80 and are kept.
      if (!b.title.empty() && uint8_t(b.title.back()) >= 0xC0) b.title.pop_back();
    }
  }
  // Page blocks without compression: the quickest to make, and 255 bytes a line.
  if (!a.storageGiven) b.storage = StorageForm::Blocks;
  // Folding at the last column the viewer can show keeps the whole of a long line readable without
  // the user asking for --wrap.
  if (!a.wrapGiven) b.text.wrap = kLastVisibleColumn;
  if (!a.textAttrGiven) {
    b.terminalColours = true;
    b.colourTextAttr = kDefaultMonoTextAttr;
  }
  // Standard input has no file name, so a label stands in for it, the same one that ParseArguments
  // uses for a build.
  b.text.name = a.input == "-" ? "<stdin>" : a.input;
  return a;
}

}  // namespace

// Works in two stages: the loop reads every argument and stops at the first bad option, then the
// code after it checks what the chosen command needs. Positional arguments are only collected in
// the loop, so INPUT may stand before, between or after the options.
Arguments ParseArguments(const std::vector<std::string>& args) {
  Arguments a;
  std::vector<std::string> inputs;
  bool special = false;  // --help or --version seen: nothing else is needed
  for (size_t i = 0; i < args.size(); ++i) {
    // A copy, so that the short forms can be rewritten. They count only as whole arguments:
    // "-oFILE" is not split and ends up among the positional arguments.
    std::string arg = args[i];
    if (arg == "-o") arg = "--output";
    if (arg == "-h") arg = "--help";
    // Whatever does not begin with two dashes is positional. That includes a lone "-", which
    // stands for standard input.
    if (arg.size() < 2 || arg.compare(0, 2, "--") != 0 || arg == "--") {
      if (arg == "--" && i + 1 < args.size()) {
        // Everything after "--" is taken as it is, so an INPUT whose name begins with dashes can
        // be given: "-o out.doc -- --notes" reads the file "--notes". Options must therefore come
        // before the "--".
        inputs.insert(inputs.end(), args.begin() + long(i) + 1, args.end());
        break;
      }
      inputs.push_back(arg);
      continue;
    }
    std::string name = arg, value;
    bool hasValue = false;
    // Splits at the first "=", so the value may hold more of them: "--title=a=b" sets the title
    // "a=b".
    if (size_t eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      // Kept apart from the value itself, because "--title=" gives an empty value on purpose and
      // must not swallow the next argument.
      hasValue = true;
    }
    const OptionSpec* rule = nullptr;
    for (const OptionSpec& s : Specs()) {
      if (s.name == name) rule = &s;
    }
    if (!rule) {
      a.error = "unknown option " + name + " (see --help)";
      return a;
    }
    if (rule->kind == Kind::Flag) {
      // Without this, "--menu=no" would switch the menu on.
      if (hasValue) {
        a.error = name + " takes no value";
        return a;
      }
    } else if (!hasValue) {
      if (i + 1 >= args.size()) {
        a.error = name + " needs a value";
        return a;
      }
      // The next argument is the value whatever it looks like, which lets "--show -" work; it also
      // means that "--title --menu" sets the title "--menu". Moving i on keeps the value from
      // being read again as an argument.
      value = args[++i];
    }
    int number = 0;
    // Done before the setter is called, so that no setter sees a number that failed to parse.
    if (rule->kind == Kind::Number && !ParseNumber(value, number)) {
      a.error = name;
      a.error += ": expected a number (decimal or 0x hex), got \"" + value + "\"";
      return a;
    }
    // The table row for --storage makes the name known and demands a value, but its setter does
    // nothing; the value is parsed and stored here. storageGiven lets ShowArguments tell a chosen
    // form from its own default.
    if (name == "--storage") {
      StorageForm form;
      if (!ParseStorage(value, form)) {
        a.error = "--storage: expected plain, packed, blocks or compressed, got \"" + value + "\"";
        return a;
      }
      a.build.storage = form;
      a.storageGiven = true;
    }
    rule->set(a, value, number);
    // Catches what the setters themselves refuse, such as "--wrap 0" or "--text-attr blue", before
    // a later option could overwrite the message.
    if (!a.ok()) return a;
    special = special || a.command == Command::Help || a.command == Command::Version ||
              a.command == Command::MessagesTemplate;
  }
  // Leaves before INPUT and OUTPUT are asked for, so "docbuild --help" alone is no error. The loop
  // has run to its end by now, so an unknown option after --help is still reported.
  if (special) return a;
  if (a.command == Command::Show) return ShowArguments(a, inputs);
  if (a.command == Command::Dump || a.command == Command::Extract) {
    // --dump and --extract carry their FILE as the option's value, so no positional argument is
    // left to accept.
    if (!inputs.empty()) a.error = "unexpected argument \"" + inputs[0] + "\"";
    return a;
  }
  // From here on the command is a build, which takes exactly one INPUT. With several, the message
  // names the second, the first one in excess.
  if (inputs.size() != 1) {
    a.error =
        inputs.empty() ? "no INPUT given (see --help)" : "more than one INPUT given: \"" + inputs[1] + "\"";
    return a;
  }
  a.input = inputs[0];
  // An empty value, as in "--output=", ends here too.
  if (a.output.empty()) {
    a.error = "no OUTPUT given: use -o OUTPUT";
    return a;
  }
  // "-" is standard input as INPUT; as OUTPUT it would silently make a file
  // of that name, where standard output was meant.
  if (a.output == "-") {
    a.error =
        "-o -: a document cannot go to standard output (it is a program file); name a file (./- for \"-\")";
    return a;
  }
  // The viewer never installs the pop-up from page blocks: such a document
  // would offer an install that cannot work.
  if (a.build.popupEnabled && a.build.storage &&
      (*a.build.storage == StorageForm::Blocks || *a.build.storage == StorageForm::Compressed)) {
    a.error = "--popup needs line tables: use --storage plain or packed, or leave --storage out";
    return a;
  }
  a.build.text.name = a.input == "-" ? "<stdin>" : a.input;
  // Set for a build only; a --show run returned earlier and has no output name.
  a.build.outputName = a.output;
  return a;
}

// Both functions return views of constants, valid for the whole run of the program; nothing is
// copied and the caller frees nothing.
std::string_view HelpText() { return kHelp; }
std::string_view VersionText() { return kVersion; }

}  // namespace docview
