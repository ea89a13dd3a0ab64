// The error handler's branches and its last-resort report, which ends the
// process: each case runs in a child and its standard output is read back.
#include "run/error_handler.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "console/stream_console.h"
#include "support/expected_output.h"
#include "support/harness.h"

namespace quorvex {
namespace {

using qtest::causeOf;

// Each body gets a fresh RunState with two names and the second job current. The child's status
// tells how the body ended, and the file what it printed.
class ErrorHandlerTest : public ::testing::Test {
 protected:
  // Runs the body in a death-test child with standard output in a file and
  // returns what it wrote there; the child must exit with `status`.
  template <typename Body>
  std::string outputOf(Body body, int status) {
    const std::string path = dir.file("out");
    // The empty pattern accepts anything on standard error; only the status and the file count.
    EXPECT_EXIT(runChild(path, body), ::testing::ExitedWithCode(status), "");
    return qtest::readFile(path);
  }

  template <typename Body>
  static void runChild(const std::string& path, Body& body) {
    // O_TRUNC matters because the cases of one test write to the same file in turn; leftovers of a
    // longer output would stay behind a shorter one.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, STDOUT_FILENO);
    StandardSink sink;
    StreamConsole console(sink);
    RunState state(console);
    state.errors.inForce = true;
    state.names = {"A.JOB", "B.JOB"};
    // Counts from 1, so 2 makes B.JOB the current job; 0 means that no job has begun.
    state.jobIndex = 2;
    body(state);
    // Reached only when the body returns without ending the process. No test expects 99, so such a
    // case fails on its status.
    _exit(99);
  }

  // Writes straight to the descriptor, past the stdio buffers, which _exit would drop without
  // writing them.
  struct StandardSink : ByteSink {
    void put(std::string_view bytes) override {
      ssize_t ignored = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
      (void)ignored;
    }
  };

