#pragma once
// A system library opened the first time it is needed instead of when the
// program starts. FFmpeg's device and filter libraries bring about a
// hundred libraries of their own (sound servers, speech voices, disc and
// network protocols) whose symbols the loader would bind at every start of
// the program, its workers and its tools, though most starts never record a
// camera or run a filter chain.
#include <dlfcn.h>

#include <mutex>
#include <string>

namespace vexlo::platform {

class LateLibrary {
 public:
  explicit LateLibrary(std::string soname) : soname_(std::move(soname)) {}

  // The named function of the library, or null with `error` saying why
  // (the library or the name missing). The library stays open for the
  // program's life: pictures it made may outlive any one caller.
  template <class Function>
  bool find(const char* name, Function*& function, std::string& error) {
    std::call_once(opened_, [this] {
      handle_ = dlopen(soname_.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!handle_) open_error_ = dlerror_text();
    });
    if (!handle_) {
      error = open_error_;
      return false;
    }
    function = reinterpret_cast<Function*>(dlsym(handle_, name));
    if (!function) error = soname_ + " has no " + name;
    return function != nullptr;
  }

 private:
  static std::string dlerror_text() {
    const char* text = dlerror();
    return text ? text : "the library could not be opened";
  }

  const std::string soname_;
  std::once_flag opened_;
  void* handle_ = nullptr;
  std::string open_error_;
};

}  // namespace vexlo::platform
