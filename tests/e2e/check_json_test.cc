// quorvex --check --json: one object of JSON a job file, a line each, read
// back with a real JSON parser (jq) for every verdict; and for every case
// of the check's text, the same facts in the JSON as in the text.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/job_dir.h"
#include "support/child_process.h"
#include "support/expected_output.h"
#include "support/harness.h"

namespace {

using namespace qtest;
using E = quorvex::ErrorCode;
using C = quorvex::Cause;

// Every object's fields, in their order.
const std::vector<std::string> kFields = {"name",     "path",     "verdict", "code",     "cause", "interval",
                                          "last_day", "next_due", "command", "warnings", "notes"};

// What jq makes of each object: one line of KEY=VALUE words, a string's
// bytes (and an array's strings) in base64, so that every byte comes back
// exactly as the parser read it.
constexpr const char* kReadBack =
    "def enc: if type == \"string\" then \"s:\" + @base64"
    " elif type == \"array\" then \"a\" + (length | tostring) + \":\" +"
    "   (map(if type == \"string\" then @base64 else error(\"an array of no strings\") end) | join(\",\"))"
    " elif type == \"null\" then \"null\" elif type == \"number\" then \"n:\" + tojson"
    " else error(\"a value of another type\") end;"
    " if type != \"object\" then error(\"not an object\") else to_entries | map(.key + \"=\" + (.value | enc)) |"
    " join(\" \") end";

// Collects six bits a digit in value and takes a byte off the top whenever at least eight are
// waiting. "TWE=" gives 19 and 22, so 1238 with 12 bits: 1238 >> 4 is 77, an M, and 4 bits stay.
// Then 4 makes 10 bits, whose upper eight are 97, an a. The padding ends the loop, and the two
// bits left over are dropped.
std::string fromBase64(const std::string& text) {
  static const std::string kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  unsigned value = 0;
  int bits = 0;
  for (const char c : text) {
    if (c == '=') break;
    // Bits already handed out stay in value and are shifted out at its top in the end. They do no
    // harm, because the mask below keeps only the eight bits wanted.
    value = (value << 6) | static_cast<unsigned>(kDigits.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<char>((value >> bits) & 0xFF));
    }
  }
  return bytes;
}

// The kind says which of the two members counts: text for a number or a string, items for an
// array, neither for null. Booleans and nested objects have no kind here, because kReadBack makes
// jq fail on them.
struct JsonValue {
  enum Kind { Null, Number, String, Array } kind = Null;
  std::string text;                // a number as jq writes it, a string's bytes
  std::vector<std::string> items;  // an array's strings
};

// The fields stand in a vector and not in a map, so that objectsOf can compare their order with
// kFields.
struct JsonObject {
  std::vector<std::pair<std::string, JsonValue>> fields;

  // A missing field is a test failure but no crash: the caller gets a null value and the test goes
  // on to its other checks.
  const JsonValue& at(const std::string& key) const {
    for (const auto& [k, v] : fields)
      if (k == key) return v;
    // Static, because a reference to it is returned and must outlive the call.
    static const JsonValue missing{JsonValue::Null, "(missing)", {}};
    ADD_FAILURE() << "no field " << key;
    return missing;
  }
  // A string field, or what else it is.
  std::string str(const std::string& key) const {
    // The markers in parentheses let expectObject compare a null like any other text: it puts
    // "(null)" in the place of every nullopt.
    const JsonValue& v = at(key);
    return v.kind == JsonValue::String ? v.text : v.kind == JsonValue::Null ? "(null)" : "(not a string)";
  }
  // Gives the number as jq wrote it, so tests compare "7" with "7" and need no conversion. A
  // string "7" in the JSON gives "(not a number)" and does not pass for the number.
  std::string num(const std::string& key) const {
    const JsonValue& v = at(key);
    return v.kind == JsonValue::Number ? v.text : v.kind == JsonValue::Null ? "(null)" : "(not a number)";
  }
  // A missing field reads as null here too, but at() has noted the failure by then.
  bool isNull(const std::string& key) const { return at(key).kind == JsonValue::Null; }
  std::vector<std::string> list(const std::string& key) const {
    const JsonValue& v = at(key);
    // The items of a value of another kind are empty, so the caller goes on with an empty list
    // after the failure is noted.
    if (v.kind != JsonValue::Array) ADD_FAILURE() << key << " is no array";
    return v.items;
  }
};

// Undoes what enc in kReadBack wrote for one value: "null", "n:7", "s:" and base64, or "a2:" and
// two base64 strings with a comma between them. Base64 has neither a colon nor a comma, so the
// first colon ends the kind and each comma ends an item.
JsonValue decoded(const std::string& word) {
  JsonValue v;
  if (word == "null") return v;
  const std::size_t colon = word.find(':');
  const std::string kind = word.substr(0, colon), rest = word.substr(colon + 1);
  if (kind == "n") {
    v.kind = JsonValue::Number;
    v.text = rest;
  } else if (kind == "s") {
    v.kind = JsonValue::String;
    v.text = fromBase64(rest);
  } else {
    v.kind = JsonValue::Array;
    // The count tells an empty array from an array of one empty string: "a0:" and "a1:" both have
    // nothing after the colon, and only the count says whether an item is to be added.
    const int count = std::stoi(kind.substr(1));
    std::size_t start = 0;
    for (int i = 0; i < count; ++i) {
      // The last item has no comma after it, so find gives npos and the minimum turns that into
      // the end of the text. The start set after it lies beyond the end, but the count stops the
      // loop before it is used.
      const std::size_t end = std::min(rest.find(',', start), rest.size());
      v.items.push_back(fromBase64(rest.substr(start, end - start)));
      start = end + 1;
    }
  }
  return v;
}

