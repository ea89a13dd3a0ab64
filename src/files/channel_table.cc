#include "files/channel_table.h"

#include "base/made.h"
#include "base/run_error.h"

namespace quorvex {

bool ChannelTable::isOpen(int channel) const {
  return valid(channel) && (channels_[channel].reader || channels_[channel].writer);
}

LineReader& ChannelTable::reader(int channel) {
  if (!valid(channel) || !channels_[channel].reader) raise(ErrorCode::BadFileNameOrNumber);
  return *channels_[channel].reader;
}

LineWriter& ChannelTable::writer(int channel) {
  if (!valid(channel) || !channels_[channel].writer) raise(ErrorCode::BadFileNameOrNumber);
  return *channels_[channel].writer;
}

void ChannelTable::open(int channel, std::unique_ptr<LineReader> reader) {
  channels_[channel].reader = std::move(reader);
  if (channel > highest_) highest_ = channel;
}

void ChannelTable::openReader(int channel, host::Fd fd, const host::FileInfo& info) {
  if (!spare_) {
    open(channel, made<LineReader>(std::move(fd), info));
    return;
  }
  spare_->reopen(std::move(fd), info);
  open(channel, std::move(spare_));
}

void ChannelTable::open(int channel, std::unique_ptr<LineWriter> writer) {
  channels_[channel].writer = std::move(writer);
  if (channel > highest_) highest_ = channel;
}

std::unique_ptr<LineReader> ChannelTable::takeReader(int channel) {
  return valid(channel) ? std::move(channels_[channel].reader) : nullptr;
}

std::unique_ptr<LineWriter> ChannelTable::takeWriter(int channel) {
  return valid(channel) ? std::move(channels_[channel].writer) : nullptr;
}

void ChannelTable::discard(int channel) {
  if (!valid(channel)) return;
  channels_[channel].reader.reset();
  channels_[channel].writer.reset();
}

bool ChannelTable::holds(const host::FileInfo& info) const {
  for (int channel = 1; channel <= highest_; ++channel) {
    const Channel& c = channels_[channel];
    if (c.reader && !c.reader->isDevice() && c.reader->info().sameFile(info)) return true;
    if (c.writer && !c.writer->isDevice() && c.writer->info().sameFile(info)) return true;
  }
  return false;
}

}  // namespace quorvex
