#include "files/channel_table.h"

#include "base/made.h"
#include "base/run_error.h"

namespace quorvex {

bool ChannelTable::isOpen(int channel) const {
  const Channel* c = find(channel);
  return c != nullptr && (c->reader || c->writer);
}

LineReader& ChannelTable::reader(int channel) {
  Channel* c = find(channel);
  if (c == nullptr || !c->reader) raise(ErrorCode::BadFileNameOrNumber);
  return *c->reader;
}

LineWriter& ChannelTable::writer(int channel) {
  Channel* c = find(channel);
  if (c == nullptr || !c->writer) raise(ErrorCode::BadFileNameOrNumber);
  return *c->writer;
}

ChannelTable::Channel& ChannelTable::opened(int channel) {
  const auto at = static_cast<std::size_t>(channel);
  if (at >= channels_.size()) channels_.resize(at + 1);
  return channels_[at];
}

void ChannelTable::open(int channel, std::unique_ptr<LineReader> reader) { opened(channel).reader = std::move(reader); }

void ChannelTable::openReader(int channel, host::Fd fd, const host::FileInfo& info) {
  if (!spare_) {
    open(channel, made<LineReader>(std::move(fd), info));
    return;
  }
  spare_->reopen(std::move(fd), info);
  open(channel, std::move(spare_));
}

void ChannelTable::open(int channel, std::unique_ptr<LineWriter> writer) { opened(channel).writer = std::move(writer); }

std::unique_ptr<LineReader> ChannelTable::takeReader(int channel) {
  Channel* c = find(channel);
  return c != nullptr ? std::move(c->reader) : nullptr;
}

std::unique_ptr<LineWriter> ChannelTable::takeWriter(int channel) {
  Channel* c = find(channel);
  return c != nullptr ? std::move(c->writer) : nullptr;
}

void ChannelTable::discard(int channel) {
  Channel* c = find(channel);
  if (c == nullptr) return;
  c->reader.reset();
  c->writer.reset();
}

bool ChannelTable::holds(const host::FileInfo& info) const {
  for (const Channel& c : channels_) {
    if (c.reader && !c.reader->isDevice() && c.reader->info().sameFile(info)) return true;
    if (c.writer && !c.writer->isDevice() && c.writer->info().sameFile(info)) return true;
  }
  return false;
}

}  // namespace quorvex
