// Expected stream-mode texts of a run, built from the utility's fixed lines.
#pragma once

#include <string>

namespace qtest {

inline const std::string kSquare = " \xFE ";

inline std::string header() {
  std::string title = " Quorvex 2.0  :  Maintenance Util";
  title.resize(80, ' ');
  return title + "\r\n" +
         " Runs the maintenance jobs that are due, one job file after another.\r\n\r\n";
}

inline std::string usage() {
  return " USAGE : Quorvex <Cfg File To Be Used>\r\n\r\n Multiple Configurations Are Possible !\r\n";
}

inline std::string reading(const std::string& name) { return kSquare + "Reading " + name + "...\r\n"; }
inline std::string notDue() { return kSquare + "No Maintenance Needed.\r\n"; }
inline std::string running(const std::string& command) {
  return kSquare + "Running " + command + "...\r\n";
}
inline std::string completed(const std::string& name) {
  return kSquare + "Maintenance Of " + name + " Completed.\r\n" + kSquare + "Updating " + name +
         "...\r\n";
}
inline std::string notFound(const std::string& name) {
  return kSquare + name + " Not Found Or Incomplete.\r\n";
}
inline std::string generalError(int code) {
  return "ERROR " + std::string(code < 0 ? "-" : " ") + std::to_string(code < 0 ? -code : code) +
         " : Unknown Error Occured, Contact Coder.\r\n";
}
inline std::string writeError() {
  return "\r\nERROR: Can't Write QUORVEX.DAT.\r\n"
         "       Make Sure You'Re On A Harddisk Or Writable Floppy Drive.\r\n\r\n" +
         usage();
}
inline std::string done() { return "\r\nOk! Done.\r\n"; }

}  // namespace qtest
