// Users and groups that a test makes and removes again, for the cases that
// need an account with a name, a private group or a group with members.
// Names are unique to the test process; the tests that use them share the
// CTest resource lock "user_database", and every change to the databases is
// retried for a while, since other programs may hold them locked.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace qtest {

// Empty when users and groups can be made here; otherwise why not.
std::string whyNoTestUsers();

// What a user and a group made for a test share: a name unique to the test
// process and, once made, a group id.
class TestAccount {
 public:
  TestAccount(const TestAccount&) = delete;
  TestAccount& operator=(const TestAccount&) = delete;

  bool made() const { return gid_ != static_cast<gid_t>(-1); }
  const std::string& name() const { return name_; }
  gid_t gid() const { return gid_; }

 protected:
  explicit TestAccount(const std::string& role);
  ~TestAccount() = default;

  std::string name_;
  gid_t gid_ = static_cast<gid_t>(-1);
};

// A user with a private group of its own name (its primary group), or with
// `primaryGroup` as its primary group instead (0 included), no home and no
// login shell. Removed with its group at the end.
class TestUser : public TestAccount {
 public:
  explicit TestUser(const std::string& role, std::optional<gid_t> primaryGroup = std::nullopt);
  ~TestUser();

  uid_t uid() const { return uid_; }

  // The prefix that runs a program as this user with its groups.
  std::vector<std::string> as() const;

 private:
  uid_t uid_ = static_cast<uid_t>(-1);
};

// A group of its own, or a second group entry with the id `sameId` (as
// `groupadd -o` makes one); removed at the end.
class TestGroup : public TestAccount {
 public:
  explicit TestGroup(const std::string& role, std::optional<gid_t> sameId = std::nullopt);
  ~TestGroup();
};

// Adds a user to, or removes it from, a group's member list; false on failure.
bool addMember(const std::string& group, const std::string& user);
bool removeMember(const std::string& group, const std::string& user);
// Makes a user an administrator of a group in the shadow group file alone
// (one who may add members), or none ("" for `user`); false on failure.
bool setAdministrator(const std::string& group, const std::string& user);
// Gives a group a password in the shadow group file (newgrp then lets in
// whoever knows it), or takes it away; false on failure.
bool setGroupPassword(const std::string& group, bool password);

}  // namespace qtest
