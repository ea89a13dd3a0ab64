// Host attributes: a file's extended attributes, its POSIX access ACL
// among them (the attribute system.posix_acl_access, in the kernel's own
// form, which reads and writes back unchanged), through a descriptor open
// on the file. Each call returns 0 or the errno of the failure; nothing
// here raises.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvex::host {

inline constexpr const char* kAccessAcl = "system.posix_acl_access";

// The names of the file's attributes: none where its file system keeps
// none.
int attributeNames(int fd, std::vector<std::string>& names);
// The value of one (ENODATA when the file has none of that name).
int readAttribute(int fd, const std::string& name, std::string& value);
int writeAttribute(int fd, const std::string& name, std::string_view value);
// Removes one: 0 also when the file has none of that name, or its file
// system keeps none.
int removeAttribute(int fd, const char* name);

}  // namespace quorvex::host