// Whether the bytes are UTF-8: shortest forms, no surrogates, nothing
// above U+10FFFF.
bool isUtf8(const std::string& bytes) {
  // The index moves by whole sequences, at the end of the body, so each turn starts on a byte that
  // must be a lead byte.
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    // A length of 0 marks a byte that can begin no sequence: 0x80 to 0xBF only continue one, 0xC0
    // and 0xC1 could begin only overlong forms, and from 0xF5 on every value would be above
    // U+10FFFF.
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                        : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    // The second test refuses a sequence cut off by the end of the bytes, and so keeps the loop
    // below from reading past it.
    if (length == 0 || i + length > bytes.size()) return false;
    // The shift leaves just the lead byte's payload: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four.
    unsigned c = length == 1 ? lead : static_cast<unsigned>(lead) & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    // The smallest code point that needs each length, with the length as index. E0 80 80 decodes
    // to 0, which is below 0x800, and is refused as overlong. ED A0 80 gives 0xD800, a surrogate,
    // and F4 90 80 80 gives 0x110000, just above the range.
    const unsigned shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < shortest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// The objects of a check's standard output: UTF-8 lines of one object
// each, with no control byte but the line feed that ends each line, as
// jq reads them.
std::vector<JsonObject> objectsOf(const std::string& out) {
  // The output is looked at twice: first as bare lines, then through jq. A JSON parser does not
  // mind an object spread over lines or two objects on one line, so only the two counts compared
  // at the end show that each line holds one.
  std::vector<JsonObject> objects;
  EXPECT_TRUE(isUtf8(out)) << out;
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < out.size();) {
    const std::size_t end = out.find('\n', start);
    // A last line cut short is reported and left out of lines, so that the counts below differ too
    // if jq still makes an object of it.
    if (end == std::string::npos) {
      ADD_FAILURE() << "the last line has no line feed: " << out.substr(start);
      break;
    }
    lines.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  for (const std::string& line : lines) {
    EXPECT_TRUE(line.size() >= 2 && line.front() == '{' && line.back() == '}') << line;
    // The split took the line feeds away, so any control byte found here stands inside an object,
    // where it should have been escaped.
    for (const char c : line) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << line;
  }
  // With -r jq prints the joined words bare, without quotes and escapes of its own. One line comes
  // back for each object, and an error() in kReadBack shows as a status other than 0.
  const RunResult jq = runProgram({"jq", "-r", kReadBack}, {.input = out});
  EXPECT_EQ(jq.status, 0) << jq.err << out;
  std::size_t start = 0;
  while (start < jq.out.size()) {
    const std::size_t end = jq.out.find('\n', start);
    std::string words = jq.out.substr(start, end - start);
    start = end + 1;
    JsonObject object;
    std::size_t at = 0;
    // The last word ends at the end of the text, which puts at one past the size and ends the
    // loop. An empty line, which is what an object without fields gives, adds no field at all.
    while (at <= words.size() && !words.empty()) {
      const std::size_t next = std::min(words.find(' ', at), words.size());
      const std::string word = words.substr(at, next - at);
      // Only the first equals sign divides key and value, because base64 padding may put more of
      // them in the value, as in "name=s:SEk=".
      const std::size_t eq = word.find('=');
      object.fields.emplace_back(word.substr(0, eq), decoded(word.substr(eq + 1)));
      at = next + 1;
    }
    std::vector<std::string> keys;
    for (const auto& field : object.fields) keys.push_back(field.first);
    // One comparison finds a field that is missing, one too many, and one out of its place.
    EXPECT_EQ(keys, kFields) << words;
    objects.push_back(std::move(object));
  }
  // One object a line, never two.
  EXPECT_EQ(objects.size(), lines.size()) << out;
  return objects;
}

// What an object is to hold: nullopt for null.
struct Expected {
  // The members are filled by position in the tests, so their order matters. Those left off at the
  // end become nullopt or empty lists: {"ELEVEN.JOB", {}, "left-out"} expects null in every field
  // from code to command.
  std::string name;
  std::optional<std::string> path;
  std::string verdict;
  std::optional<std::string> code, cause, interval, lastDay, nextDue, command;
  std::vector<std::string> warnings = {}, notes = {};
};

// Uses EXPECT throughout, so one wrong field does not hide the others, and the trace names the job
// file in each failure. The numbers go through num() and the strings through str(), so a value of
// the wrong JSON type fails as well.
void expectObject(const JsonObject& o, const Expected& e) {
  SCOPED_TRACE(e.name);
  EXPECT_EQ(o.str("name"), e.name);
  EXPECT_EQ(o.str("path"), e.path.value_or("(null)"));
  EXPECT_EQ(o.str("verdict"), e.verdict);
  EXPECT_EQ(o.num("code"), e.code.value_or("(null)"));
  EXPECT_EQ(o.str("cause"), e.cause.value_or("(null)"));
  EXPECT_EQ(o.num("interval"), e.interval.value_or("(null)"));
  EXPECT_EQ(o.num("last_day"), e.lastDay.value_or("(null)"));
  EXPECT_EQ(o.str("next_due"), e.nextDue.value_or("(null)"));
  EXPECT_EQ(o.str("command"), e.command.value_or("(null)"));
  EXPECT_EQ(o.list("warnings"), e.warnings);
  EXPECT_EQ(o.list("notes"), e.notes);
}

// The note expected for YEARLY.JOB below, which is made by job() and not by ownJob() with its mode
// 0600.
const std::string kReadableByAll =
    "any user can read the job file, so any user can hold its lock and keep its job from running, and a command "
    "may hold a secret: chmod o-r";

class CheckJson : public JobDirTest {
 protected:
  void SetUp() override {
    JobDirTest::SetUp();
    // GTEST_SKIP in the base class leaves only the base's SetUp, so this one has to look for
    // itself whether the test was skipped.
    if (IsSkipped()) return;
    if (!haveProgram("jq")) GTEST_SKIP() << "jq is not installed";
  }
  // The two words go in front of the names, since --json counts only right after --check. The
  // names are taken by value because the list is changed here.
  RunResult json(std::vector<std::string> names, const char* date = kJune15, std::vector<std::string> env = {}) {
    names.insert(names.begin(), {"--check", "--json"});
    return quorvexOn(names, date, std::move(env));
  }
  // The same check without --json, with the same defaults, so that a test can hold its status and
  // its text against those of json().
  RunResult text(std::vector<std::string> names, const char* date = kJune15, std::vector<std::string> env = {}) {
    names.insert(names.begin(), "--check");
    return quorvexOn(names, date, std::move(env));
  }
  // A job file of the runner's alone (no note that others can read it).
  void ownJob(const std::string& name, const std::string& interval, const std::string& command,
              const std::string& last) {
    writeFile(dir.file(name), jobText(interval, command, last), 0600);
  }
};

// One run with a job file for each verdict. Names given in small letters come back in capitals,
// and the objects come in the order of the names.
TEST_F(CheckJson, EveryVerdictWithItsFields) {
  ownJob("DUE.JOB", "7", "echo due", "0");
  // June 15 is day 166 of 2026, so this job ran today. Seven days on is day 173, the 2026-06-22
  // expected below.
  ownJob("LATER.JOB", "7", "echo later", "166");
  job("YEARLY.JOB", "365", "true", "200");
  ASSERT_EQ(mkfifo(dir.file("PIPE.JOB").c_str(), 0600), 0);
  writeFile(dir.file("OPEN.JOB"), jobText("1", "echo open", "0"), 0666);
  // The umask may have taken the write bits from the mode given at creation, but it does not touch
  // chmod.
  chmod(dir.file("OPEN.JOB").c_str(), 0666);
  // Two files whose names differ only in case, so that the name given fits both and is refused as
  // ambiguous.
  ownJob("daily.cfg", "1", "true", "0");
  ownJob("DAILY.CFG", "1", "true", "0");
  writeFile(dir.file("SHORT.JOB"), "1\r\necho short\r\n", 0600);
  makeDir(dir.file("FOLDER.JOB"));
  // Twelve names, two more than a run takes. The last two have no file, and none is missed: they
  // are left out and not looked for.
  const std::vector<std::string> names = {"due.job",  "later.job", "yearly.job",  "pipe.job",    "/dev/null",
                                          "open.job", "daily.cfg", "short.job",   "missing.job", "folder.job",
                                          "eleven.job", "twelve.job"};
  const auto r = json(names);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);
  // The text check of the same names has to end with the same status, whatever the form of its
  // output.
  EXPECT_EQ(r.status, text(names).status);
  const std::vector<JsonObject> objects = objectsOf(r.out);
  const Expected expected[] = {
      {"DUE.JOB", dir.file("DUE.JOB"), "due", {}, {}, "7", "0", {}, "echo due"},
      {"LATER.JOB", dir.file("LATER.JOB"), "not-due", {}, {}, "7", "166", "2026-06-22", "echo later"},
      // Due on no day of the coming year.
      {"YEARLY.JOB", dir.file("YEARLY.JOB"), "not-due", {}, {}, "365", "200", {}, "true", {}, {kReadableByAll}},
      {"PIPE.JOB", dir.file("PIPE.JOB"), "unread", {}, {}, {}, {}, {}, {}, {},
       {"A FIFO: read when a writer opens it."}},
      {"/DEV/NULL", "/dev/null", "unread", {}, {}, {}, {}, {}, {}, {}, {"A device: read only when a run reaches it."}},
      // The lines were read before the refusal: what they hold is given.
      {"OPEN.JOB", dir.file("OPEN.JOB"), "skipped", "70",
       causeOf("", E::PermissionDenied, C::OthersCanChange).withDetail("the job file is writable by every user").words(),
       "1", "0", {},
       "echo open"},
      // Refused before it was found: no path.
      {"DAILY.CFG", {}, "skipped", "64",
       causeOf("", E::BadFileName, C::NameAmbiguous).withDetail("DAILY.CFG, daily.cfg").words()},
      {"SHORT.JOB", dir.file("SHORT.JOB"), "error", "62", causeOf("", E::InputPastEndOfFile, C::TooFewLines).words()},
      {"MISSING.JOB", dir.file("MISSING.JOB"), "not-found", "53", causeOf("", E::FileNotFound, C::FileMissing).words()},
      {"FOLDER.JOB", dir.file("FOLDER.JOB"), "error", "75", causeOf("", E::PathFileAccessError, C::IsDirectory).words()},
      {"ELEVEN.JOB", {}, "left-out"},
      {"TWELVE.JOB", {}, "left-out"},
  };
  // An ASSERT, because the loop below uses one index for both lists.
  ASSERT_EQ(objects.size(), std::size(expected)) << r.out;
  for (std::size_t i = 0; i < objects.size(); ++i) expectObject(objects[i], expected[i]);
  // Nothing was run or changed.
  EXPECT_EQ(readFile(dir.file("DUE.JOB")), jobText("7", "echo due", "0"));
}

