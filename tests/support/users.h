// Users and groups that a test makes and removes again, for the cases that
// need an account with a name, a private group or a group with members.
// Names are unique to the test process; the tests that use them share the
// CTest resource lock "user_database", and every change to the databases is
// retried for a while, since other programs may hold them locked.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qtest {

// Empty when users and groups can be made here; otherwise why not.
std::string whyNoTestUsers();

// A user with a private group of its own name (its primary group), no home
// and no login shell. Removed with its group at the end.
class TestUser {
 public:
  explicit TestUser(const std::string& role);
  ~TestUser();
  TestUser(const TestUser&) = delete;
  TestUser& operator=(const TestUser&) = delete;

  bool made() const { return uid_ != static_cast<uid_t>(-1); }
  const std::string& name() const { return name_; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }

  // The prefix that runs a program as this user with its groups.
  std::vector<std::string> as() const;

 private:
  std::string name_;
  uid_t uid_ = static_cast<uid_t>(-1);
  gid_t gid_ = static_cast<gid_t>(-1);
};

// A group of its own; removed at the end.
class TestGroup {
 public:
  explicit TestGroup(const std::string& role);
  ~TestGroup();
  TestGroup(const TestGroup&) = delete;
  TestGroup& operator=(const TestGroup&) = delete;

  bool made() const { return gid_ != static_cast<gid_t>(-1); }
  const std::string& name() const { return name_; }
  gid_t gid() const { return gid_; }

 private:
  std::string name_;
  gid_t gid_ = static_cast<gid_t>(-1);
};

// Adds a user to, or removes it from, a group's member list; false on failure.
bool addMember(const std::string& group, const std::string& user);
bool removeMember(const std::string& group, const std::string& user);

}  // namespace qtest
