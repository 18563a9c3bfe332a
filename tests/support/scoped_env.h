#pragma once
// Sets or removes an environment variable for the life of the object and puts the old value
// back afterwards (tests run single-threaded). On Windows through the C runtime's wide
// environment, which is what the platform layer reads (_wgetenv) and which the runtime keeps in
// step with the narrow one that getenv() reads.
#include <cstdlib>
#include <optional>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace mv::testing {

#ifdef _WIN32
inline std::wstring WideEnvText(const std::string& utf8) {
  std::wstring out(static_cast<size_t>(::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0)), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), static_cast<int>(out.size()));
  return out;
}
#endif

//! Sets name to value (nullptr removes it) for the whole process.
inline void SetEnv(const std::string& name, const char* value) {
#ifdef _WIN32
  // An empty value removes the variable on Windows, so an empty value cannot be set there.
  ::_wputenv_s(WideEnvText(name).c_str(), value ? WideEnvText(value).c_str() : L"");
#else
  value ? ::setenv(name.c_str(), value, 1) : ::unsetenv(name.c_str());
#endif
}

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
#ifdef _WIN32
    // Kept wide, so that a non-ASCII value comes back unchanged.
    if (const wchar_t* old = ::_wgetenv(WideEnvText(name_).c_str())) old_ = old;
#else
    if (const char* old = std::getenv(name)) old_ = old;
#endif
    SetEnv(name_, value);
  }
  ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
  ~ScopedEnv() {
#ifdef _WIN32
    ::_wputenv_s(WideEnvText(name_).c_str(), old_ ? old_->c_str() : L"");
#else
    SetEnv(name_, old_ ? old_->c_str() : nullptr);
#endif
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
#ifdef _WIN32
  std::optional<std::wstring> old_;
#else
  std::optional<std::string> old_;
#endif
};

//! The user's home folder for a test: HOME on Linux, and on Windows also USERPROFILE and
//! APPDATA (below it, as Windows lays them out), which the Windows platform layer reads.
class ScopedHome {
 public:
  explicit ScopedHome(const std::string& home)
      : home_("HOME", home)
#ifdef _WIN32
        ,
        profile_("USERPROFILE", home),
        appData_("APPDATA", home + "/AppData/Roaming")
#endif
  {
  }

 private:
  ScopedEnv home_;
#ifdef _WIN32
  ScopedEnv profile_;
  ScopedEnv appData_;
#endif
};

}  // namespace mv::testing