TEST_F(CheckJson, ASkippedJobIsOneARunGoesOnFromAndAnErrorOneThatEndsIt) {
  // What the verdict says of a run: after a skipped job the run goes on to
  // the next job file; after an error it ends there.
  writeFile(dir.file("OPEN.JOB"), jobText("1", "true", "0"), 0666);
  // Sets the write bit for others past any umask. That bit is what makes this job a skipped one.
  chmod(dir.file("OPEN.JOB").c_str(), 0666);
  ownJob("daily.cfg", "1", "true", "0");
  ownJob("DAILY.CFG", "1", "true", "0");
  writeFile(dir.file("SHORT.JOB"), "1\r\ntrue\r\n", 0600);
  ownJob("BIG.JOB", "1E400", "true", "0");
  ownJob("LONG.JOB", "1", std::string(125, 'x'), "0");
  struct Case {
    const char* name;
    const char* verdict;
  } cases[] = {{"OPEN.JOB", "skipped"}, {"DAILY.CFG", "skipped"}, {"MISSING.JOB", "not-found"},
               {"SHORT.JOB", "error"},  {"BIG.JOB", "error"},     {"LONG.JOB", "error"}};
  for (const auto& c : cases) {
    const auto r = json({c.name});
    const std::vector<JsonObject> objects = objectsOf(r.out);
    ASSERT_EQ(objects.size(), 1u) << c.name;
    EXPECT_EQ(objects[0].str("verdict"), c.verdict) << c.name;
    // Written anew for each case with last day 0, so that it is due again whatever the run before
    // did to it.
    ownJob("NEXT.JOB", "1", "echo next > NEXT", "0");
    // The mark of the case before would pass for one of this case. Removing a file that is not
    // there is no error.
    std::filesystem::remove(dir.file("NEXT"));
    // A real run, without --check. NEXT appears only if the run got past the first job file.
    quorvexOn({c.name, "NEXT.JOB"});
    EXPECT_EQ(exists("NEXT"), std::string(c.verdict) != "error") << c.name;
  }
}

