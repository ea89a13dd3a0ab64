// Every example in README.md and in the pages of doc/ (doc/*.md) is run, so
// that none can drift from what the utility does, and every link between
// these files leads somewhere.
//
// Each fenced block of these files has a tag on the line before it: the HTML
// comment `<!-- run -->` (or `<!-- run (needs PROGRAM ...) -->` when it needs
// a program that may not be installed), or `<!-- not run: REASON -->`. In a
// block that is run, the lines that begin with "$ " are commands and the
// lines after a command are what it prints (standard output and standard
// error, CR LF shown as a line end); a line that begins with "> " right after
// a command continues it. The commands run one after another in one `sh`
// (all of README.md's blocks in one, in order, as a reader follows it; each
// block of doc/ in its own), in a fresh directory with HOME a fresh
// directory too, under
// faketime on 2026-06-15 06:30 UTC, with the project installed into a
// DESTDIR twice: with the prefix /usr/local, as `cmake --install` puts it,
// and with /usr, as the package does. A command that names /usr/local/bin/
// quorvex, /usr/bin/quorvex or their /share/doc/quorvex dirs gets the copy in
// the DESTDIR, and a plain `quorvex` is the /usr/local one. Before the
// comparison, dates, times, sizes (4.0K, 12G) and a day number alone on a
// line (a job file's third line) are masked on both sides, and blanks at
// line ends dropped. A failure names the file and the line of the block.
//
// The files are installed side by side, README.md in the documents directory
// and the pages in its doc/, so a relative link between them holds there as
// in the source tree; a link to any other file would not, and fails here.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/harness.h"

