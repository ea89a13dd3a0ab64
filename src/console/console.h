// Console: the one output channel of a run. Every message goes through its
// operations; it keeps a model of the 80-column screen (fit rule, line-full
// state, scrolling above the last row) and either mirrors that model onto a
// terminal or writes a plain byte stream when standard output is redirected.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/byte_sink.h"

namespace quorvex {

// A foreground and background of the 16-colour text palette; a foreground
// from 16 to 31 blinks.
struct Colour {
  int foreground;
  int background;
};

// The colours a run uses.
inline constexpr Colour kPlainColour{7, 0};       // light grey on black: the start and every end
inline constexpr Colour kTitleColour{15, 4};      // the title bar
inline constexpr Colour kStatusColour{15, 0};     // status lines
inline constexpr Colour kWriteErrorColour{20, 0};  // the write error, blinking red
inline constexpr Colour kFailureColour{12, 0};     // a command that failed, bright red

// How much a line matters, for the system journal, which keeps the
// priority of each line (its numbers); elsewhere it changes nothing.
enum class LinePriority {
  Error = 3,  // every line that makes the status 1 (an error line, its cause line, a failed command, ...)
  Info = 6,   // everything else
};

// The opening of every status line: a blank, the small square, a blank.
inline constexpr std::string_view kStatusMark = " \xFE ";

class Console {
 public:
  virtual ~Console() = default;

  // Raises RunError 5 for a foreground outside 0..31 or a background outside
  // 0..15, leaving the attribute as it was.
  virtual void setColour(int foreground, int background) = 0;
  void setColour(Colour colour) { setColour(colour.foreground, colour.background); }
  virtual void clearScreen() = 0;
  virtual void write(std::string_view text) = 0;
  virtual void writeLine(std::string_view text) = 0;
  virtual void writeInteger(int16_t n) = 0;
  // A name or a path (a job file's, a directory's), or words that hold one:
  // as write and writeLine, but every control byte of it, a line end
  // included, is shown as its code-page-437 glyph, so that a name can
  // neither start a line of its own nor act on the display. (A job's
  // command is no name: its control codes act, as the screen's rules say.)
  virtual void writeName(std::string_view text) = 0;
  virtual void writeNameLine(std::string_view text) = 0;
  // A line in the utility's own words (a cause line, what a check read),
  // which may name files and quote a job file's lines, shown as a name is:
  // the screen breaks it at blanks to fit its rows; elsewhere it is one line.
  virtual void writeNote(std::string_view text) { writeNameLine(text); }

  // The status mark and the text as one item (the fit rule takes them
  // together), put together on the stack when it is short (a console that
  // can take the two as they are does).
  virtual void writeStatus(std::string_view text) {
    StatusText status(text);
    write(status.view());
  }
  virtual void writeStatusLine(std::string_view text) {
    StatusText status(text);
    writeLine(status.view());
  }
  // A status line that names job files, shown as a name is.
  void writeNamingStatusLine(std::string_view text) {
    StatusText status(text);
    writeNameLine(status.view());
  }

  // The next line starts at the beginning of a line of its own, even where a
  // command's output left the current one without its end (a line of the
  // utility's own words after a command). On the screen the cursor tells;
  // in the stream a line end is made unless the output is known to end
  // with one (stream mode cannot always see what a command wrote).
  virtual void startOwnLine() = 0;

  // Around a job's command: everything buffered is written and the cursor is
  // shown at the output position; afterwards the position is taken back from
  // the terminal and the cursor hidden again.
  virtual void suspendForCommand() = 0;
  virtual void resumeAfterCommand() = 0;

  // Writes out whatever is buffered.
  virtual void flush() = 0;

  // The lines that end from now on matter this much (the journal's console
  // marks them so; the others take no notice).
  virtual void setPriority(LinePriority) {}

  // The last-resort report, straight to standard output: not through the
  // colours or the fit rule (the journal's console marks its lines as
  // errors, since the journal takes nothing else). Its lines end with CR LF.
  virtual void writeReport(std::string_view bytes) = 0;

  // A line written where the console itself can no longer be used (behind
  // the last-resort report, from a signal handler): the bytes this console
  // shows a text as, with no fit rule, no colour and no line end in it (a
  // control byte is its glyph); and the bytes that open and end such a line
  // of error priority when it goes straight to standard output. Printable
  // ASCII is its own raw text on every console.
  virtual std::string rawText(std::string_view text) const = 0;
  virtual std::string_view rawLineStart() const { return {}; }
  virtual std::string_view rawLineEnd() const { return "\r\n"; }

  // The closing step of every end of the run: the screen keeps its contents,
  // the terminal is left as a shell expects it (cursor shown at the output
  // position, full-screen scrolling, attributes reset). Safe to call twice.
  virtual void finish() = 0;

  // Chooses display or stream mode from standard output and TERM, and the
  // journal's stream where standard output is the systemd journal; the
  // console writes to `standardOutput`, which must outlive it.
  static std::unique_ptr<Console> forStandardOutput(ByteSink& standardOutput);

 private:
  class StatusText {
   public:
    explicit StatusText(std::string_view text) : length_(kStatusMark.size() + text.size()) {
      if (length_ > sizeof bytes_) {
        spill_.assign(kStatusMark).append(text);
        return;
      }
      kStatusMark.copy(bytes_, kStatusMark.size());
      text.copy(bytes_ + kStatusMark.size(), text.size());
    }
    std::string_view view() const { return length_ > sizeof bytes_ ? std::string_view(spill_) : std::string_view(bytes_, length_); }

   private:
    std::size_t length_;
    char bytes_[96];
    std::string spill_;
  };
};

// Lines of a priority for as long as it lives; Info again afterwards.
class PriorityScope {
 public:
  PriorityScope(Console& console, LinePriority priority) : console_(console) { console_.setPriority(priority); }
  ~PriorityScope() { console_.setPriority(LinePriority::Info); }
  PriorityScope(const PriorityScope&) = delete;
  PriorityScope& operator=(const PriorityScope&) = delete;

 private:
  Console& console_;
};

}  // namespace quorvex