TEST_F(CheckJson, TheStatusIsTheChecks) {
  ownJob("DUE.JOB", "1", "true", "0");
  ownJob("LATER.JOB", "7", "true", "166");
  ownJob("TYPO.JOB", "weekly", "true", "3");
  ASSERT_EQ(mkfifo(dir.file("PIPE.JOB").c_str(), 0600), 0);
  // The same name eleven times still counts as eleven job files: the last is left out, which makes
  // the status 1, and each gets an object of its own.
  std::vector<std::string> eleven;
  for (int i = 0; i < 11; ++i) eleven.push_back("DUE.JOB");
  struct Case {
    std::vector<std::string> names;
    int status;
  } cases[] = {
      {{"DUE.JOB", "LATER.JOB"}, 0}, {{"PIPE.JOB", "/dev/null"}, 0}, {{"TYPO.JOB"}, 1},  // a warning
      {{"DUE.JOB", "MISSING.JOB"}, 1}, {eleven, 1},
  };
  for (const auto& c : cases) {
    const auto r = json(c.names);
    EXPECT_EQ(r.status, c.status) << c.names[0];
    EXPECT_EQ(text(c.names).status, c.status) << c.names[0];
    // As many objects as names, also for the names that were left out or not found.
    EXPECT_EQ(objectsOf(r.out).size(), c.names.size()) << c.names[0];
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(CheckJson, StringsInUtf8WithEveryControlByteEscaped) {
  // An LF job file keeps a CR in its command; the interval line holds a
  // quote and a control byte; the last part of a name a byte of no UTF-8
  // sequence and a UTF-8 letter.
  const std::string command = "printf '%s' \"a\\b\"\t\x1B[1m\r\x7F caf\xC3\xA9 \xE9";
  // The lines end with LF alone, and so the CR within the command is part of it and no line end.
  writeFile(dir.file("C.JOB"), "we\"ek\x02ly\n" + command + "\n0\n", 0600);
  // The name on disk holds the byte 0xE9, which begins no whole sequence before a T, and then C3
  // A9, which is a valid letter.
  writeFile(dir.file("\xE9T\xC3\xA9.JOB"), jobText("7", "true", "166"), 0600);
  // The second name is given with a small t and has to find the file with the capital one. The
  // third holds a control byte and is refused as a name.
  const auto r = json({"C.JOB", "\xE9t\xC3\xA9.job", "A\x01.JOB"});
  EXPECT_EQ(r.err, "");
  const std::vector<JsonObject> objects = objectsOf(r.out);
  ASSERT_EQ(objects.size(), 3u) << r.out;
  // The parser gives back every control byte; a byte of no sequence is
  // the glyph the stream shows for it (0xE9: Θ).
  EXPECT_EQ(objects[0].str("command"), "printf '%s' \"a\\b\"\t\x1B[1m\r\x7F caf\xC3\xA9 \xCE\x98");
  EXPECT_EQ(objects[0].list("warnings"),
            std::vector<std::string>{"the interval line \"we\"ek\x02ly\" is read as 0: due at every start"});
  // Only the lone byte is replaced by its glyph. The valid C3 A9 beside it passes unchanged, and
  // the path below shows the same.
  EXPECT_EQ(objects[1].str("name"), "\xCE\x98T\xC3\xA9.JOB");
  EXPECT_EQ(objects[1].str("path"), dir.file("\xCE\x98T\xC3\xA9.JOB"));
  EXPECT_EQ(objects[1].str("verdict"), "not-due");
  EXPECT_EQ(objects[2].str("name"), "A\x01.JOB");
  EXPECT_EQ(objects[2].str("cause"),
            causeOf("", quorvex::ErrorCode::BadFileName, quorvex::Cause::NameControlCharacter).words());
  // Each control byte escaped as \u00XX.
  for (const char* escaped : {"\\u0009", "\\u001b", "\\u000d", "\\u007f", "\\u0002", "\\u0001"})
    EXPECT_NE(r.out.find(escaped), std::string::npos) << escaped;
}

TEST_F(CheckJson, OnATerminalTheSameLinesWithNoScreenAndNoColour) {
  if (!haveProgram("script")) GTEST_SKIP() << "script is not installed";
  ownJob("DUE.JOB", "1", "true", "0");
  const auto plain = json({"DUE.JOB"});
  // The path goes through the environment, so the shell that script starts needs no quoting of the
  // path itself.
  const std::string command = "\"$Q\" --check --json DUE.JOB";
  const auto onTerminal =
      runProgram({"script", "-qec", command, "/dev/null"},
                 {.cwd = dir.path(), .env = {"Q=" + quorvexPath(), "TERM=xterm-256color"}, .faketime = kJune15});
  // The terminal ends each line with CR LF; nothing else is there.
  std::string lines = plain.out;
  // Steps over both bytes just put in. A step of one would land on the same line feed again and
  // the loop would not end.
  for (std::size_t at = 0; (at = lines.find('\n', at)) != std::string::npos; at += 2) lines.replace(at, 1, "\r\n");
  EXPECT_EQ(onTerminal.out, lines);
  // The check's text on the same terminal draws its screen.
  const auto screen =
      runProgram({"script", "-qec", "\"$Q\" --check DUE.JOB", "/dev/null"},
                 {.cwd = dir.path(), .env = {"Q=" + quorvexPath(), "TERM=xterm-256color"}, .faketime = kJune15});
  // An escape byte in the text check proves that this terminal does get a screen, so its absence
  // above is due to --json.
  EXPECT_NE(screen.out.find('\x1B'), std::string::npos);
}

TEST_F(CheckJson, NoNamesGiveNoObjectsAndTheUsageOnStandardError) {
  // Names that are empty or blank count as no names at all.
  for (const std::vector<std::string>& names : {std::vector<std::string>{}, {"", " "}}) {
    const auto r = json(names);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, " USAGE : Quorvex <Cfg File To Be Used>\r\n\r\n Multiple Configurations Are Possible !\r\n");
    EXPECT_EQ(r.status, 0);
  }
  // Byte for byte, and only as the word right after --check: anywhere
  // else it is a job file's name.
  ownJob("--JSON", "1", "true", "0");
  // Each of these lists has a second word that is not exactly --json, so it is taken as a job
  // file's name. The reading line shows --JSON for "--json " too: the blank is gone and the
  // letters are capitals.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"--check", "--JSON"}, {"--check", "--json "}, {"--check", "--JSON", "--json"}}) {
    const auto r = quorvexOn(words);
    EXPECT_EQ(r.out.find("{\""), std::string::npos) << words[1];
    EXPECT_NE(r.out.find("Reading --JSON..."), std::string::npos) << words[1];
  }
  // In this order --check is not the first word, and no JSON comes out either.
  EXPECT_EQ(quorvexOn({"--json", "--check"}).out.find("{\""), std::string::npos);
}

