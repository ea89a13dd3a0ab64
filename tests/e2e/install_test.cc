// Installing the build into a fresh prefix: what is installed, the installed
// utility and its examples work, the manual page renders, the documents are
// in Debian's forms, the README and the pages of doc/ are installed as they
// are, and a hardened build installs stripped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "e2e/stream_text.h"
#include "support/harness.h"

namespace {

using namespace qtest;
namespace fs = std::filesystem;

// The build dir whose install rules are tested is the one holding the
// executable under test.
std::string buildDir() { return fs::path(quorvexPath()).parent_path().string(); }

// The pages of doc/ in the source tree (doc/*.md), as paths relative to it.
std::vector<std::string> docPages() {
  std::vector<std::string> pages;
  for (const auto& entry : fs::directory_iterator(std::string(QUORVEX_SOURCE_DIR) + "/doc"))
    if (entry.is_regular_file() && entry.path().extension() == ".md")
      pages.push_back("doc/" + entry.path().filename().string());
  std::sort(pages.begin(), pages.end());
  return pages;
}

// Every file below `root`, as paths relative to it.
std::set<std::string> filesBelow(const std::string& root) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (!entry.is_directory()) files.insert(fs::relative(entry.path(), root).string());
  return files;
}

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveProgram("cmake")) GTEST_SKIP() << "cmake is not on PATH";
    if (!fs::exists(buildDir() + "/cmake_install.cmake"))
      GTEST_SKIP() << "no install rules in " << buildDir();
    // cmake --install writes the list of what it installed into the build dir.
    if (access(buildDir().c_str(), W_OK) != 0)
      GTEST_SKIP() << "this user cannot write to " << buildDir();
    install();
  }

  void install(const std::vector<std::string>& options = {}) {
    std::vector<std::string> argv{"cmake", "--install", buildDir(), "--prefix", prefix.path()};
    argv.insert(argv.end(), options.begin(), options.end());
    auto r = runProgram(argv);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }

  TempDir prefix;
};

// The decompressed bytes of a gzip file.
std::string gunzip(const std::string& path) {
  auto r = runProgram({"gzip", "-dc", path});
  EXPECT_EQ(r.status, 0) << path << ": " << r.err;
  return r.out;
}

TEST_F(Install, PutsTheUtilityItsManualPageItsDocumentsAndTheExamples) {
  std::set<std::string> expected{
      "bin/quorvex",
      "share/man/man1/quorvex.1.gz",
      "share/doc/quorvex/README.md",
      "share/doc/quorvex/changelog.gz",
      "share/doc/quorvex/copyright",
      "share/doc/quorvex/examples/DAILY.JOB",
      "share/doc/quorvex/examples/WEEKLY.JOB",
      "share/doc/quorvex/examples/monthly.job",
      "share/doc/quorvex/examples/quorvex.crontab",
      "share/doc/quorvex/examples/systemd/system/quorvex.service",
      "share/doc/quorvex/examples/systemd/system/quorvex.timer",
      "share/doc/quorvex/examples/systemd/user/quorvex.service",
      "share/doc/quorvex/examples/systemd/user/quorvex.timer",
  };
  const std::vector<std::string> pages = docPages();
  EXPECT_FALSE(pages.empty()) << "no doc/*.md";
  for (const auto& page : pages) expected.insert("share/doc/quorvex/" + page);
  EXPECT_EQ(filesBelow(prefix.path()), expected);
  const auto perms = fs::status(prefix.file("bin/quorvex")).permissions();
  EXPECT_NE(perms & fs::perms::others_exec, fs::perms::none);
}

// The README and its pages, byte for byte, side by side as in the source
// tree, so that the relative links between them hold where they are read.
TEST_F(Install, PutsTheReadmeAndItsPagesAsTheyAreBesideEachOther) {
  std::vector<std::string> documents = docPages();
  documents.insert(documents.begin(), "README.md");
  for (const auto& document : documents) {
    const std::string installed = prefix.file("share/doc/quorvex/" + document);
    ASSERT_TRUE(fs::exists(installed)) << installed;
    EXPECT_EQ(readFile(installed), readFile(std::string(QUORVEX_SOURCE_DIR) + "/" + document)) << document;
    const auto perms = fs::status(installed).permissions();
    EXPECT_NE(perms & fs::perms::others_read, fs::perms::none) << document;
    EXPECT_EQ(perms & fs::perms::owner_exec, fs::perms::none) << document;
  }
}

