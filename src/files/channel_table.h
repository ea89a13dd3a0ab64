// The channel table: channel numbers 1 to 255, each free or holding one job
// file open for reading lines or for writing them. All are free at start.
#pragma once

#include <memory>
#include <vector>

#include "host/files.h"
#include "files/line_reader.h"
#include "files/line_writer.h"

namespace quorvex {

class ChannelTable {
 public:
  static constexpr int kChannels = 255;

  static bool valid(int channel) { return channel >= 1 && channel <= kChannels; }
  bool isOpen(int channel) const;

  // The file open on the channel, or 52 when it is not open in that mode
  // (or the number is no channel).
  LineReader& reader(int channel);
  LineWriter& writer(int channel);

  // The channel must be free.
  void open(int channel, std::unique_ptr<LineReader> reader);
  // A reader of the open file on the channel: the one last closed, when it
  // was kept (keepClosed), else a new one. Raises 7 when there is no memory
  // for a new one.
  void openReader(int channel, host::Fd fd, const host::FileInfo& info);
  void open(int channel, std::unique_ptr<LineWriter> writer);

  // Frees the channel and hands its file to the caller (none when free).
  std::unique_ptr<LineReader> takeReader(int channel);
  std::unique_ptr<LineWriter> takeWriter(int channel);

  // Keeps a reader taken from its channel and closed, for the next open.
  void keepClosed(std::unique_ptr<LineReader> reader) { spare_ = std::move(reader); }

  // Frees the channel; its file is closed as it is, nothing written.
  void discard(int channel);

  // A disk file open on some channel is this one.
  bool holds(const host::FileInfo& info) const;

  // No channel above this one has been opened (0: none has).
  int highestUsed() const { return channels_.empty() ? 0 : static_cast<int>(channels_.size()) - 1; }

 private:
  struct Channel {
    std::unique_ptr<LineReader> reader;
    std::unique_ptr<LineWriter> writer;
  };
  // Up to the highest channel opened: a run uses few, and a table of all
  // of them would be a 4 KB page written with nothing.
  std::vector<Channel> channels_;

  // The channel's entry, or nullptr when it is no channel or was never
  // opened.
  // (Entry 0 is never opened, and a number below it is taken as one far
  // above the table.)
  Channel* find(int channel) {
    const auto at = static_cast<std::size_t>(channel);
    return at < channels_.size() ? &channels_[at] : nullptr;
  }
  const Channel* find(int channel) const { return const_cast<ChannelTable*>(this)->find(channel); }
  // The channel's entry, the table grown to hold it.
  Channel& opened(int channel);
  std::unique_ptr<LineReader> spare_;
};

}  // namespace quorvex