TEST_F(CheckJson, AnErrorThatEndsTheCheckIsSaidOnStandardError) {
  // A clock with no local date leaves no day to check by.
  ownJob("J.JOB", "1", "true", "0");
  // Started directly and not through json(), which would fake an ordinary date. The offset is so
  // large that the clock's time has no date.
  const auto r = runQuorvex({"--check", "--json", "J.JOB"},
                            {.cwd = dir.path(),
                             .env = {"LD_PRELOAD=" + fakeTimeLibrary(), "FAKETIME=+99999999999999999",
                                     "FAKETIME_NO_CACHE=1"}});
  // The failure comes before any object, so standard output stays empty and the reason stands on
  // standard error alone.
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("ERROR  5 : Unknown Error Occured, Contact Coder.\r\n   the system clock gives no date\r\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.status, 1);
}

TEST_F(CheckJson, ABreakSignalEndsItWithoutAWordOnStandardOutput) {
  // Stopped where it reads the table of locks: the objects written so far
  // stand alone, and no stop line follows them.
  ownJob("J.JOB", "1", "true", "0");
  // The test waits for READY and never makes GO, so it is the signal and not a release that ends
  // the pause. The object of /dev/null is written by then; those of J.JOB and K.JOB are not.
  const pid_t pid = startProgram({toolPath("pausing"), "checking-locks", "READY", "GO", "--check", "--json",
                                  "/dev/null", "J.JOB", "K.JOB"},
                                 {.cwd = dir.path(), .out_path = dir.file("out"), .err_path = dir.file("err")});
  // Waits at most 500 times 10 ms, five seconds, so a check that never gets there fails the test
  // and does not hang it.
  for (int i = 0; i < 500 && !exists("READY"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(exists("READY"));
  killProgram(pid, SIGTERM);
  // An end by a signal is told as 128 plus its number, 143 for SIGTERM.
  EXPECT_EQ(waitProgram(pid), 128 + SIGTERM);
  const std::vector<JsonObject> objects = objectsOf(readFile(dir.file("out")));
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].str("verdict"), "unread");
  EXPECT_EQ(readFile(dir.file("err")), "");
}

// The order is what counts here: fill the pipe, see the check wait, send the signal, and only then
// read. Reading earlier would let the write finish before the signal came.
TEST_F(CheckJson, ABreakWaitsUntilTheObjectUnderWayIsWhole) {
  // An object longer than the pipe holds (a name of some 2,400 bytes, said
  // twice): the check is stopped while its write waits for the reader, who
  // still gets the object whole, and then the check ends by the signal.
  std::string name;
  for (int i = 0; i < 12; ++i) {
    // Twelve parts of 201 bytes with their slashes and the 5 of J.JOB make 2,417 bytes. Name and
    // path together are above 4,800, more than a pipe of 4,096 holds. The directories are made one
    // by one, as each needs its parent; J.JOB itself is never made.
    name += std::string(200, 'D');
    makeDir(dir.file(name));
    name += "/";
  }
  name += "J.JOB";
  int fds[2];
  // Close-on-exec keeps both ends out of the check. It gets only the copy on its standard output,
  // since a descriptor made by dup2 does not carry the flag.
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  // The usual pipe on Linux holds 64 KiB and would take the whole object at once, so that the
  // write never waited.
  ASSERT_GE(fcntl(fds[1], F_SETPIPE_SZ, 4096), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // The name is a relative one, so the check must start in the job directory to look for it there.
  posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
  const std::string program = quorvexPath();
  std::vector<std::string> args = {program, "--check", "--json", name};
  // The pointers lead into the strings of args, which must therefore stay unchanged until the
  // program is started. The list ends with a null pointer, as exec needs it.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // As long as this process held a writing end, the read loop below would never see the end of the
  // output.
  close(fds[1]);
  // Until it waits on the full pipe.
  bool waiting = false;
  for (int i = 0; i < 500 && !waiting; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // On Linux this file names the kernel function a process sleeps in. One with "pipe" in its
    // name means the check has filled the pipe and waits for a reader.
    waiting = readFile("/proc/" + std::to_string(pid) + "/wchan").find("pipe") != std::string::npos;
  }
  EXPECT_TRUE(waiting) << "the check never waited on the pipe";
  kill(pid, SIGTERM);
  // Leaves time for the signal to arrive while the pipe is still full and nothing has been read.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::string out;
  char buffer[4096];
  // Reading makes room for the rest of the object. The loop ends when read gives 0, that is when
  // the check has ended and its end of the pipe is closed.
  for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(got));
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The check has to die by the signal itself. An ordinary exit with some status would not do.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  const std::vector<JsonObject> objects = objectsOf(out);
  ASSERT_EQ(objects.size(), 1u) << out.size() << " bytes";
  EXPECT_EQ(objects[0].str("verdict"), "not-found");
  EXPECT_EQ(objects[0].str("path"), dir.file(name));
}

TEST_F(CheckJson, NoMemoryLeftLeavesWholeObjectsAndSaysWhyOnStandardError) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own allocator cannot be replaced by the failing one";
#endif
  // Allocations fail from a chosen one on, for every first failure until a
  // check gets through: what stands on standard output is whole objects,
  // and a check that could not say one of its job files ends with status 1
  // and the reason on standard error. Due on any day: no faked date.
  ownJob("A.JOB", "0", "true", "0");
  writeFile(dir.file("SHORT.JOB"), "1\r\ntrue\r\n", 0600);
  bool through = false;
  // Each turn allows one allocation more than the last, so the first failure moves through the
  // whole check step by step. The limit of 5000 ends the loop if no check ever gets through.
  for (int allowed = 0; allowed < 5000 && !through; ++allowed) {
    const auto r = runQuorvex({"--check", "--json", "A.JOB", "SHORT.JOB", "MISSING.JOB", "/dev/null"},
                              {.cwd = dir.path(),
                               .env = {"LD_PRELOAD=" QTEST_FAILING_ALLOC,
                                       "QTEST_ALLOCATIONS_BEFORE_FAILURE=" + std::to_string(allowed)}});
    // Status 1 holds for the check that gets through as well, because SHORT.JOB and MISSING.JOB
    // are errors without any lack of memory.
    ASSERT_EQ(r.status, 1) << "after " << allowed << " allocations:\n" << r.out << r.err;
    const std::vector<JsonObject> objects = objectsOf(r.out);
    // Four objects, one for each name, mean that every job file was said. One of them may still
    // tell of a failed allocation as its cause, which the loop at the end looks at.
    through = objects.size() == 4;
    if (!through) {
      // Memory can run out at places that report it differently, so either of the two messages
      // will do.
      EXPECT_TRUE(r.err.find(causeOf("", quorvex::ErrorCode::OutOfMemory).words()) != std::string::npos ||
                  r.err.find("Out of memory in line 0 of module QUORVEX2") != std::string::npos)
          << "after " << allowed << " allocations:\n" << r.err;
      continue;
    }
    // A failure noted for a job file is said in its object.
    for (const JsonObject& o : objects) {
      if (o.str("cause") == causeOf("", quorvex::ErrorCode::OutOfMemory).words()) {
        EXPECT_EQ(o.num("code"), "7");
      }
    }
  }
  EXPECT_TRUE(through) << "no check got through";
}

