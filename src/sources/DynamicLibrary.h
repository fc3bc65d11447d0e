#pragma once

// A shared library opened with dlopen when it is first needed, so that the programs are not
// linked to it and a run that never needs it never loads it (nor what it depends on).
#include <stdexcept>
#include <string>

namespace zxpix {

// "libarchive.so.13 cannot be loaded: <the loader's reason>", and the like for a missing symbol.
class DynamicLibraryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The library stays loaded until the process ends; the handle is never closed, so addresses
// found in it stay valid. Hold one in a function-local static (which C++ initializes once, even
// with threads) together with the addresses its user needs.
class DynamicLibrary {
 public:
  // Loads `soname` ("libarchive.so.13"). Throws DynamicLibraryError when it cannot be loaded.
  explicit DynamicLibrary(const char* soname);
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // The address of a function or variable the library exports. Throws DynamicLibraryError when
  // it has no such symbol.
  void* Address(const char* symbol) const;

  // A function by its name, as a pointer of the type its declaration has in the library's
  // header: Function<decltype(&archive_read_new)>("archive_read_new").
  template <typename Pointer>
  Pointer Function(const char* symbol) const {
    return reinterpret_cast<Pointer>(Address(symbol));
  }

 private:
  std::string soname_;
  void* handle_;
};

// The one `Bindings` (a type that holds a DynamicLibrary and the addresses its user needs),
// made by the first call; a load that failed is tried again by the next call. Throws the
// loader's reason as `Error`, the exception its user's callers expect.
template <typename Bindings, typename Error>
const Bindings& LoadOnce() {
  try {
    static const Bindings bindings;
    return bindings;
  } catch (const DynamicLibraryError& e) {
    throw Error(e.what());
  }
}

}  // namespace zxpix
