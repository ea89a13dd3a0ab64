// Line files: the channel table and the line rules for reading and
// rewriting job files, with a RunError code for every failure.
#pragma once

#include <string>
#include <string_view>

namespace quorvex {

void openForReading(int channel, std::string_view name);
void openForWriting(int channel, std::string_view name);
std::string readTextLine(int channel);
void writeTextLine(int channel, std::string_view text);
void closeChannel(int channel);
void closeAllChannels();

// Keeps the file open on a reading channel held against other runs after the
// channel is closed, until releaseHeldFile() (or closeAllChannels()). Another
// run that opens it meanwhile meets code 70.
void holdFile(int channel);
void releaseHeldFile();

}  // namespace quorvex