// The check's text for the objects of a JSON check, as the stream writes
// it: each job file's reading line, its warnings, then its error line and
// cause line, or its outcome and what was read.
std::string textOf(const std::vector<JsonObject>& objects) {
  // Built from the fields alone and compared whole with the real text, so a fact that only one of
  // the two forms gives shows as a difference.
  const std::string mark = " \xE2\x96\xA0 ";
  std::string title = " Quorvex 2.0  :  Maintenance Util";
  // The title line is filled with blanks to 80 columns.
  title.resize(80, ' ');
  std::string text = title + "\r\n Checks the job files; nothing is run or changed.\r\n\r\n";
  // Gathered before anything else, because the text names the job files left out ahead of the
  // first reading line, while their objects come last. With ELEVEN.JOB and TWELVE.JOB the line
  // reads "ELEVEN.JOB and 1 more left out."
  std::vector<std::string> leftOut;
  for (const JsonObject& o : objects)
    if (o.str("verdict") == "left-out") leftOut.push_back(o.str("name"));
  if (!leftOut.empty()) {
    text += mark + "Only ten job files a run: " + leftOut[0] +
            (leftOut.size() > 1 ? " and " + std::to_string(leftOut.size() - 1) + " more" : "") + " left out.\r\n";
  }
  for (const JsonObject& o : objects) {
    const std::string name = o.str("name"), verdict = o.str("verdict");
    if (verdict == "left-out") continue;
    text += mark + "Reading " + name + "...\r\n";
    for (const std::string& warning : o.list("warnings")) text += mark + name + ": " + warning + ".\r\n";
    // A code ends what the text says of a job file. The interval, last day and command that an
    // object may still hold, as for a skipped job, are not in the text.
    if (!o.isNull("code")) {
      const std::string code = o.num("code");
      // Codes 75 and 53 have lines of their own; every other code shares the general one with its
      // number in it.
      text += code == "75"   ? "ERROR: Can't Write QUORVEX.DAT.\r\n"
              : code == "53" ? mark + name + " Not Found Or Incomplete.\r\n"
                             : "ERROR  " + code + " : Unknown Error Occured, Contact Coder.\r\n";
      // A name refused before it was found has no path, so the cause line names it as it was
      // given.
      const std::string subject = o.isNull("path") ? name : o.str("path");
      // A subject that already ends in a colon gets only the blank, so that no two colons stand
      // together.
      text += "   " + subject + (subject.back() == ':' ? " " : ": ") + o.str("cause") + "\r\n";
      continue;
    }
    if (verdict == "unread") {
      // The one note of an unread file is its outcome line here. For due and not-due jobs the
      // notes come last, indented.
      text += mark + o.list("notes").at(0) + "\r\n";
      continue;
    }
    if (verdict == "due") {
      const std::string command = o.str("command");
      // An empty command is said in words, since it starts the interpreter itself.
      text += mark + "Due now: " + (command.empty() ? "the interpreter, for interactive use" : command) + "\r\n";
    } else if (o.isNull("next_due")) {
      text += mark + "Not due on any day of the coming year.\r\n";
    } else {
      // The day number of the date, as a run on it works with.
      struct tm date = {};
      const std::string iso = o.str("next_due");
      // struct tm counts years from 1900 and months from 0.
      date.tm_year = std::stoi(iso.substr(0, 4)) - 1900;
      date.tm_mon = std::stoi(iso.substr(5, 2)) - 1;
      date.tm_mday = std::stoi(iso.substr(8, 2));
      // timegm and gmtime_r both work in UTC, so no time zone can move the date. The way there and
      // back fills in tm_yday, which counts from 0: for 2026-06-22 it is 172, so the text says day
      // 173.
      const time_t at = timegm(&date);
      gmtime_r(&at, &date);
      text += mark + "Not due until day " + std::to_string(date.tm_yday + 1) + " (" + iso + ").\r\n";
    }
    // Compared as text, just as jq gave them. An interval of 7 and a last day of 166 make "every 7
    // days, last run on day 166".
    const std::string interval = o.num("interval"), last = o.num("last_day");
    text += std::string("   ") +
            (interval == "1" ? "every day" : interval == "0" ? "at every start" : "every " + interval + " days") +
            (last == "0" ? ", never run yet" : ", last run on day " + last) + "\r\n";
    for (const std::string& note : o.list("notes")) text += "   " + note + "\r\n";
  }
  return text + "\r\nOk! Done.\r\n";
}

// A case of the check: the job files it is made of, and the check run
// with the words before the names ("--check", or "--check --json").
struct CheckCase {
  std::string what;
  std::function<std::string(TempDir&)> skip;  // why it cannot be made here; empty when it can
  // Called once for each case, before the two checks, which then work on the same files.
  std::function<void(TempDir&)> setUp;
  // Called with each form of the words in turn, so it must not depend on being the first to run.
  std::function<RunResult(TempDir&, const std::vector<std::string>&)> check;
  std::function<void()> tearDown = [] {};
};

// The check of `names` in the directory on `date`, with `env`.
std::function<RunResult(TempDir&, const std::vector<std::string>&)> checking(std::vector<std::string> names,
                                                                             const char* date = kJune15,
                                                                             std::vector<std::string> env = {}) {
  // The names and entries are captured by copy, because the function returned is called long after
  // this one has ended. Of the date only the pointer is copied, so it has to point to a string
  // that lasts, such as a literal.
  return [names, date, env](TempDir& dir, const std::vector<std::string>& words) {
    std::vector<std::string> args = words;
    args.insert(args.end(), names.begin(), names.end());
    // "{dir}" in an entry stands for the directory.
    std::vector<std::string> entries = env;
    // The directory is made only when the case runs, so its path cannot be known where the case is
    // written down.
    for (std::string& entry : entries)
      if (const std::size_t at = entry.find("{dir}"); at != std::string::npos) entry.replace(at, 5, dir.path());
    return runQuorvex(args, {.cwd = dir.path(), .env = entries, .faketime = date});
  };
}

void jobIn(TempDir& dir, const std::string& name, const std::string& interval, const std::string& command,
           const std::string& last) {
  writeFile(dir.file(name), jobText(interval, command, last));
}

// The skip function of the cases that can be made anywhere: an empty reason means go on.
std::string none(TempDir&) { return ""; }

