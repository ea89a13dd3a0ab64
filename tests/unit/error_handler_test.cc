// The error handler's branches and its last-resort report, which ends the
// process: each case runs in a child and its standard output is read back.
#include "run/error_handler.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/harness.h"
#include "console/stream_console.h"

namespace quorvex {
namespace {

class ErrorHandlerTest : public ::testing::Test {
 protected:
  // Runs the body in a death-test child with standard output in a file and
  // returns what it wrote there; the child must exit with `status`.
  template <typename Body>
  std::string outputOf(Body body, int status) {
    const std::string path = dir.file("out");
    EXPECT_EXIT(runChild(path, body), ::testing::ExitedWithCode(status), "");
    return qtest::readFile(path);
  }

  template <typename Body>
  static void runChild(const std::string& path, Body& body) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, STDOUT_FILENO);
    StandardSink sink;
    StreamConsole console(sink);
    RunState state(console);
    state.errors.inForce = true;
    state.names = {"A.JOB", "B.JOB"};
    state.jobIndex = 2;
    body(state);
    _exit(99);
  }

  struct StandardSink : ByteSink {
    void put(std::string_view bytes) override {
      ssize_t ignored = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
      (void)ignored;
    }
  };

  qtest::TempDir dir;
};

TEST_F(ErrorHandlerTest, GeneralLineEndsTheRun) {
  EXPECT_EQ(outputOf([](RunState& s) { endRun(s, receive(s, RunError{ErrorCode::InputPastEndOfFile, Step::ReadJob})); }, 1),
            "ERROR  62 : Unknown Error Occured, Contact Coder.\r\n"
            "   B.JOB: fewer than three lines\r\n");
}

TEST_F(ErrorHandlerTest, RunThatStopsShortNamesWhatItDidNotRead) {
  // After the error line that ends the run, and after the write error's
  // lines before the usage text; after a last-resort report, under it. A
  // failure before the first job leaves every name unread.
  const auto at = [](int index, RunError error) {
    return [index, error](RunState& s) {
      s.names = {"A.JOB", "B.JOB", "C.JOB"};
      s.jobIndex = index;
      endRun(s, receive(s, error));
    };
  };
  EXPECT_EQ(outputOf(at(1, RunError{ErrorCode::DiskFull, Step::RecordRun}), 1),
            "ERROR  61 : Unknown Error Occured, Contact Coder.\r\n"
            "   A.JOB: the disk is full, or your share of it is used up\r\n"
            " \xE2\x96\xA0 Not reached: B.JOB, C.JOB.\r\n");
  EXPECT_EQ(outputOf(at(2, RunError{ErrorCode::PathFileAccessError, Step::RecordRun}), 1),
            "\r\nERROR: Can't Write QUORVEX.DAT.\r\n"
            "       Make Sure You'Re On A Harddisk Or Writable Floppy Drive.\r\n"
            "   B.JOB: you may not write the job file\r\n"
            " \xE2\x96\xA0 Not reached: C.JOB.\r\n"
            "\r\n USAGE : Quorvex <Cfg File To Be Used>\r\n\r\n Multiple Configurations Are Possible !\r\n");
  EXPECT_EQ(outputOf(at(0, RunError{ErrorCode::IllegalFunctionCall, Step::Today, Cause::DateUnknown}), 1),
            "ERROR  5 : Unknown Error Occured, Contact Coder.\r\n"
            "   the system clock gives no date\r\n"
            " \xE2\x96\xA0 Not reached: A.JOB, B.JOB, C.JOB.\r\n");
  EXPECT_EQ(outputOf(
                [](RunState& s) {
                  s.names = {"A.JOB", "B.JOB", "C.JOB"};
                  s.jobIndex = 1;
                  s.errors.active = true;
                  endRun(s, receive(s, RunError{ErrorCode::DiskFull, Step::ErrorHandler}));
                },
                1),
            "\r\nDisk full in line 0 of module QUORVEX2 at address 0001:0009\r\n"
            " \xE2\x96\xA0 Not reached: B.JOB, C.JOB.\r\n");
  // The last job: nothing is left to name.
  EXPECT_EQ(outputOf(at(3, RunError{ErrorCode::DiskFull, Step::RecordRun}), 1),
            "ERROR  61 : Unknown Error Occured, Contact Coder.\r\n"
            "   C.JOB: the disk is full, or your share of it is used up\r\n");
}

