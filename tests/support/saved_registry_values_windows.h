#pragma once
// Windows only: values of one key of the current user's registry, saved when
// the object is made and put back at its end (removed again where there were
// none), for the test fixtures that change the user's settings.
//
//   SavedRegistryValues saved(L"Software\\...\\Internet Settings", {"ProxyEnable", "ProxyServer"});
//   saved.Remove();                  // the values gone for the scope

#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace testing_support {

// A key below HKEY_CURRENT_USER, made when missing and open for reading and
// writing; closed at scope end. Throws std::runtime_error when it cannot be had.
class UserKey {
 public:
  explicit UserKey(const std::wstring& subkey);
  ~UserKey();
  UserKey(const UserKey&) = delete;
  UserKey& operator=(const UserKey&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

class SavedRegistryValues {
 public:
  SavedRegistryValues(std::wstring subkey, std::initializer_list<const char*> names);
  ~SavedRegistryValues();
  SavedRegistryValues(const SavedRegistryValues&) = delete;
  SavedRegistryValues& operator=(const SavedRegistryValues&) = delete;

  // Deletes the saved values from the key (until the end).
  void Remove();

 private:
  struct Value {
    std::wstring name;
    bool present = false;
    DWORD type = 0;
    std::string data;
  };
  std::wstring subkey_;
  std::vector<Value> values_;
};

}  // namespace testing_support
