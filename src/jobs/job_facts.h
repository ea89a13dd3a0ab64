// Job facts: what a check says of the job file it read, beside its outcome:
// the numbers as a run reads them, and whatever of the file deserves a word
// (a number line that is no plain whole number, lines a record drops, a job
// file that others can read). Pure.
#pragma once

#include <string>
#include <vector>

#include "jobs/job.h"

namespace quorvex {

// A line of digits, with blanks before or after them as the utility itself
// writes " 166"; nothing else.
bool isPlainWholeNumber(std::string_view line);

struct JobFileFacts {
  bool moreLines = false;      // the file goes on after its third line
  bool othersCanRead = false;  // its mode lets every user read it
};

// The lines to print (each without its indent), in order: how often the job
// runs and when it last ran, then each warning and note.
std::vector<std::string> jobFacts(const JobRecord& job, const JobFileFacts& file);

}  // namespace quorvex