TEST_F(ErrorHandlerTest, NotFoundLetsTheRunGoOn) {
  // The not-found line tells of a missing file; any other reason for 53
  // has its line under it.
  struct Case {
    Cause cause;
    std::string out;
  } cases[] = {
      {Cause::Unspecified,
       " \xE2\x96\xA0 B.JOB Not Found Or Incomplete.\r\n"
       "   B.JOB: the job file cannot be opened\r\n"},
      {Cause::FileMissing, " \xE2\x96\xA0 B.JOB Not Found Or Incomplete.\r\n"},
  };
  for (const auto& c : cases) {
    auto out = outputOf(
        [&](RunState& s) {
          const Verdict verdict = receive(s, RunError{ErrorCode::FileNotFound, Step::ReadJob, c.cause});
          s.console.flush();
          if (verdict.goOn && !s.errors.active && s.jobSkipped) _exit(7);
        },
        7);
    EXPECT_EQ(out, c.out) << static_cast<int>(c.cause);
  }
}

TEST_F(ErrorHandlerTest, CausesThatSkipTheJobLetTheRunGoOn) {
  struct Case {
    ErrorCode code;
    Cause cause;
    bool goesOn;
    std::string why;  // the words of the line under the error line
  } cases[] = {
      {ErrorCode::PermissionDenied, Cause::LockHeld, true, "another process holds the job file's lock"},
      {ErrorCode::PermissionDenied, Cause::KeepsBeingReplaced, true,
       "the job file keeps being replaced while it is opened"},
      {ErrorCode::PermissionDenied, Cause::ReplaceRefused, true, "the directory does not let the record replace the job file"},
      {ErrorCode::PermissionDenied, Cause::OthersCanChange, true,
       "someone other than you and root could change the job file"},
      {ErrorCode::BadFileName, Cause::NameAmbiguous, true,
       "several entries of one directory match the name, in any case; keep one"},
      {ErrorCode::PermissionDenied, Cause::ReadOnlyFileSystem, false,
       "the file system is read-only: its command would run, and then run again at every start, never recorded"},
      {ErrorCode::PermissionDenied, Cause::Unspecified, false, "permission denied"},
      {ErrorCode::BadFileName, Cause::NameWildcard, false, "the last part of the name holds * or ?"},
      {ErrorCode::BadFileName, Cause::NameTooLong, false,
       "a part of the name is longer than 239 bytes, or the name is too long"},
      {ErrorCode::DiskFull, Cause::LockHeld, false, "the disk is full, or your share of it is used up"},  // a cause counts only with its code
  };
  for (const auto& c : cases) {
    auto out = outputOf(
        [&](RunState& s) {
          const Verdict verdict = receive(s, RunError{c.code, Step::ReadJob, c.cause});
          s.console.flush();
          if (verdict.goOn && !s.errors.active && s.jobSkipped) _exit(7);
          endRun(s, verdict);
        },
        c.goesOn ? 7 : 1);
    const std::string number = std::to_string(static_cast<int>(c.code));
    EXPECT_EQ(out, "ERROR  " + number + " : Unknown Error Occured, Contact Coder.\r\n   B.JOB: " + c.why + "\r\n")
        << number;
  }
}

TEST_F(ErrorHandlerTest, FatalReportForWhatTheHandlerCannotTake) {
  struct Case {
    int code;
    bool active;
    bool ending;
    Step step;
    std::string report;
  } cases[] = {
      {70, true, false, Step::ErrorHandler,
       "\r\nPermission denied in line 0 of module QUORVEX2 at address 0001:0009\r\n"},
      {61, false, true, Step::Ending,
       "\r\nDisk full in line 0 of module QUORVEX2 at address 0001:0008\r\n"},
      {256, false, false, Step::RecordRun,
       "\r\nUnprintable error in line 0 of module QUORVEX2 at address 0002:0004\r\n"},
      {200, true, false, Step::ReadJob,
       "\r\nUnprintable error in line 0 of module QUORVEX2 at address 0002:0001\r\n"},
  };
  for (const auto& c : cases) {
    auto out = outputOf(
        [&](RunState& s) {
          s.errors.active = c.active;
          s.ending = c.ending;
          endRun(s, receive(s, RunError{static_cast<ErrorCode>(c.code), c.step}));
        },
        1);
    EXPECT_EQ(out, c.report) << c.code;
  }
}

}  // namespace
}  // namespace quorvex
