#include "files/file_name.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "support/harness.h"
#include "support/run_error_code.h"
#include "files/file_layer.h"
#include "files/file_name_rules.h"

namespace quorvex {
namespace {

using qtest::codeOf;

auto at(const std::string& dir) {
  return [start = dosStartOf(dir)] { return &start; };
}

TEST(FileNameRules, FullNames) {
  struct {
    const char* name;
    const char* full;
  } cases[] = {
      {"WEEKLYCLEAN", "C:\\JOBS\\WEEKLYCL.EAN"},
      {"JOBS.CONFIG", "C:\\JOBS\\JOBS.CON"},
      {"ABCDEFGHIJKLMNOP", "C:\\JOBS\\ABCDEFGH.IJK"},
      {"ABCDEFGH.CFG", "C:\\JOBS\\ABCDEFGH.CFG"},
      {"A.", "C:\\JOBS\\A."},
      {"ABCDEFGH.CONF", "C:\\JOBS\\ABCDEFGH.CON"},
      // Linux names that no 8.3 form can stand for are kept as they are.
      {"CLEANUP-TMP.JOB", "C:\\JOBS\\CLEANUP-TMP.JOB"},
      {"BACKUP.DB.JOB", "C:\\JOBS\\BACKUP.DB.JOB"},
      {"WEEKLYCLEAN.CFG", "C:\\JOBS\\WEEKLYCLEAN.CFG"},
      {"ABCDEFGHI.X", "C:\\JOBS\\ABCDEFGHI.X"},
      // A character DOS refused, before the dot or after it, leaves a long
      // name without an 8.3 form.
      {"BACKUP,DAILY", "C:\\JOBS\\BACKUP,DAILY"},
      {"JOBS.CONF|G", "C:\\JOBS\\JOBS.CONF|G"},
      {".CONFIG\\QUORVEX\\DAILY.JOB", "C:\\JOBS\\.CONFIG\\QUORVEX\\DAILY.JOB"},
      {"MAINTENANCE.D/X.JOB", "C:\\JOBS\\MAINTENANCE.D\\X.JOB"},
      {"...", "C:\\JOBS\\..."},
      {"DAILY\\A.CFG", "C:\\JOBS\\DAILY\\A.CFG"},
      {"DAILY/A.CFG", "C:\\JOBS\\DAILY\\A.CFG"},
      {"C:A.CFG", "C:\\JOBS\\A.CFG"},
      {"c:\\X\\A.CFG", "C:\\X\\A.CFG"},
      {"\\X\\.\\Y\\..\\A.CFG", "C:\\X\\A.CFG"},
      {"..\\A.CFG", "C:\\A.CFG"},
      {"\\", "C:\\"},
      {"", "C:\\JOBS"},
      {"DIR*\\A.CFG", "C:\\JOBS\\DIR*\\A.CFG"},  // wildcards only matter at the end
      {"\xe9T\xc3.\x80", "C:\\JOBS\\\xe9T\xc3.\x80"},
      {"LPT1", "C:\\JOBS\\LPT1"},  // a device only with its colon
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fitFileName(c.name, at("/jobs")).full, c.full) << c.name;
  }
}

TEST(FileNameRules, Refusals) {
  struct {
    std::string name;
    int code;
  } cases[] = {
      {"LPT1:", 68},       {"lpt1:X", 68},      {"COM2:", 68},       {"PIPE:", 68},
      {"KYBD:A", 68},      {"D:A.CFG", 68},     {"A:\\X", 68},       {"1:X", 68},
      {"D:+", 68},         // the drive first
      {"AB:C", 64},        {"C:\\A:B", 64},
      {"LPT:", 64},        {"A\tB", 64},        {std::string("A\0B", 3), 64},
      {"\x1f", 64},        {"*.CFG", 64},       {"DIR\\JOB?", 64},   {"DIR/*", 64},
      {"..\\..\\A", 64},   {"\\..\\A", 64},
      {std::string(240, 'A'), 64},           {std::string(240, 'D') + "\\A", 64},
      {".CFG", 0},         {"A.B.C", 0},        {"DIR.X.Y\\A", 0},   {std::string(239, 'A'), 0},
      // Of the characters DOS refused, only the colon is: the others are
      // Linux name characters like any other.
      {"A+B", 0},          {"\"A", 0},          {"A,B", 0},          {"A;B", 0},
      {"A<B", 0},          {"A=B", 0},          {"A>B", 0},          {"A[B", 0},
      {"A]B", 0},          {"A|B", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(codeOf([&] { fitFileName(c.name, at("/jobs")); }), c.code) << c.name;
}

TEST(FileNameRules, NoLimitOnTheFullName) {
  std::string dir = "/" + std::string(200, 'd') + "/" + std::string(200, 'e');
  // The sum is 3 for C:\, 401 for the directory (200 + 1 + 200), 1 for the separator and 239 for
  // the name. The leading dot keeps the name from being cut to 8.3 form.
  EXPECT_EQ(fitFileName("." + std::string(238, 'n'), at(dir)).full.size(), 3 + 401 + 1 + 239u);
}

TEST(FileNameRules, WhetherANameCouldStandForAnEntry) {
  struct {
    std::string name, entry;
    bool could;
  } cases[] = {
      {".A.JOB.QUORVEX-ABC123", ".a.job.quorvex-abc123", true},
      {"SUB\\.A.JOB.QUORVEX-ABC123", ".A.JOB.quorvex-ABC123", true},
      {"C:/X/.A.JOB.QUORVEX-ABC123", ".A.JOB.quorvex-ABC123", true},
      {"C:.A.JOB.QUORVEX-ABC123", ".A.JOB.quorvex-ABC123", true},
      {"WEEKLYCLEAN", "weeklycl.ean", true},
      {".A.JOB.QUORVEX-ABC123", ".A.JOB.quorvex-ABC124", false},
      {".A.JOB.QUORVEX-ABC123\\", ".A.JOB.quorvex-ABC123", false},
      {"*?<>|", ".A.JOB.quorvex-ABC123", false},  // a refused name raises nothing here
      // Case is that of letters alone: other bytes that differ in the same
      // bit as a letter's two cases are other characters.
      {"MiXeD.jOb", "mIxEd.JoB", true},
      {"A@Z", "a`z", false},
      {"[^]", "{~}", false},
      {"\xC1.JOB", "\xE1.job", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lastComponentCouldName(c.name, c.entry), c.could) << c.name << " " << c.entry;
}

TEST(FileNameRules, ANameStartsInTheCurrentDirectoryOrOneAboveIt) {
  struct {
    std::string current, name, hostPath, full;
  } cases[] = {
      {"/home/jobs/daily", "A.JOB", "/home/jobs/daily", "C:\\HOME\\JOBS\\DAILY\\A.JOB"},
      {"/home/jobs/daily", "..\\A.JOB", "/home/jobs", "C:\\HOME\\JOBS\\A.JOB"},
      {"/home/jobs/daily", "..\\..\\SUB\\..\\A.JOB", "/home", "C:\\HOME\\A.JOB"},
      {"/home/jobs/daily", "../../../A.JOB", "", "C:\\A.JOB"},
      {"/home/jobs/daily", "\\A.JOB", "", "C:\\A.JOB"},
      // The path as the host gave it where the name starts in it, and made of
      // its components alone above it.
      {"//home//jobs/daily/", "A.JOB", "//home//jobs/daily/", "C:\\HOME\\JOBS\\DAILY\\A.JOB"},
      {"//home//jobs/daily/", "..\\A.JOB", "/home/jobs", "C:\\HOME\\JOBS\\A.JOB"},
      {"/home/jobs/daily/", "..\\..\\A.JOB", "/home", "C:\\HOME\\A.JOB"},
  };
  for (const auto& c : cases) {
    const DosStart start = dosStartOf(c.current);
    const DosName dos = fitFileName(c.name, [&start] { return &start; });
    EXPECT_EQ(dos.hostPath, c.hostPath) << c.current << " " << c.name;
    EXPECT_EQ(dos.full, c.full) << c.current << " " << c.name;
  }
}

TEST(FileNameRules, AFormFilledAgainHoldsNothingOfTheNameBefore) {
  // One form filled by each name in turn, as a run's names fill it: longer
  // and shorter names, parts taken away by "..", an 8.3 form where the name
  // before had none and the other way round.
  const DosStart start = dosStartOf("/home/jobs");
  auto current = [&start] { return &start; };
  const std::string names[] = {"SUB\\DEEP\\WEEKLYCLEAN",
                               "A.JOB",
                               "WEEKLYCLEAN\\X\\..\\..\\B.JOB",
                               "DIR\\MAINTENANCE.CONFIG",
                               "..\\..\\C.JOB",
                               "SUB\\DEEP\\LONGERNAME.TEXT",
                               "X\\..\\D"};
  DosName kept;
  for (const std::string& name : names) {
    fitFileName(name, current, kept);
    const DosName fresh = fitFileName(name, current);
    EXPECT_EQ(kept.full, fresh.full) << name;
    EXPECT_EQ(kept.hostPath, fresh.hostPath) << name;
    ASSERT_EQ(kept.parts.size(), fresh.parts.size()) << name;
    for (std::size_t i = 0; i < fresh.parts.size(); ++i) {
      EXPECT_EQ(kept.parts[i].written, fresh.parts[i].written) << name << " " << i;
      EXPECT_EQ(kept.parts[i].fitted, fresh.parts[i].fitted) << name << " " << i;
    }
  }
}

TEST(FileNameRules, MissingCurrentDirectoryIs68OnlyWhenNeeded) {
  auto none = [] { return static_cast<const DosStart*>(nullptr); };
  EXPECT_EQ(codeOf([&] { fitFileName("A.CFG", none); }), 68);
  EXPECT_EQ(codeOf([&] { fitFileName("C:A.CFG", none); }), 68);
  EXPECT_EQ(fitFileName("\\A.CFG", none).full, "C:\\A.CFG");
}

// The host side: components matched to real directory entries.
class FileNameMatch : public ::testing::Test {
 protected:
  FileNameMatch() : old_(std::filesystem::current_path()) { std::filesystem::current_path(dir_.path()); }
  ~FileNameMatch() override { std::filesystem::current_path(old_); }
  void make(const std::string& name) { qtest::writeFile(dir_.file(name), "x"); }
  // Each lookup as the first of a run: the entries made since are seen.
  std::string path(std::string_view name) {
    fileLayer().listings.forget();
    return lookUpOneJobFile(fileLayer().listings, fileLayer().rules(), name).path;
  }
  qtest::TempDir dir_;
  std::filesystem::path old_;
};

TEST_F(FileNameMatch, LongNameFoundAsWrittenOrIn83Form) {
  make("WEEKLYCL.EAN");
  EXPECT_EQ(path("WEEKLYCLEAN"), dir_.file("WEEKLYCL.EAN"));
  make("jobs.config");
  EXPECT_EQ(path("JOBS.CONFIG"), dir_.file("jobs.config"));
  EXPECT_EQ(lookUpOneJobFile(fileLayer().listings, fileLayer().rules(), "JOBS.CONFIG").full.substr(lookUpOneJobFile(fileLayer().listings, fileLayer().rules(), "JOBS.CONFIG").full.size() - 9),
            "\\JOBS.CON");
  // A name with no 8.3 form is looked up only as written.
  make("cleanup-t.job");
  EXPECT_EQ(path("CLEANUP-TMP.JOB"), dir_.file("CLEANUP-TMP.JOB"));
}

TEST_F(FileNameMatch, BothFormsOfALongNameAreAmbiguous) {
  // Whichever form came first, the other one makes the name ambiguous.
  make("WEEKLYCL.EAN");
  make("weeklyclean");
  EXPECT_EQ(codeOf([&] { path("WEEKLYCLEAN"); }), 64);
  make("JOBS.CON");
  make("Jobs.Config");
  EXPECT_EQ(codeOf([&] { path("JOBS.CONFIG"); }), 64);
  qtest::makeDir(dir_.file("MAINTENA.NCE"));
  qtest::makeDir(dir_.file("maintenance"));
  // A directory part is matched by the same rule as the last component.
  EXPECT_EQ(codeOf([&] { path("MAINTENANCE\\A.JOB"); }), 64);
  // The short form named as written matches only itself.
  EXPECT_EQ(path("WEEKLYCL.EAN"), dir_.file("WEEKLYCL.EAN"));
}

// Needs a temporary directory on a case-sensitive file system, where the spellings are separate
// entries.
TEST_F(FileNameMatch, CaseInsensitiveAndNeverAmbiguous) {
  make("daily.cfg");
  EXPECT_EQ(path("DAILY.CFG"), dir_.file("daily.cfg"));
  // Entries that differ only in case: no one of them is picked, not even
  // the one spelt exactly as written.
  make("Daily.cfg");
  EXPECT_EQ(codeOf([&] { path("DAILY.CFG"); }), 64);
  EXPECT_EQ(codeOf([&] { path("daily.cfg"); }), 64);
  make("DAILY.CFG");
  EXPECT_EQ(codeOf([&] { path("DAILY.CFG"); }), 64);
  qtest::makeDir(dir_.file("sub"));
  qtest::makeDir(dir_.file("SUB"));
  EXPECT_EQ(codeOf([&] { path("SUB\\A.CFG"); }), 64) << "in a directory part too";
}

// The path takes the spelling of the entries found, with both kinds of slash accepted and "." and
// ".." resolved.
TEST_F(FileNameMatch, RelativePathWithADirectory) {
  qtest::makeDir(dir_.file("Jobs"));
  qtest::makeDir(dir_.file("Jobs/daily"));
  qtest::writeFile(dir_.file("Jobs/daily/a.cfg"), "x");
  EXPECT_EQ(path("JOBS\\DAILY\\A.CFG"), dir_.file("Jobs/daily/a.cfg"));
  EXPECT_EQ(path("JOBS/DAILY/../DAILY/./A.CFG"), dir_.file("Jobs/daily/a.cfg"));
  EXPECT_EQ(path("JOBS\\DAILY\\NEW.CFG"), dir_.file("Jobs/daily/NEW.CFG")) << "a new file as written";
  // Once a directory is not found, the rest of the path stays as written.
  EXPECT_EQ(path("NONE\\DAILY\\A.CFG"), dir_.file("NONE/DAILY/A.CFG"));
}

TEST_F(FileNameMatch, AbsolutePathWithADirectory) {
  // The whole path goes through the name rules, the temporary directory's
  // own part too.
  if (codeOf([&] { path("C:" + dir_.path()); }) != 0)
    GTEST_SKIP() << "the name rules refuse the temporary directory " << dir_.path();
  qtest::makeDir(dir_.file("Jobs"));
  qtest::makeDir(dir_.file("Jobs/daily"));
  qtest::writeFile(dir_.file("Jobs/daily/a.cfg"), "x");
  // Only the parts below the temporary directory are written in another case than their entries.
  EXPECT_EQ(path("C:" + dir_.path() + "/JOBS/DAILY/A.CFG"), dir_.file("Jobs/daily/a.cfg"));
}

}  // namespace
}  // namespace quorvex