std::vector<CheckCase> checkCases() {
  std::vector<CheckCase> cases;
  // For the cases without conditions. Those that need a user or a tool are put into the list
  // directly, with a skip function of their own.
  const auto add = [&](std::string what, std::function<void(TempDir&)> setUp,
                       std::function<RunResult(TempDir&, const std::vector<std::string>&)> check) {
    cases.push_back({std::move(what), none, std::move(setUp), std::move(check)});
  };
  add("due and not due",
      [](TempDir& d) {
        // Last run on day 165 with an interval of 1 makes it due on day 166. The commands would
        // leave files behind if a check ever ran them.
        jobIn(d, "DAILY.JOB", "1", "echo ran > DAILY", "165");
        jobIn(d, "WEEKLY.JOB", "7", "echo ran > WEEKLY", "166");
        jobIn(d, "NEVER.JOB", "0", "echo ran > NEVER", "0");
        jobIn(d, "SHELL.JOB", "1", "", "0");
        jobIn(d, "YEARLY.JOB", "365", "echo ran > YEARLY", "200");
      },
      checking({"daily.job", "weekly.job", "never.job", "shell.job", "yearly.job"}));
  // Dates at which counting in day numbers is hardest. On day 364 of 2026 a job of 7 days last run
  // on day 362 comes due past day 365, in the next year. In 2028, a leap year, February 28 and 29
  // are days 59 and 60. The last row has a last day, 200, that is still to come.
  struct YearEnd {
    const char* today;
    const char* interval;
    const char* last;
  } yearEnds[] = {{"2026-12-30 12:00:00", "7", "362"},   {"2026-12-31 12:00:00", "30", "365"},
                  {"2027-12-30 12:00:00", "7", "362"},   {"2028-02-28 12:00:00", "1", "59"},
                  {"2028-02-29 12:00:00", "1", "60"},    {"2026-06-15 12:00:00", "364", "166"},
                  {"2026-06-15 12:00:00", "365", "166"}, {"2026-06-15 12:00:00", "366", "166"},
                  {"2026-06-15 12:00:00", "7", "200"}};
  // Each set-up function copies its row, because the table is gone when this function returns.
  for (const auto& y : yearEnds)
    add(std::string("on ") + y.today + ", every " + y.interval + " days, last " + y.last,
        [y](TempDir& d) { jobIn(d, "Y.JOB", y.interval, "true", y.last); }, checking({"Y.JOB"}, y.today));
  // Every case gets all of these files although it checks one name, so one set-up serves them all.
  const auto commonErrors = [](TempDir& d) {
    writeFile(d.file("MIXED.JOB"), "1\r\necho mixed\n0\n");
    jobIn(d, "LONG.JOB", "1", std::string(125, 'x'), "0");
    jobIn(d, "BIG.JOB", "1E400", "true", "0");
    jobIn(d, "MARK.JOB", "1", "true", "40000%");
    jobIn(d, "daily.cfg", "1", "true", "0");
    jobIn(d, "DAILY.CFG", "1", "true", "0");
    makeDir(d.file("FOLDER.JOB"));
  };
  // The names after daily.cfg have no file in the directory, except for folder.job, which is a
  // directory.
  for (const char* name : {"mixed.job", "long.job", "big.job", "mark.job", "daily.cfg", "a+b.job", "ab:c.job",
                           "*.job", "lpt1:x", "d:x.job", "missing.job", "nodir/x.job", "folder.job"})
    add(std::string("the error of ") + name, commonErrors, checking({name}));
  // One program without the right to execute, and one with it that lies in the job directory but
  // is named without a path.
  const auto interpreter = [](TempDir& d) {
    jobIn(d, "J.JOB", "1", "echo ran > MARK", "0");
    writeFile(d.file("notexec"), "#!/bin/sh\n", 0644);
    writeFile(d.file("planted"), "#!/bin/sh\n", 0755);
  };
  // checking() puts the directory's path in for {dir}, so the third entry names a directory as the
  // interpreter.
  for (const std::string comspec : {"/nonexistent/sh", "{dir}/notexec", "{dir}", "nosuchshell", "planted", "/bin/sh"})
    add("COMSPEC=" + comspec, interpreter, checking({"J.JOB"}, kJune15, {"COMSPEC=" + comspec}));
  // Run as another user, because root may write to a file whatever its mode says. No date is
  // faked, and none is needed: with last day 0 the job is due on any day.
  cases.push_back({"a due job file the run could not record", [](TempDir&) { return whyNotAsNobody(); },
                   [](TempDir& d) {
                     jobIn(d, "RO.JOB", "1", "echo ran", "0");
                     chmod(d.file("RO.JOB").c_str(), 0444);
                   },
                   [](TempDir& d, const std::vector<std::string>& words) {
                     std::vector<std::string> args = words;
                     args.push_back("RO.JOB");
                     return runQuorvex(args, {.cwd = d.path(), .prefix = asNobody()});
                   }});
  cases.push_back(
      {"a due job on a read-only file system",
       [](TempDir&) {
         // Mounting needs root, and unshare gives the mount a namespace of its own that goes away
         // with the shell.
         return getuid() == 0 && haveProgram("unshare") ? "" : "needs root and unshare -m to mount a tmpfs";
       },
       [](TempDir&) {},
       [](TempDir& d, const std::vector<std::string>& words) {
         std::string checkWords;
         for (const std::string& w : words) checkWords += " " + w;
         // The job files are written after the mount, which hides whatever the directory held
         // before, and before the remount, which forbids writing. The cd comes after the mount
         // too, so that the check starts inside the new file system.
         const std::string script = "mount -t tmpfs -o size=64k tmpfs " + d.path() + " && cd " + d.path() +
                                    " && printf '1\\r\\necho ran > MARK\\r\\n0\\r\\n' > DUE.JOB"
                                    " && printf '7\\r\\ntrue\\r\\n 166\\r\\n' > LATER.JOB && mount -o remount,ro . &&"
                                    " \"$Q\"" + checkWords + " DUE.JOB LATER.JOB";
         return runProgram({"unshare", "-m", "sh", "-c", script},
                           {.env = {"Q=" + quorvexPath()}, .faketime = kJune15});
       }});
  add("job files others could change",
      [](TempDir& d) {
        jobIn(d, "LATER.JOB", "7", "echo ran > MARK", "166");
        chmod(d.file("LATER.JOB").c_str(), 0666);
        // An ASSERT can stand in these functions because they return nothing. It leaves only the
        // set-up; the case still goes on to its checks.
        ASSERT_EQ(mkfifo(d.file("PIPE.JOB").c_str(), 0600), 0);
        chmod(d.file("PIPE.JOB").c_str(), 0622);
        makeDir(d.file("OPEN"), 0777);
        jobIn(d, "OPEN/DUE.JOB", "1", "echo ran > MARK", "0");
        writeFile(d.file("TWO.JOB"), "1\r\necho ran > MARK\r\n", 0666);
        // The same two lines as TWO.JOB, but not writable by others, so that the pair sets the
        // answer to the mode beside the answer to the missing line.
        writeFile(d.file("SHORT.JOB"), "1\r\necho ran > MARK\r\n", 0644);
      },
      checking({"LATER.JOB", "PIPE.JOB", "OPEN/DUE.JOB", "TWO.JOB", "SHORT.JOB"}));
  add("a FIFO and devices",
      [](TempDir& d) {
        // No writer ever opens the FIFO and /dev/zero never ends, so a check that tried to read
        // either to its end would hang.
        ASSERT_EQ(mkfifo(d.file("PIPE.JOB").c_str(), 0600), 0);
        jobIn(d, "LATER.JOB", "1", "true", "0");
      },
      checking({"PIPE.JOB", "LATER.JOB", "/dev/zero", "/dev/null"}));
  add("all ten names and the eleventh",
      [](TempDir& d) {
        // Ten names with mixed answers: J1 is too short, J3, J6 and J9 do not exist, and the other
        // six are due. J11 exists and is left out all the same, as is J12, which does not.
        writeFile(d.file("J1.JOB"), "1\r\necho x\r\n");
        for (int i = 2; i <= 11; ++i)
          if (i % 3 != 0) jobIn(d, "J" + std::to_string(i) + ".JOB", "1", "echo " + std::to_string(i), "0");
      },
      checking({"J1.JOB", "J2.JOB", "J3.JOB", "J4.JOB", "J5.JOB", "J6.JOB", "J7.JOB", "J8.JOB", "J9.JOB",
                "J10.JOB", "J11.JOB", "J12.JOB"}));
  add("what a check read and deserves a word",
      [](TempDir& d) {
        // Intervals and last days that are no plain numbers or lie outside a year, with the text
        // and the JSON having to agree on how each was read.
        jobIn(d, "A.JOB", "7d", "true", "166");
        jobIn(d, "B.JOB", "1.5", "true", " 166");
        jobIn(d, "C.JOB", "-7", "true", "166");
        jobIn(d, "D.JOB", "400", "true", "400");
        jobIn(d, "E.JOB", "&H7", "true", "never");
        writeFile(d.file("FOUR.JOB"), "1\r\ntrue\r\n0\r\nfourth line\r\n", 0600);
      },
      checking({"A.JOB", "B.JOB", "C.JOB", "D.JOB", "E.JOB", "FOUR.JOB"}));
  add("the files of a check that changes nothing",
      [](TempDir& d) {
        jobIn(d, "DUE.JOB", "1", "echo ran > MARK", "0");
        jobIn(d, "EMPTY.JOB", "1", "", "0");
        jobIn(d, "LATER.JOB", "7", "echo ran > MARK", "166");
        // The comment signs bring the command to 137 characters, more than the 125 that already
        // count as an error.
        jobIn(d, "LONG.JOB", "1", "echo ran > MARK; " + std::string(120, '#'), "0");
        writeFile(d.file("FOUR.JOB"), "1\r\necho ran > MARK\r\n0\r\nfourth line\r\n");
        writeFile(d.file("TWO.JOB"), "1\r\necho ran > MARK\r\n");
        // The target is a relative one and is found from the directory of the link.
        ASSERT_EQ(symlink("DUE.JOB", d.file("LINK.JOB").c_str()), 0);
      },
      checking({"DUE.JOB", "EMPTY.JOB", "LATER.JOB", "LONG.JOB", "FOUR.JOB", "TWO.JOB", "LINK.JOB"}));
  return cases;
}

