#pragma once
// What the account, favourite, address-book and library-administration routes keep between requests.
// Plain data behind one lock: a handler holds `mu` while it reads or changes anything here.
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace lvc::emulator {

struct FavoriteEntry {
  int64_t mount_id = 0;
  std::string fullpath;
};

struct ContactGroup {
  int64_t id = 0;
  int64_t parent_id = 0;
  std::string name;
  int64_t state = 1;
};

struct ContactMember {
  int64_t member_id = 0;
  std::string name, email, account, phone, title, password;
  int64_t state = 1;
  std::set<int64_t> groups;
};

struct Device {
  int64_t device_id = 0;
  std::string name;
  int64_t state = 1;
};

// A library made by the create call; the configured ones live in Config.
struct MadeLibrary {
  int64_t org_id = 0;
  int64_t mount_id = 0;
  int64_t ent_id = 0;
  std::string name;
  std::string storage_point;
  int64_t capacity = -1;
};

struct LibraryGroupGrant {
  int64_t ent_id = 0;
  int64_t group_id = 0;
  int64_t role_id = 0;
};

struct LibraryMemberGrant {
  int64_t role_id = 0;
  int64_t state = 1;
};

struct PersonalStore {
  std::mutex mu;
  // Favourites folder id -> its entries, oldest first.
  std::map<int64_t, std::vector<FavoriteEntry>> favorites;
  std::vector<ContactGroup> groups;
  std::vector<ContactMember> members;
  int64_t next_group_id = 1;
  int64_t next_member_id = 1001;
  std::vector<Device> devices = {{1, "emulator-desktop", 1}, {2, "emulator-phone", 1}};
  int64_t disable_new_device = 0;
  std::string avatar;
  int64_t next_upload = 1;
  std::vector<MadeLibrary> made_libraries;
  int64_t next_org_id = 1001;
  std::map<int64_t, std::string> library_names;  // renamed libraries by org id
  std::set<int64_t> deleted_orgs;
  std::map<int64_t, std::vector<LibraryGroupGrant>> library_groups;                // by org id
  std::map<int64_t, std::map<int64_t, LibraryMemberGrant>> library_members;         // org id -> member id
};

}  // namespace lvc::emulator
