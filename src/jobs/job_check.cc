/*
 * Finds out what a run would do with one job file and gathers it in a JobCheck, which the print
 * functions turn into text. checkJob reads the lines, lets readingOf judge them, then tries the
 * steps a run would take and sets the outcome last. A step that raises thus leaves the outcome at
 * None but keeps a reading already made, so its warnings can still be printed.
 */
#include "jobs/job_check.h"

#include <sys/stat.h>

#include <string>

#include "base/run_error.h"
#include "inputs/calendar.h"
#include "jobs/due_rule.h"
#include "jobs/job_facts.h"
#include "jobs/run_command.h"
#include "console/console.h"
#include "files/line_file.h"
#include "files/trusted_path.h"
#include "numbers/number_text.h"

namespace quorvex {

JobReading readingOf(const JobRecord& job, const Today& today, std::string_view dateText) {
  JobReading reading;
  // The due rule first, which raises for a number as a run's does.
  reading.due = isDue(job, today);
  reading.interval = numberFromText(job.interval, Cause::IntervalLine);
  reading.lastDay = numberFromText(job.lastDay, Cause::LastDayLine);
  reading.command = job.command;
  reading.warnings = jobWarnings(job);
  if (!reading.due) {
    const std::optional<CalendarDate> date = dateFromText(dateText);
    if (date) reading.next = nextDueDay(job, *date);
  }
  return reading;
}

void checkJob(StepTracker& steps, JobFileRef& file, std::string_view name, const Today& today,
              std::string_view dateText, JobCheck& check) {
  StepScope step(steps, Step::CheckJob);
  file.reset();
  // Cleared before the open, which may raise: a value reused from an earlier file would otherwise
  // still show that file's outcome.
  check = {};
  const JobFileKind kind = openForChecking(kJobChannel, name, file);
  if (kind != JobFileKind::Disk) {
    check.outcome = kind == JobFileKind::Fifo ? CheckOutcome::Fifo : CheckOutcome::Device;
    return;
  }
  // In the order a run meets them: the lines, their numbers, who else could
  // change the job (a run asks that of a due job only, a check of every
  // one), the command and the record.
  const JobRecord job = readJobLines(kJobChannel);
  // Stored in check before the steps below can raise, so the warnings outlive a failure there.
  const JobReading& reading = check.reading.emplace(readingOf(job, today, dateText));
  checkJobFileTrusted(file);
  // Asked before closeChannel, as it concerns what follows the three lines on the open channel.
  // Mode 0644 has the S_IROTH bit (0004), 0640 does not.
  const JobFileFacts facts{moreLinesFollow(kJobChannel), (file.seen->mode & S_IROTH) != 0};
  // A job that is not due starts no command and rewrites nothing, so neither test applies to it.
  if (reading.due) {
    testCommand(job.command);
    testRewriteAccess(kJobChannel);
  }
  closeChannel(kJobChannel);
  check.lines = jobFacts(job, facts);
  check.outcome = reading.due ? CheckOutcome::Due : CheckOutcome::NotDue;
}

// Any outcome but Fifo gets the device's words, so call it for Fifo and Device only.
std::string_view unreadWords(CheckOutcome outcome) {
  return outcome == CheckOutcome::Fifo ? "A FIFO: read when a writer opens it."
                                       : "A device: read only when a run reaches it.";
}

void printCheckWarnings(Console& console, std::string_view name, const JobCheck& check) {
  if (check.reading && !check.reading->warnings.empty()) printWarningLines(console, name, check.reading->warnings);
}

// Due and NotDue read check.reading without a test: checkJob sets them only once it is filled.
void printCheckOutcome(Console& console, const JobCheck& check) {
  switch (check.outcome) {
    case CheckOutcome::None: return;
    case CheckOutcome::Fifo:
    case CheckOutcome::Device: console.writeStatusLine(unreadWords(check.outcome)); return;
    case CheckOutcome::Due: {
      const std::string& command = check.reading->command;
      console.writeStatus("Due now: ");
      console.writeLine(command.empty() ? "the interpreter, for interactive use" : command);
      break;
    }
    case CheckOutcome::NotDue: {
      const std::optional<NextDue>& next = check.reading->next;
      if (!next) {
        console.writeStatusLine("Not due on any day of the coming year.");
        break;
      }
      console.writeStatusLine("Not due until day " + std::to_string(next->day) + " (" + isoDateText(next->date) + ").");
      break;
    }
  }
  for (const std::string& line : check.lines) console.writeNote("   " + line);
}

}  // namespace quorvex
