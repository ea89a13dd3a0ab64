/*
 * Text passes through the stream console into JournalLines, which gathers bytes up to each CR LF
 * and hands the finished line to emit, the one place that writes to the real sink. Text without
 * its end waits in line_, so suspending and finishing let the stream act first and then end the
 * partial line. A report skips the stream console's formatting but still goes through emit.
 */
#include "console/journal_console.h"

#include "console/screen.h"
#include "host/signals.h"

namespace quorvex {

namespace {

constexpr std::size_t kLineRoom = 16 * 1024;

}  // namespace

JournalLines::JournalLines(ByteSink& sink) : sink_(sink) { line_.reserve(kLineRoom); }

void JournalLines::emit(std::string_view line, LinePriority priority) {
  const std::size_t end = line.find_last_not_of(' ');
  if (end == std::string_view::npos) return;  // a blank line: left out
  std::string out;
  // The text is end + 1 bytes; the prefix takes three and the line ends up to two, so end + 6 is
  // the most used.
  out.reserve(end + 8);
  if (afterCommand_) {
    out += '\n';
    afterCommand_ = false;
    host::setStopLineLead("", 0);
  }
  out += '<';
  out += static_cast<char>('0' + static_cast<int>(priority));
  out += '>';
  out.append(line.substr(0, end + 1));
  out += '\n';
  sink_.put(out);
}

void JournalLines::put(std::string_view bytes) {
  // The stream ends each line with CR LF; a line is emitted at its end.
  while (!bytes.empty()) {
    const std::size_t end = bytes.find("\r\n");
    if (end == std::string_view::npos) {
      line_.append(bytes);
      return;
    }
    line_.append(bytes.substr(0, end));
    // The priority is the one in force when the line ends, not when its text began.
    emit(line_, priority_);
    line_.clear();
    bytes.remove_prefix(end + 2);
  }
}

void JournalLines::commandRan() {
  afterCommand_ = true;
  // Its last line may lack an end.
  host::setStopLineLead("\n", 1);
}

void JournalLines::endPartialLine() {
  if (line_.empty()) return;
  emit(line_, priority_);
  line_.clear();
}

void JournalLines::writeReport(std::string_view bytes) {
  endPartialLine();
  while (!bytes.empty()) {
    const std::size_t end = bytes.find("\r\n");
    emit(bytes.substr(0, end), LinePriority::Error);
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 2);
  }
}

void JournalConsole::write(std::string_view text) {
  // The column is read first, because the write moves it.
  const bool wholeRow = stream_.streamColumn() == 1 && text.size() == ScreenModel::kColumns;
  stream_.write(text);
  if (wholeRow) stream_.writeLine("");
}

void JournalConsole::suspendForCommand() {
  stream_.suspendForCommand();
  lines_.endPartialLine();
}

void JournalConsole::finish() {
  stream_.finish();
  lines_.endPartialLine();
}

void JournalConsole::writeReport(std::string_view bytes) {
  stream_.flush();
  lines_.writeReport(bytes);
}

}  // namespace quorvex