TEST_F(Install, ExamplesStartTheUtilityWhereThisInstallPutIt) {
  const std::string examples = prefix.file("share/doc/quorvex/examples/");
  const std::string installed = prefix.file("bin/quorvex");
  for (const char* unit : {"systemd/user/quorvex.service", "systemd/system/quorvex.service"}) {
    const std::string text = readFile(examples + unit);
    EXPECT_NE(text.find("\nExecStart=" + installed + " "), std::string::npos) << unit << ":\n" << text;
    EXPECT_EQ(text.find('@'), std::string::npos) << unit << ":\n" << text;
  }
  const std::string crontab = readFile(examples + "quorvex.crontab");
  EXPECT_NE(crontab.find("chronic sh -c 'exec " + installed + " "), std::string::npos) << crontab;
  EXPECT_EQ(crontab.find('@'), std::string::npos) << crontab;

  // The sample job files are ready to run: CR LF lines, never run yet.
  for (const char* job : {"DAILY.JOB", "WEEKLY.JOB", "monthly.job"}) {
    const std::string text = readFile(examples + job);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << job;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 3) << job;
  }
}

TEST_F(Install, DocumentsAreInDebianForms) {
  // The changelog: this release's entry heads it, with a dated trailer; the
  // compressed file carries no time stamp, so a rebuild gives the same bytes.
  const std::string gz = readFile(prefix.file("share/doc/quorvex/changelog.gz"));
  ASSERT_GE(gz.size(), 10u);
  EXPECT_EQ(gz.substr(4, 4), std::string(4, '\0')) << "time stamp in changelog.gz";
  const std::string changelog = gunzip(prefix.file("share/doc/quorvex/changelog.gz"));
  EXPECT_TRUE(std::regex_search(changelog, std::regex(R"(^quorvex \([0-9]+\.[0-9]+\.[0-9]+\) unstable; urgency=medium\n\n  \* )")))
      << changelog;
  EXPECT_TRUE(std::regex_search(changelog,
                                std::regex(R"(\n\n -- [^<\n]+ <[^>\n]+@[^>\n]+>  [A-Z][a-z][a-z], [0-9]{2} [A-Z][a-z][a-z] [0-9]{4} 00:00:00 \+0000\n$)")))
      << changelog;

  // The copyright file: machine-readable, with the whole licence text of
  // LICENSE, each line indented and each empty line a dot.
  const std::string copyright = readFile(prefix.file("share/doc/quorvex/copyright"));
  EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0u)
      << copyright;
  EXPECT_NE(copyright.find("\nFiles: *\nCopyright: 2026 The Quorvex developers\nLicense: Expat\n"),
            std::string::npos)
      << copyright;
  std::string licence = readFile(std::string(QUORVEX_SOURCE_DIR) + "/LICENSE");
  licence = licence.substr(licence.find("\n\nPermission") + 2);
  std::string indented;
  for (size_t at = 0; at < licence.size();) {
    const size_t end = licence.find('\n', at);
    const std::string line = licence.substr(at, end - at);
    indented += line.empty() ? " .\n" : " " + line + "\n";
    at = end + 1;
  }
  EXPECT_NE(copyright.find("\nLicense: Expat\n" + indented), std::string::npos) << copyright;
  EXPECT_EQ(copyright.substr(copyright.size() - indented.size()), indented) << copyright;
}

TEST_F(Install, InstalledUtilityRunsJobs) {
  const std::string installed = prefix.file("bin/quorvex");
  auto usage_run = runProgram({installed});
  EXPECT_EQ(usage_run.out, header() + usage());
  EXPECT_EQ(usage_run.status, 0);

  // From another directory, with the installed copy alone: a due job runs
  // and is recorded.
  TempDir work;
  writeFile(work.file("A.JOB"), jobText("0", "echo ran", "0"));
  auto job_run = runProgram({installed, "A.JOB"}, {.cwd = work.path()});
  EXPECT_NE(job_run.out.find("\r\nran\n"), std::string::npos) << job_run.out;
  EXPECT_NE(job_run.out.find("Ok! Done."), std::string::npos) << job_run.out;
  EXPECT_EQ(job_run.status, 0);
  const std::string recorded = readFile(work.file("A.JOB"));
  const std::string kept = jobText("0", "echo ran", "");
  ASSERT_EQ(recorded.substr(0, kept.size() - 2), kept.substr(0, kept.size() - 2)) << recorded;
  const int day = std::atoi(recorded.c_str() + kept.size() - 2);
  EXPECT_TRUE(day >= 1 && day <= 366) << recorded;
}