  qtest::TempDir dir;
};

TEST_F(ErrorHandlerTest, GeneralLineEndsTheRun) {
  // receive prints the message and returns the verdict; endRun then acts on it and leaves with
  // status 1.
  const auto tooFewLines = [](RunState& s) {
    endRun(s, receive(s, RunError{ErrorCode::InputPastEndOfFile, Step::ReadJob}));
  };
  EXPECT_OUTPUT(outputOf(tooFewLines, 1),
                "ERROR  62 : Unknown Error Occured, Contact Coder.\r\n" +
                    causeOf("B.JOB", ErrorCode::InputPastEndOfFile));
}

TEST_F(ErrorHandlerTest, RunThatStopsShortNamesWhatItDidNotRead) {
  // After the error line that ends the run, and after the write error's
  // lines before the usage text; after a last-resort report, under it. A
  // failure before the first job leaves every name unread.
  const auto at = [](int index, RunError error) {
    // Captures by value: `index` and `error` are gone once `at` has returned, and the body runs
    // later.
    return [index, error](RunState& s) {
      s.names = {"A.JOB", "B.JOB", "C.JOB"};
      s.jobIndex = index;
      endRun(s, receive(s, error));
    };
  };
  // Job 1 failed, so its name is in the cause line and the list of unread names starts with the
  // second.
  EXPECT_OUTPUT(outputOf(at(1, RunError{ErrorCode::DiskFull, Step::RecordRun}), 1),
                "ERROR  61 : Unknown Error Occured, Contact Coder.\r\n" + causeOf("A.JOB", ErrorCode::DiskFull) +
                    " \xE2\x96\xA0 Not reached: B.JOB, C.JOB.\r\n");
  EXPECT_OUTPUT(outputOf(at(2, RunError{ErrorCode::PathFileAccessError, Step::RecordRun}), 1),
                "\r\nERROR: Can't Write QUORVEX.DAT.\r\n"
                "       Make Sure You'Re On A Harddisk Or Writable Floppy Drive.\r\n" +
                    causeOf("B.JOB", ErrorCode::PathFileAccessError).inStep(Step::RecordRun) +
                    " \xE2\x96\xA0 Not reached: C.JOB.\r\n"
                    "\r\n USAGE : Quorvex <Cfg File To Be Used>\r\n\r\n Multiple Configurations Are Possible !\r\n");
  EXPECT_OUTPUT(outputOf(at(0, RunError{ErrorCode::IllegalFunctionCall, Step::Today, Cause::DateUnknown}), 1),
                "ERROR  5 : Unknown Error Occured, Contact Coder.\r\n" +
                    causeOf("", ErrorCode::IllegalFunctionCall, Cause::DateUnknown) +
                    " \xE2\x96\xA0 Not reached: A.JOB, B.JOB, C.JOB.\r\n");
  EXPECT_EQ(outputOf(
                [](RunState& s) {
                  s.names = {"A.JOB", "B.JOB", "C.JOB"};
                  s.jobIndex = 1;
                  // Marks the handler as already at work. An error that arrives then gets the
                  // last-resort report and no ERROR line.
                  s.errors.active = true;
                  endRun(s, receive(s, RunError{ErrorCode::DiskFull, Step::ErrorHandler}));
                },
                1),
            "\r\nDisk full in line 0 of module QUORVEX2 at address 0001:0009\r\n"
            " \xE2\x96\xA0 Not reached: B.JOB, C.JOB.\r\n");
  // The last job: nothing is left to name.
  EXPECT_OUTPUT(outputOf(at(3, RunError{ErrorCode::DiskFull, Step::RecordRun}), 1),
                "ERROR  61 : Unknown Error Occured, Contact Coder.\r\n" + causeOf("C.JOB", ErrorCode::DiskFull));
}

TEST_F(ErrorHandlerTest, NotFoundLetsTheRunGoOn) {
  // The not-found line tells of a missing file; any other reason for 53
  // has its line under it.
  struct Case {
    Cause cause;
    qtest::Expected out;
  } cases[] = {
      {Cause::Unspecified,
       " \xE2\x96\xA0 B.JOB Not Found Or Incomplete.\r\n" + causeOf("B.JOB", ErrorCode::FileNotFound)},
      {Cause::FileMissing, " \xE2\x96\xA0 B.JOB Not Found Or Incomplete.\r\n"},
  };
  for (const auto& c : cases) {
    auto out = outputOf(
        [&](RunState& s) {
          // No endRun here: the error prints its line, marks the job as skipped and leaves the
          // handler ready for the next one.
          const Verdict verdict = receive(s, RunError{ErrorCode::FileNotFound, Step::ReadJob, c.cause});
          // Needed before _exit, which runs no destructors: output still held by the console would
          // be lost.
          s.console.flush();
          // Status 7 stands for all three conditions together; if one fails, the body returns and
          // the child leaves with 99.
          if (verdict.goOn && !s.errors.active && s.jobSkipped) _exit(7);
        },
        7);
    EXPECT_OUTPUT(out, c.out) << static_cast<int>(c.cause);
  }
}

// The pair of code and cause decides, not either alone: LockHeld goes on with PermissionDenied but
// ends the run with DiskFull. The text printed has the same form in both outcomes, so only the
// status separates them.
TEST_F(ErrorHandlerTest, CausesThatSkipTheJobLetTheRunGoOn) {
  // Under the error line, the line of its code and cause.
  struct Case {
    ErrorCode code;
    Cause cause;
    bool goesOn;
  } cases[] = {
      {ErrorCode::PermissionDenied, Cause::LockHeld, true},
      {ErrorCode::PermissionDenied, Cause::KeepsBeingReplaced, true},
      {ErrorCode::PermissionDenied, Cause::ReplaceRefused, true},
      {ErrorCode::PermissionDenied, Cause::OthersCanChange, true},
      {ErrorCode::BadFileName, Cause::NameAmbiguous, true},
      {ErrorCode::PermissionDenied, Cause::ReadOnlyFileSystem, false},
      {ErrorCode::PermissionDenied, Cause::Unspecified, false},
      {ErrorCode::BadFileName, Cause::NameWildcard, false},
      {ErrorCode::BadFileName, Cause::NameTooLong, false},
      {ErrorCode::DiskFull, Cause::LockHeld, false},  // a cause counts only with its code
  };
  for (const auto& c : cases) {
    auto out = outputOf(
        [&](RunState& s) {
          const Verdict verdict = receive(s, RunError{c.code, Step::ReadJob, c.cause});
          s.console.flush();
          if (verdict.goOn && !s.errors.active && s.jobSkipped) _exit(7);
          // Reached when the run may not go on, and ends it with status 1. A case whose `goesOn`
          // is wrong therefore fails on the status.
          endRun(s, verdict);
        },
        c.goesOn ? 7 : 1);
    const std::string number = std::to_string(static_cast<int>(c.code));
    EXPECT_OUTPUT(out, "ERROR  " + number + " : Unknown Error Occured, Contact Coder.\r\n" +
                           causeOf("B.JOB", c.code, c.cause))
        << number;
  }
}

// Three ways lead to this report: an error while the handler is active, one while the run is
// ending, and a code of 256, which needs neither. The address follows the step and not the code,
// so changing a step's address changes these texts.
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
          // The cast lets the table use plain numbers; 200 and 256 both come out as "Unprintable
          // error".
          endRun(s, receive(s, RunError{static_cast<ErrorCode>(c.code), c.step}));
        },
        1);
    EXPECT_EQ(out, c.report) << c.code;
  }
}

}  // namespace
}  // namespace quorvex
