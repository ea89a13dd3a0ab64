// Read block: the memory a directory's listing and the mount table are read
// into. A run makes one and hands it to each read, so that no read puts
// 32 KB on the stack; a read writes only as much of it as it gets.
#pragma once

namespace quorvex::host {

struct ReadBlock {
  // Entries of a directory listing lie in it as the kernel gives them.
  alignas(8) char bytes[32768];
};

}  // namespace quorvex::host
