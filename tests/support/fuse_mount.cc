#include "support/fuse_mount.h"

#include <unistd.h>

#include <filesystem>

namespace qtest {

namespace {

// One word for sh, whatever it holds.
std::string quoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string quotedWords(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& word : words) out += " " + quoted(word);
  return out;
}

// The script run as root in the namespace. $W is a directory of its own for
// faultfs's standard error, the timeout's mark and the /dev/fuse and
// fuse.conf it puts in place.
std::string mountScript(const FaultFsMount& m, const std::string& script) {
  std::string s = "src=" + quoted(m.source) + "; mnt=" + quoted(m.mountpoint) + "; sc=\n" +
                  "M=$(cd \"$mnt\" && pwd -P) || exit 98; export M\n";
  if (m.openFuse)
    s += "mkdir \"$W/dev\" && mount -t tmpfs -o mode=0755 faultfs-dev \"$W/dev\" &&\n"
         "  mknod -m 666 \"$W/dev/fuse\" c 10 229 && mount --bind \"$W/dev/fuse\" /dev/fuse &&\n"
         "  printf 'user_allow_other\\n' > \"$W/fuse.conf\" && chmod 644 \"$W/fuse.conf\" &&\n"
         "  mount --bind \"$W/fuse.conf\" /etc/fuse.conf || { echo 'cannot open /dev/fuse to users' >&2; exit 97; }\n";
  if (!m.mountWhen.empty())
    s += "when=" + quoted(m.mountWhen) + "\n(\n" + script + "\n) >\"$W/script.out\" & sc=$!\n" +
         "i=0; until [ -e \"$when\" ] || [ $i -gt 1000 ]; do i=$((i+1)); sleep 0.01; done\n";
  // The mount is watched for in the kernel's table, not through the mount
  // itself: a stalled getattr of its root would hold the wait. The table
  // writes a blank, a tab, a line end and a backslash of a mount point as
  // \ooo.
  s += quotedWords(m.as) + " \"$F\" \"$src\" \"$mnt\"" + quotedWords(m.options) + " 2>\"$W/fs.err\" & fs=$!\n" +
       "i=0\n"
       "until awk '\n"
       "  function decoded(s,  out, i) {\n"
       "    for (i = 1; i <= length(s); i++)\n"
       "      if (substr(s, i, 1) == \"\\\\\" && substr(s, i + 1, 3) ~ /^[0-7][0-7][0-7]$/) {\n"
       "        out = out sprintf(\"%c\", substr(s, i + 1, 1) * 64 + substr(s, i + 2, 1) * 8 + substr(s, i + 3, 1))\n"
       "        i += 3\n"
       "      } else out = out substr(s, i, 1)\n"
       "    return out\n"
       "  }\n"
       "  decoded($5) == ENVIRON[\"M\"] { f = 1 } END { exit !f }' /proc/self/mountinfo; do\n"
       "  i=$((i+1))\n"
       "  if [ $i -gt 250 ] || ! kill -0 $fs 2>/dev/null; then cat \"$W/fs.err\" >&2; kill $sc 2>/dev/null; exit 99; fi\n"
       "  sleep 0.02\n"
       "done\n"
       "echo mounted\n"
       // The watchdog holds none of the script's output open, and takes its
       // sleep with it when it is stopped.
       "(trap 'kill $s 2>/dev/null; exit 0' TERM; sleep " + std::to_string(m.limitSeconds) +
       " & s=$!; wait $s && { : > \"$W/timed-out\"; kill -KILL $fs; }) </dev/null >/dev/null 2>&1 & dog=$!\n" +
       (m.mountWhen.empty() ? "(cd \"$mnt\" && {\n" + script + "\n}); rc=$?\n"
                            : std::string(": > \"$when.mounted\"; wait $sc; rc=$?; cat \"$W/script.out\"\n")) +
       "kill $dog 2>/dev/null; wait $dog\n"
       "umount \"$mnt\" 2>/dev/null || umount -l \"$mnt\"\n"
       "wait $fs\n"
       "cat \"$W/fs.err\" >&2\n"
       "exit $rc\n";
  return s;
}

}  // namespace

std::string faultFsPath() { return toolPath("faultfs"); }

std::string whyNoFaultFs() {
  if (getuid() != 0) return "needs root to mount a FUSE file system";
  if (!haveProgram("unshare") || !haveProgram("awk")) return "needs unshare and awk";
  if (!std::filesystem::exists(faultFsPath())) return "faultfs was not built (libfuse3-dev missing)";
  if (access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse";
  return "";
}

FaultFsRun runOnFaultFs(const FaultFsMount& mount, const std::string& script) {
  TempDir work;
  std::vector<std::string> env{"W=" + work.path(), "F=" + faultFsPath(), "Q=" + quorvexPath(),
                               "P=" + toolPath("linefile")};
  env.insert(env.end(), mount.env.begin(), mount.env.end());
  FaultFsRun r;
  r.run = runProgram({"unshare", "-m", "sh", "-c", mountScript(mount, script)},
                     {.cwd = mount.dir, .env = env, .timeout_seconds = mount.limitSeconds + 30});
  r.timedOut = std::filesystem::exists(work.file("timed-out"));
  const std::string mark = "mounted\n";
  r.mounted = r.run.out.rfind(mark, 0) == 0;
  if (r.mounted) r.run.out.erase(0, mark.size());
  return r;
}

}  // namespace qtest
