#include "jobs/job_check.h"

#include <sys/stat.h>

#include <string>

#include "base/run_error.h"
#include "inputs/calendar.h"
#include "jobs/due_rule.h"
#include "jobs/job_facts.h"
#include "jobs/job.h"
#include "jobs/next_due.h"
#include "jobs/run_command.h"
#include "console/console.h"
#include "files/line_file.h"
#include "files/trusted_path.h"

namespace quorvex {

namespace {

void printOutcome(Console& console, std::string_view text) {
  console.writeStatusLine(text);
}

// The outcome of a job that is not due today.
void printNextDue(Console& console, const JobRecord& job, std::string_view dateText) {
  const std::optional<CalendarDate> today = dateFromText(dateText);
  const std::optional<NextDue> next = today ? nextDueDay(job, *today) : std::nullopt;
  if (!next) {
    printOutcome(console, "Not due on any day of the coming year.");
    return;
  }
  printOutcome(console, "Not due until day " + std::to_string(next->day) + " (" +
                            isoDateText(next->date) + ").");
}

}  // namespace

bool checkJob(Console& console, StepTracker& steps, JobFileRef& file, std::string_view name, const Today& today,
              std::string_view dateText) {
  StepScope step(steps, Step::CheckJob);
  file = {};
  printReadingLine(console, name);
  const JobFileKind kind = openForChecking(kJobChannel, name, file);
  if (kind != JobFileKind::Disk) {
    printOutcome(console, kind == JobFileKind::Fifo ? "A FIFO: read when a writer opens it."
                                                    : "A device: read only when a run reaches it.");
    return false;
  }
  // In the order a run meets them: the lines, their numbers, who else could
  // change the job (a run asks that of a due job only, a check of every
  // one), the command and the record.
  const JobRecord job = readJobLines(kJobChannel);
  const bool due = isDue(job, today);
  const bool warned = printWarnings(console, name, job);
  checkJobFileTrusted(file);
  const JobFileFacts facts{moreLinesFollow(kJobChannel), (file.seen->mode & S_IROTH) != 0};
  if (!due) {
    closeChannel(kJobChannel);
    printNextDue(console, job, dateText);
  } else {
    testCommand(job.command);
    testRewriteAccess(kJobChannel);
    closeChannel(kJobChannel);
    console.writeStatus("Due now: ");
    console.writeLine(job.command.empty() ? "the interpreter, for interactive use" : job.command);
  }
  for (const std::string& line : jobFacts(job, facts)) console.writeNote("   " + line);
  return warned;
}

}  // namespace quorvex