namespace {

using namespace qtest;
namespace fs = std::filesystem;

struct Block {
  std::string file;                // the document, as a path in the source tree
  int line = 0;                    // line number of the opening fence
  std::string tag;                 // "run", "not run", or the faulty tag line
  std::vector<std::string> needs;  // programs a run block needs
  std::vector<std::string> lines;  // the lines between the fences
};

struct Document {
  std::string file;                 // "README.md", "doc/linux.md"
  std::vector<Block> blocks;
  std::vector<std::string> faults;  // "FILE:N: what is wrong"
  std::string prose;                // the text outside the blocks, lines joined
  std::vector<std::string> headings;
};

std::string where(const std::string& file, int line) { return file + ":" + std::to_string(line); }
std::string where(const Block& block) { return where(block.file, block.line); }

// README.md, then every doc/*.md, as paths relative to the source tree.
std::vector<std::string> documentFiles() {
  std::vector<std::string> pages;
  const fs::path doc = fs::path(QUORVEX_SOURCE_DIR) / "doc";
  if (fs::is_directory(doc))
    for (const auto& entry : fs::directory_iterator(doc))
      if (entry.is_regular_file() && entry.path().extension() == ".md")
        pages.push_back("doc/" + entry.path().filename().string());
  std::sort(pages.begin(), pages.end());
  pages.insert(pages.begin(), "README.md");
  return pages;
}

Document readDocument(const std::string& file) {
  Document document;
  document.file = file;
  const auto at = [&](int line) { return where(file, line); };
  std::istringstream in(readFile(std::string(QUORVEX_SOURCE_DIR) + "/" + file));
  const std::regex fence(R"(^(```+|~~~+).*$)");
  const std::regex run_tag(R"(^<!-- run(?: \(needs ([^)]+)\))? -->$)");
  const std::regex not_run_tag(R"(^<!-- not run: \S.* -->$)");
  const std::regex heading(R"(^#{1,6} +(.*?) *#* *$)");
  std::string line, last_text, previous;
  int number = 0;
  Block* open = nullptr;
  std::string closing;
  while (std::getline(in, line)) {
    ++number;
    if (open) {
      if (line.rfind(closing, 0) == 0 && line.find_first_not_of(closing[0]) == std::string::npos) {
        open = nullptr;
      } else {
        open->lines.push_back(line);
      }
      continue;
    }
    std::smatch m;
    if (std::regex_match(line, m, fence)) {
      Block block;
      block.file = file;
      block.line = number;
      std::smatch t;
      if (std::regex_match(last_text, t, run_tag)) {
        block.tag = "run";
        std::istringstream needs(t[1].str());
        for (std::string program; needs >> program;) block.needs.push_back(program);
      } else if (std::regex_match(last_text, not_run_tag)) {
        block.tag = "not run";
      } else {
        document.faults.push_back(at(number) +
                                  ": the block has no tag; put `<!-- run -->` or "
                                  "`<!-- not run: REASON -->` on the line before it");
      }
      document.blocks.push_back(block);
      open = &document.blocks.back();
      closing = m[1].str();
    } else if ((line.rfind("    ", 0) == 0 || line.rfind("\t", 0) == 0) && previous.empty() &&
               line.find_first_not_of(" \t") != std::string::npos) {
      document.faults.push_back(at(number) + ": an indented code block; make it a fenced block with a tag");
    } else {
      if (std::regex_match(line, m, heading)) document.headings.push_back(m[1].str());
      document.prose += line + "\n";
    }
    if (line.find_first_not_of(" \t") != std::string::npos) last_text = line;
    previous = line.find_first_not_of(" \t") == std::string::npos ? "" : line;
  }
  if (open) document.faults.push_back(at(open->line) + ": the block is never closed");
  for (const Block& block : document.blocks) {
    if (block.tag != "run") continue;
    if (block.lines.empty() || block.lines[0].rfind("$ ", 0) != 0)
      document.faults.push_back(at(block.line) + ": a run block begins with a `$ ` command line");
  }
  return document;
}

std::vector<Document> readDocuments() {
  std::vector<Document> documents;
  for (const auto& file : documentFiles()) documents.push_back(readDocument(file));
  return documents;
}

TEST(Readme, EveryBlockIsTaggedAndEveryRunBlockBeginsWithACommand) {
  const std::vector<Document> documents = readDocuments();
  ASSERT_GT(documents.size(), 1u) << "no doc/*.md beside README.md";
  std::string faults;
  for (const Document& document : documents) {
    for (const auto& fault : document.faults) faults += fault + "\n";
    EXPECT_FALSE(document.blocks.empty()) << document.file << " has no block";
  }
  EXPECT_EQ(faults, "");
}

// The anchor that a forge gives a heading: lower case, the characters
// other than letters, digits, blanks, '-' and '_' left out, blanks as '-';
// a second heading of the same anchor gets "-1", a third "-2".
std::set<std::string> anchorsOf(const Document& document) {
  std::set<std::string> anchors;
  std::map<std::string, int> seen;
  for (const auto& heading : document.headings) {
    std::string anchor;
    for (char c : heading) {
      const auto u = static_cast<unsigned char>(c);
      if (isalnum(u) || c == '-' || c == '_' || u >= 0x80) anchor += static_cast<char>(tolower(u));
      else if (c == ' ') anchor += '-';
    }
    const int n = seen[anchor]++;
    anchors.insert(n == 0 ? anchor : anchor + "-" + std::to_string(n));
  }
  return anchors;
}

TEST(Readme, EveryLinkLeadsToOneOfTheDocumentsAndToOneOfItsHeadings) {
  const std::vector<Document> documents = readDocuments();
  std::map<std::string, std::set<std::string>> anchors;
  for (const Document& document : documents) anchors[document.file] = anchorsOf(document);
  // Inline links, outside code spans; a link's text may run over lines.
  const std::regex code_span("`[^`]*`");
  const std::regex link(R"(\]\(([^()\s]*)\))");
  const std::regex external("^[a-z][a-z0-9+.-]*:");
  std::string faults;
  int links = 0;
  for (const Document& document : documents) {
    const std::string prose = std::regex_replace(document.prose, code_span, "");
    for (std::sregex_iterator it(prose.begin(), prose.end(), link), end; it != end; ++it) {
      const std::string target = (*it)[1].str();
      if (std::regex_search(target, external)) continue;
      ++links;
      const std::size_t hash = target.find('#');
      const std::string path = target.substr(0, hash);
      std::string file = document.file;
      if (!path.empty())
        file = (fs::path(document.file).parent_path() / path).lexically_normal().string();
      if (!anchors.count(file)) {
        faults += document.file + ": (" + target + ") leads to " + file +
                  ", which is no README.md or doc/*.md\n";
        continue;
      }
      if (hash != std::string::npos && !anchors[file].count(target.substr(hash + 1)))
        faults += document.file + ": (" + target + ") names no heading of " + file + "\n";
    }
  }
  EXPECT_EQ(faults, "");
  EXPECT_GT(links, 0) << "the documents link to nothing";
}

// Replaces, in one pass, each installed place a command names with its copy
// under `root`.
std::string intoRoot(const std::string& command, const std::string& root) {
  static const std::vector<std::string> places{
      "/usr/local/bin/quorvex", "/usr/local/share/doc/quorvex", "/usr/bin/quorvex",
      "/usr/share/doc/quorvex"};
  std::string out;
  for (size_t at = 0; at < command.size();) {
    bool replaced = false;
    for (const auto& place : places) {
      if (command.compare(at, place.size(), place) == 0) {
        out += root + place;
        at += place.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += command[at++];
  }
  return out;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string shellQuoted(const std::string& text) { return "'" + replaceAll(text, "'", "'\\''") + "'"; }

// What changes from run to run, masked.
std::string masked(std::string text) {
  static const std::vector<std::pair<std::regex, std::string>> masks{
      {std::regex(R"(\b[0-9]{4}-[0-9]{2}-[0-9]{2}\b)"), "<date>"},
      {std::regex(R"(\b(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) +[0-9]{1,2}\b)"), "<date>"},
      {std::regex(R"(\b[0-9]{1,2}:[0-9]{2}(:[0-9]{2})?\b)"), "<time>"},
      {std::regex(R"([ \t]*\b[0-9]+(\.[0-9]+)?[KMGTPE]\b)"), " <size>"},
      {std::regex(R"((^|\n) [1-9][0-9]{0,2}(?=\n|$))"), "$1 <day>"},
      {std::regex(R"([ \t]+(?=\n|$))"), ""},
  };
  for (const auto& [pattern, mask] : masks) text = std::regex_replace(text, pattern, mask);
  return text;
}

// The block's text as it would be with what its commands print now.
struct Transcript {
  std::string expected;
  std::string actual;
};

// Blocks run one after another in one `sh`, as a reader types them into one
// shell: HOME, the current directory and every file carry over from a block
// to the next. What each printed comes back in its own transcript.
std::vector<Transcript> runBlocks(const std::vector<const Block*>& blocks, const std::string& build_dir) {
  TempDir dir;
  const std::string root = dir.file("root");
  const std::string home = dir.file("home");
  const std::string work = dir.file("work");
  makeDir(home);
  makeDir(work);
  for (const char* prefix : {"/usr/local", "/usr"}) {
    auto r = runProgram({"cmake", "--install", build_dir, "--prefix", prefix}, {.env = {"DESTDIR=" + root}});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
  }

  // Each command is shown as the block shows it, then run with $? still the
  // status of the command before it; a line of its own opens each block's
  // output.
  const std::string opening = "@@ quorvex readme block @@";
  std::vector<Transcript> transcripts(blocks.size());
  std::string script = "exec 2>&1\nquorvex_status=0\n";
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    script += "printf '%s\\n' '" + opening + "'\n";
    std::string shown, command;
    auto flush = [&] {
      if (shown.empty()) return;
      script += "printf '%s\\n' " + shellQuoted(shown) + "\n";
      script += "(exit $quorvex_status); " + intoRoot(command, root) + "\nquorvex_status=$?\n";
      shown.clear();
      command.clear();
    };
    for (const auto& line : blocks[i]->lines) {
      transcripts[i].expected += line + "\n";
      if (line.rfind("$ ", 0) == 0) {
        flush();
        shown = line;
        command = line.substr(2);
      } else if (!shown.empty() && line.rfind("> ", 0) == 0) {
        shown += "\n" + line;
        command += "\n" + line.substr(2);
      } else {
        flush();
      }
    }
    flush();
  }
  writeFile(dir.file("blocks.sh"), script);

  const char* path = getenv("PATH");
  std::vector<std::string> env{"PATH=" + root + "/usr/local/bin:" + (path ? path : "/usr/bin:/bin"),
                               "HOME=" + home, "LC_ALL=C.UTF-8", "TZ=UTC", "TERM=dumb"};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* value = getenv(name)) env.push_back(std::string(name) + "=" + value);
  auto r = runProgram({"sh", dir.file("blocks.sh")}, {.cwd = work,
                                                      .env = env,
                                                      .clear_env = true,
                                                      .faketime = "2026-06-15 06:30:00",
                                                      .timeout_seconds = 120});
  std::string all = replaceAll(replaceAll(r.out + r.err, "\r\n", "\n"), root, "");
  all = replaceAll(all, home, "~");
  // Each block's output lies between its opening line and the next one's.
  std::size_t at = 0;
  for (auto& t : transcripts) {
    const std::size_t start = all.find(opening + "\n", at);
    if (start == std::string::npos) break;
    const std::size_t from = start + opening.size() + 1;
    const std::size_t next = all.find(opening + "\n", from);
    t.actual = all.substr(from, next == std::string::npos ? std::string::npos : next - from);
    at = from;
  }
  return transcripts;
}

std::string unifiedDiff(const std::string& expected, const std::string& actual, const std::string& label) {
  TempDir dir;
  writeFile(dir.file("expected"), expected);
  writeFile(dir.file("actual"), actual);
  auto r = runProgram({"diff", "-u", "--label", label + " (as written)", "--label", "now", dir.file("expected"),
                       dir.file("actual")});
  return r.status == 127 ? "(diff is not installed)\n" : r.out;
}

// README.md is followed from its top down: its run blocks run in one shell,
// each where the one before left off. Each block of the pages of doc/ runs
// on its own.
TEST(Readme, RunBlocksPrintWhatTheyShow) {
  if (fakeTimeLibrary().empty()) GTEST_SKIP() << "faketime is not installed";
  if (!haveProgram("cmake")) GTEST_SKIP() << "cmake is not on PATH";
  const std::string build_dir = fs::path(quorvexPath()).parent_path().string();
  if (!fs::exists(build_dir + "/cmake_install.cmake")) GTEST_SKIP() << "no install rules in " << build_dir;
  // cmake --install writes the list of what it installed into the build dir.
  if (access(build_dir.c_str(), W_OK) != 0) GTEST_SKIP() << "this user cannot write to " << build_dir;

  std::string skipped;
  int ran = 0;
  const auto check = [&](const Block& block, const Transcript& t) {
    ++ran;
    if (masked(t.expected) == masked(t.actual)) return;
    ADD_FAILURE() << where(block) << ": the block's output is not what its commands print now.\n"
                  << "Lines with '-' are " << block.file << "'s, lines with '+' what runs now; <date>, "
                     "<time>, <size> and <day> mask what changes from run to run.\n"
                  << unifiedDiff(masked(t.expected), masked(t.actual), where(block))
                  << "The block as it runs now:\n"
                  << t.actual;
  };
  for (const Document& document : readDocuments()) {
    const bool inSequence = document.file == "README.md";
    std::vector<const Block*> sequence;
    for (const Block& block : document.blocks) {
      if (block.tag != "run") continue;
      std::string missing;
      for (const auto& program : block.needs)
        if (!haveProgram(program)) missing += " " + program;
      if (!missing.empty()) {
        skipped += "\n  " + where(block) + " needs" + missing;
        // The blocks after it would not start where it leaves off.
        if (inSequence) break;
        continue;
      }
      if (inSequence) {
        sequence.push_back(&block);
        continue;
      }
      check(block, runBlocks({&block}, build_dir).front());
    }
    if (sequence.empty()) continue;
    const std::vector<Transcript> transcripts = runBlocks(sequence, build_dir);
    for (std::size_t i = 0; i < sequence.size(); ++i) check(*sequence[i], transcripts[i]);
  }
  EXPECT_GT(ran + static_cast<int>(!skipped.empty()), 0) << "no document has a run block";
  if (!skipped.empty()) GTEST_SKIP() << "blocks not run, a program they need is missing:" << skipped;
}

}  // namespace
