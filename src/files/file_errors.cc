#include "files/file_errors.h"

#include <errno.h>

#include <utility>

#include "base/run_error.h"

namespace quorvex {

namespace {

using Op = FileOp;
using C = FileCondition;
using E = ErrorCode;

// An operation group: AnyDisk covers every operation except DeviceIo.
enum class Group { Single, AnyDisk, AnyDevice };

struct Row {
  Group group;
  Op op;
  C condition;  // Other in the last row of an operation means "anything else"
  E code;
  bool failure = true;
};

constexpr Row op(Op o, C c, E code) { return {Group::Single, o, c, code}; }
constexpr Row created(Op o, C c) { return {Group::Single, o, c, E{}, false}; }
constexpr Row disk(C c, E code) { return {Group::AnyDisk, Op::DiskIo, c, code}; }
constexpr Row device(C c, E code) { return {Group::AnyDevice, Op::DeviceIo, c, code}; }

// The first row that fits is taken. A name too long for the host is a bad
// name whatever the operation. Hardware conditions come next and apply to
// every operation, in their fixed order; then each operation's own rows,
// whose last row takes every condition not named before it.
constexpr Row kTable[] = {
    disk(C::NameTooLong, E::BadFileName),          device(C::NameTooLong, E::BadFileName),
    disk(C::LockConflict, E::PermissionDenied),    device(C::LockConflict, E::PermissionDenied),
    disk(C::WriteProtected, E::PermissionDenied),  device(C::WriteProtected, E::PermissionDenied),
    disk(C::UnknownUnit, E::DeviceUnavailable),     device(C::UnknownUnit, E::DeviceUnavailable),
    disk(C::NotReady, E::DiskNotReady),        device(C::NotReady, E::DeviceTimeout),
    disk(C::MediaError, E::DiskMediaError),      device(C::MediaError, E::DeviceIoError),
    disk(C::HardwareError, E::DeviceIoError),   device(C::HardwareError, E::DeviceIoError),

    op(Op::OpenReading, C::PathMissing, E::PathNotFound),
    op(Op::OpenReading, C::AccessRefused, E::PathFileAccessError),
    op(Op::OpenReading, C::Other, E::FileNotFound),  // the file does not exist, no free handle

    op(Op::OpenWriting, C::PathMissing, E::PathNotFound),
    created(Op::OpenWriting, C::NotFound),  // no failure: the file is created
    op(Op::OpenWriting, C::AccessRefused, E::PathFileAccessError),
    op(Op::OpenWriting, C::Other, E::TooManyFiles),

    op(Op::Creating, C::PathMissing, E::PathNotFound),
    op(Op::Creating, C::DiskFull, E::TooManyFiles),  // the directory cannot take another entry
    op(Op::Creating, C::AccessRefused, E::PathFileAccessError),
    op(Op::Creating, C::NotFound, E::FileNotFound),
    op(Op::Creating, C::Other, E::TooManyFiles),

    op(Op::OpeningCreated, C::AccessRefused, E::PathFileAccessError),
    op(Op::OpeningCreated, C::NotFound, E::FileNotFound),
    op(Op::OpeningCreated, C::Other, E::TooManyFiles),

    op(Op::DeviceIo, C::Other, E::DeviceIoError),  // any failure, a short write included

    op(Op::DiskIo, C::DiskFull, E::DiskFull),  // fewer bytes stored than asked
    op(Op::DiskIo, C::Other, E::PathFileAccessError),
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
    case ENAMETOOLONG: return C::NameTooLong;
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

std::optional<ErrorCode> fileErrorCode(FileOp o, FileCondition condition) {
  const Row* last = nullptr;
  for (const Row& row : kTable) {
    if (!fits(row, o)) continue;
    if (row.condition == condition) {
      last = &row;
      break;
    }
    if (row.group == Group::Single) last = &row;
  }
  if (last == nullptr || !last->failure) return std::nullopt;
  return last->code;
}

void raiseFileError(FileOp o, int error, bool parentMissing, std::string detail) {
  const FileCondition condition = conditionOf(error, parentMissing);
  const std::optional<ErrorCode> code = fileErrorCode(o, condition);
  Cause cause = Cause::Unspecified;
  if (condition == C::LockConflict) cause = Cause::LockHeld;
  if (condition == C::WriteProtected) cause = Cause::ReadOnlyFileSystem;
  if (condition == C::NameTooLong) cause = Cause::NameTooLong;
  if (error == EISDIR) cause = Cause::IsDirectory;
  if (condition == C::NotFound) cause = Cause::FileMissing;
  RunError failure{code.value_or(ErrorCode::PathFileAccessError), Step::Unstamped, cause, std::move(detail), error};
  throw failure;
}

}  // namespace quorvex
