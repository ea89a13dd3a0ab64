// Process start: what the process makes sure of before anything else.
#pragma once

namespace quorvex::host {

// Each of standard input, output and error that came in closed is opened
// on /dev/null, so that no file the run opens is ever one of them and a
// command gets all three.
void openClosedStandardDescriptors();

// The real and the effective user or group ids differ (a set-user-ID or
// set-group-ID start): the environment, PATH and COMSPEC included, would
// then come from a user other than the one the files are checked for.
bool idsDiffer();

}  // namespace quorvex::host
