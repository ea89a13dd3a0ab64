#include "text/file_errors.h"

#include <errno.h>

#include "run/run_error.h"

namespace quorvex {

namespace {

using Op = FileOp;
using C = FileCondition;

// An operation group: AnyDisk covers every operation except DeviceIo.
enum class Group { Single, AnyDisk, AnyDevice };

struct Row {
  Group group;
  Op op;
  C condition;  // Other in the last row of an operation means "anything else"
  int code;
};

constexpr Row op(Op o, C c, int code) { return {Group::Single, o, c, code}; }
constexpr Row disk(C c, int code) { return {Group::AnyDisk, Op::DiskIo, c, code}; }
constexpr Row device(C c, int code) { return {Group::AnyDevice, Op::DeviceIo, c, code}; }

// The first row that fits is taken. Hardware conditions come first and apply
// to every operation, in their fixed order; then each operation's own rows,
// whose last row takes every condition not named before it.
constexpr Row kTable[] = {
    disk(C::LockConflict, 70),    device(C::LockConflict, 70),
    disk(C::WriteProtected, 70),  device(C::WriteProtected, 70),
    disk(C::UnknownUnit, 68),     device(C::UnknownUnit, 68),
    disk(C::NotReady, 71),        device(C::NotReady, 24),
    disk(C::MediaError, 72),      device(C::MediaError, 57),
    disk(C::HardwareError, 57),   device(C::HardwareError, 57),

    op(Op::OpenReading, C::PathMissing, 76),
    op(Op::OpenReading, C::AccessRefused, 75),
    op(Op::OpenReading, C::Other, 53),  // the file does not exist, no free handle

    op(Op::OpenWriting, C::PathMissing, 76),
    op(Op::OpenWriting, C::NotFound, 0),  // no failure: the file is created
    op(Op::OpenWriting, C::AccessRefused, 75),
    op(Op::OpenWriting, C::Other, 67),

    op(Op::Creating, C::PathMissing, 76),
    op(Op::Creating, C::DiskFull, 67),  // the directory cannot take another entry
    op(Op::Creating, C::AccessRefused, 75),
    op(Op::Creating, C::NotFound, 53),
    op(Op::Creating, C::Other, 67),

    op(Op::OpeningCreated, C::AccessRefused, 75),
    op(Op::OpeningCreated, C::NotFound, 53),
    op(Op::OpeningCreated, C::Other, 67),

    op(Op::DeviceIo, C::Other, 57),  // any failure, a short write included

    op(Op::DiskIo, C::DiskFull, 61),  // fewer bytes stored than asked
    op(Op::DiskIo, C::Other, 75),
};

bool fits(const Row& row, Op o) {
  switch (row.group) {
    case Group::AnyDisk: return o != Op::DeviceIo;
    case Group::AnyDevice: return o == Op::DeviceIo;
    case Group::Single: return row.op == o;
  }
  return false;
}

}  // namespace

FileCondition conditionOf(int error, bool parentMissing) {
  switch (error) {
    case ENOENT: return parentMissing ? C::PathMissing : C::NotFound;
    case ENOTDIR: return C::PathMissing;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case ETXTBSY:
    case EDEADLK:
    case ENOLCK: return C::LockConflict;
    case EROFS: return C::WriteProtected;
    case EACCES:
    case EPERM:
    case EISDIR: return C::AccessRefused;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return C::DiskFull;
    case ENXIO:
    case ENODEV: return C::UnknownUnit;
    case ENOMEDIUM:
    case ETIMEDOUT: return C::NotReady;
    case EMEDIUMTYPE: return C::MediaError;
    case EIO: return C::HardwareError;
    default: return C::Other;
  }
}

int fileErrorCode(FileOp o, FileCondition condition) {
  int last = 0;
  for (const Row& row : kTable) {
    if (!fits(row, o)) continue;
    if (row.condition == condition) return row.code;
    if (row.group == Group::Single) last = row.code;
  }
  return last;
}

void raiseFileError(FileOp o, int error, bool parentMissing) {
  raise(fileErrorCode(o, conditionOf(error, parentMissing)));
}

}  // namespace quorvex
