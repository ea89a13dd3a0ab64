/*
 * Checks how a host errno becomes an error code for the file operation that met it. conditionOf
 * first reduces the errno, with a flag for a missing parent directory, to a condition;
 * fileErrorCode then picks the code for that condition under the given operation. One errno can so
 * end in different codes: ENOSPC is 67 when creating, 57 on a device and 61 on a disk.
 */
#include "files/file_errors.h"

#include <errno.h>

#include <gtest/gtest.h>

namespace quorvex {
namespace {

using Op = FileOp;

TEST(FileErrors, HostErrorsPerOperation) {
  struct {
    Op op;
    int error;
    // Decides between two meanings of ENOENT: set, the path is at fault and the code is 76; clear,
    // it is 53 when reading or creating. ENOTDIR gives 76 without it, and ENAMETOOLONG gives 64
    // with or without it.
    bool parentMissing;
    // A 0 here means fileErrorCode gave no value. Just one row expects that: ENOENT under
    // OpenWriting with the parent present.
    int code;
  } cases[] = {
      {Op::OpenReading, ENOENT, true, 76},      {Op::OpenReading, ENOTDIR, false, 76},
      {Op::OpenReading, EWOULDBLOCK, false, 70}, {Op::OpenReading, EACCES, false, 75},
      {Op::OpenReading, EISDIR, false, 75},     {Op::OpenReading, ENOENT, false, 53},
      {Op::OpenReading, EMFILE, false, 53},     {Op::OpenReading, ELOOP, false, 53},
      {Op::OpenReading, EIO, false, 57},        {Op::OpenReading, ENOMEDIUM, false, 71},
      {Op::OpenReading, ENAMETOOLONG, true, 64}, {Op::OpenWriting, ENAMETOOLONG, false, 64},

      {Op::OpenWriting, ENOENT, true, 76},      {Op::OpenWriting, ENOENT, false, 0},
      {Op::OpenWriting, EWOULDBLOCK, false, 70}, {Op::OpenWriting, EROFS, false, 70},
      {Op::OpenWriting, EACCES, false, 75},     {Op::OpenWriting, EISDIR, false, 75},
      {Op::OpenWriting, EMFILE, false, 67},     {Op::OpenWriting, ENXIO, false, 68},

      {Op::Creating, ENOSPC, false, 67},        {Op::Creating, EDQUOT, false, 67},
      {Op::Creating, EACCES, false, 75},        {Op::Creating, EROFS, false, 70},
      {Op::Creating, ENOENT, false, 53},        {Op::Creating, ENOENT, true, 76},
      {Op::Creating, EMFILE, false, 67},        {Op::Creating, ENAMETOOLONG, false, 64},

      {Op::OpeningCreated, EPERM, false, 75},   {Op::OpeningCreated, ENOENT, false, 53},
      {Op::OpeningCreated, EINVAL, false, 67},

      {Op::DeviceIo, EINVAL, false, 57},        {Op::DeviceIo, ENOSPC, false, 57},
      {Op::DeviceIo, ENOMEDIUM, false, 24},     {Op::DeviceIo, EMEDIUMTYPE, false, 57},
      {Op::DeviceIo, EIO, false, 57},

      {Op::DiskIo, ENOSPC, false, 61},          {Op::DiskIo, EDQUOT, false, 61},
      {Op::DiskIo, EFBIG, false, 61},           {Op::DiskIo, EAGAIN, false, 70},
      {Op::DiskIo, EROFS, false, 70},           {Op::DiskIo, EIO, false, 57},
      {Op::DiskIo, EMEDIUMTYPE, false, 72},     {Op::DiskIo, EBADF, false, 75},
      {Op::DiskIo, EXDEV, false, 75},           {Op::DiskIo, 0x7fff, false, 75},
  };
  for (const auto& c : cases)
    EXPECT_EQ(static_cast<int>(fileErrorCode(c.op, conditionOf(c.error, c.parentMissing))
                                   .value_or(ErrorCode{0})),
              c.code)
        << "op " << static_cast<int>(c.op) << " errno " << c.error;
}

}  // namespace
}  // namespace quorvex