TEST_F(CheckJson, SaysWhatTheChecksTextSaysForEveryCaseOfTheCheck) {
  for (const CheckCase& c : checkCases()) {
    SCOPED_TRACE(c.what);
    // A fresh directory for each case, gone at the end of the turn, so that the files of one case
    // cannot change the answer of the next.
    TempDir d;
    if (const std::string why = c.skip(d); !why.empty()) {
      // Only printed, since GTEST_SKIP would leave the test and drop all the cases after this one.
      std::cout << "[ SKIPPED  ] " << c.what << ": " << why << "\n";
      continue;
    }
    c.setUp(d);
    // The text check goes first and the JSON check finds the same files, which works because a
    // check changes nothing. A change made by the first would show as a difference between the
    // two.
    const RunResult plain = c.check(d, {"--check"});
    const RunResult json = c.check(d, {"--check", "--json"});
    EXPECT_EQ(json.err, "");
    EXPECT_EQ(json.status, plain.status);
    EXPECT_EQ(textOf(objectsOf(json.out)), plain.out) << json.out;
  }
}

TEST_F(CheckJson, SaysWhatTheChecksTextSaysOfALockedJobFile) {
  if (!haveProgram("flock")) GTEST_SKIP() << "flock is not installed";
  ownJob("DAILY.JOB", "1", "echo ran > MARK", "0");
  ownJob("LATER.JOB", "1", "true", "0");
  // flock takes the lock before it starts the shell, so the file HELD proves that the lock is
  // held. The sleep is longer than both checks should need.
  const pid_t holder =
      startProgram({"flock", "-x", "DAILY.JOB", "sh", "-c", "touch HELD; sleep 60"}, {.cwd = dir.path()});
  for (int i = 0; i < 200 && !exists("HELD"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_TRUE(exists("HELD"));
  const auto plain = text({"DAILY.JOB", "LATER.JOB"});
  const auto r = json({"DAILY.JOB", "LATER.JOB"});
  // Ended before the results are looked at, so that a failed ASSERT does not leave the holder
  // running.
  killProgram(holder, SIGKILL);
  waitProgram(holder);
  const std::vector<JsonObject> objects = objectsOf(r.out);
  ASSERT_EQ(objects.size(), 2u);
  // The members left off expect null for interval, last day and command: nothing of a locked job
  // file's lines is given.
  expectObject(objects[0], {"DAILY.JOB", dir.file("DAILY.JOB"), "skipped", "70",
                            "held by process " + std::to_string(holder)});
  EXPECT_EQ(textOf(objects), plain.out);
  EXPECT_EQ(r.status, plain.status);
}

}  // namespace