TEST_F(Install, ManualPageRenders) {
  if (!haveProgram("man")) GTEST_SKIP() << "man is not on PATH";
  const std::string page = prefix.file("share/man/man1/quorvex.1.gz");
  ASSERT_TRUE(fs::exists(page));
  auto r = runProgram({"man", "-l", "-P", "cat", page}, {.env = {"MANWIDTH=80", "MANPAGER=cat"}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("quorvex - run the periodic maintenance jobs that are due"), std::string::npos)
      << r.out;
  for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "JOB FILES", "OUTPUT", "EXIT STATUS",
                              "ENVIRONMENT", "FILES", "EXAMPLES", "SECURITY"})
    EXPECT_NE(r.out.find(std::string("\n") + section + "\n"), std::string::npos) << section;
}

// The README's first command builds and runs the examples; `cmake
// --install` may follow it at once: the target makes what the install
// takes besides the utility (a dry run of a fresh build dir shows it).
TEST(InstallAfterTheExamples, RunExamplesMakesTheManualPageAndTheDocuments) {
  if (!haveProgram("cmake") || !haveProgram("make")) GTEST_SKIP() << "cmake and make are not on PATH";
  TempDir dir;
  auto configured = runProgram({"cmake", "-S", QUORVEX_SOURCE_DIR, "-B", dir.file("build"), "-G", "Unix Makefiles",
                                "-DQUORVEX_TESTS=OFF"});
  ASSERT_EQ(configured.status, 0) << configured.out << configured.err;
  // Nothing is built: -k goes on past the objects a dry run does not make.
  auto dry = runProgram({"make", "-n", "-k", "-C", dir.file("build"), "run-examples"});
  for (const char* made : {"quorvex.1.gz", "changelog", "copyright"})
    EXPECT_NE(dry.out.find(made), std::string::npos) << made << " is not made:\n" << dry.out;
}

// A stripped install has no symbol table or debugging sections; a hardened
// build is a position-independent executable with its relocations resolved
// at start and then read-only, and has no .comment section.
TEST_F(Install, StripLeavesNoSymbolsAndAHardenedBuildIsHardened) {
  if (!haveProgram("readelf")) GTEST_SKIP() << "readelf (binutils) is not installed";
  install({"--strip"});
  const std::string installed = prefix.file("bin/quorvex");
  auto sections = runProgram({"readelf", "-SW", installed});
  ASSERT_EQ(sections.status, 0) << sections.err;
  EXPECT_EQ(sections.out.find(" .symtab "), std::string::npos) << sections.out;
  EXPECT_EQ(sections.out.find(" .debug_"), std::string::npos) << sections.out;
  if (!QUORVEX_HARDENED) GTEST_SKIP() << "this build is not hardened (QUORVEX_HARDEN is off)";
  EXPECT_EQ(sections.out.find(" .comment "), std::string::npos) << sections.out;
  auto dynamic = runProgram({"readelf", "-dW", installed});
  EXPECT_NE(dynamic.out.find("BIND_NOW"), std::string::npos) << dynamic.out;
  EXPECT_NE(dynamic.out.find("PIE"), std::string::npos) << dynamic.out;
  auto segments = runProgram({"readelf", "-lW", installed});
  EXPECT_NE(segments.out.find("GNU_RELRO"), std::string::npos) << segments.out;
  auto symbols = runProgram({"readelf", "--dyn-syms", "-W", installed});
  EXPECT_NE(symbols.out.find("__stack_chk_fail"), std::string::npos) << symbols.out;
  EXPECT_TRUE(std::regex_search(symbols.out, std::regex(R"(__(?!stack_)[a-z]+_chk\b)"))) << symbols.out;
}

}  // namespace
