#include "jobs/job.h"

#include "jobs/due_rule.h"
#include "jobs/job_warnings.h"
#include "jobs/run_command.h"
#include "base/run_error.h"
#include "console/console.h"
#include "files/line_file.h"
#include "numbers/number_text.h"
#include "files/trusted_path.h"

namespace quorvex {

void printReadingLine(Console& console, std::string_view name) {
  console.writeStatus("Reading ");
  console.writeName(name);
  console.writeLine("...");
  // The reading line is on the screen before an open that may take its time.
  console.flush();
}

JobRecord readJobLines(int channel) {
  // Each line read straight into its place, in order, from the channel's
  // reader looked up once.
  LineReader& reader = readingChannel(channel);
  JobRecord job{reader.readLine(), reader.readLine(), reader.readLine()};
  if (reader.lineEnds() == LineEnds::Lf) job.ends = LineEnds::Lf;
  return job;
}

JobRead readJob(Console& console, StepTracker& steps, JobFileRef& file, std::string_view name,
                const Today& today) {
  StepScope step(steps, Step::ReadJob);
  printReadingLine(console, name);
  openForReading(kJobChannel, name, file);
  JobRead job{readJobLines(kJobChannel), {}};
  job.plain = plainNumbersOf(job.record);
  // Only a job that may be due needs its file kept from other runs until it
  // is recorded; the others let it go with the close.
  if (dueByWholeNumbers(job.plain, today) != false) holdFile(kJobChannel, file);
  closeChannel(kJobChannel);
  return job;
}

bool printWarnings(Console& console, std::string_view name, const JobRead& job) {
  const std::vector<JobWarning> warnings = jobWarnings(job.record, job.plain);
  if (warnings.empty()) return false;
  printWarningLines(console, name, warnings);
  return true;
}

void printWarningLines(Console& console, std::string_view name, const std::vector<JobWarning>& warnings) {
  // A job the admin most likely wrote wrongly is no success.
  PriorityScope priority(console, LinePriority::Error);
  for (const JobWarning& warning : warnings) {
    std::string line(kStatusMark);
    line.append(name).append(": ").append(warning.text).append(".");
    console.writeNote(line);
  }
}

JobOutcome processJob(Console& console, StepTracker& steps, JobFileRef& file, std::string_view name,
                      const Today& today) {
  file.reset();
  const JobRead job = readJob(console, steps, file, name, today);
  JobOutcome outcome;
  bool due;
  {
    StepScope step(steps, Step::DueRule);
    due = isDue(job.record, job.plain, today);
    outcome.warned = printWarnings(console, name, job);
  }
  if (due) {
    {
      StepScope step(steps, Step::TrustCheck);
      checkJobFileTrusted(file);
    }
    outcome.command = runJob(console, steps, file, name, job.record, today.day);
  } else {
    console.writeStatusLine("No Maintenance Needed.");
  }
  file.release();
  return outcome;
}

CommandEnd runJob(Console& console, StepTracker& steps, JobFileRef& file, std::string_view name,
                  const JobRecord& job, float today) {
  CommandEnd end;
  {
    StepScope step(steps, Step::RunCommand);
    console.writeStatus("Running ");
    console.write(job.command);
    console.writeLine("...");
    end = runCommand(console, job.command);
  }
  // An interrupted job is not done: it stays due.
  if (end.interrupted) return end;

  StepScope step(steps, Step::RecordRun);
  if (end.failed) {
    // The command's output is its own: this line says it failed.
    PriorityScope priority(console, LinePriority::Error);
    console.setColour(kFailureColour);
    console.startOwnLine();
    console.writeNote(std::string(kStatusMark) + failureWords(end, name));
  }
  console.setColour(kStatusColour);
  console.writeStatus("Maintenance Of ");
  console.writeName(name);
  console.writeLine(" Completed.");
  console.writeStatus("Updating ");
  console.writeName(name);
  console.writeLine("...");

  openForWriting(kJobChannel, file);
  writeTextLine(kJobChannel, job.interval, job.ends);
  writeTextLine(kJobChannel, job.command, job.ends);
  writeTextLine(kJobChannel, numberToText(today, 32), job.ends);
  closeChannel(kJobChannel);
  return end;
}

}  // namespace quorvex
