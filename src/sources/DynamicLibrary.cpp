#include "sources/DynamicLibrary.h"

#include <dlfcn.h>

namespace zxpix {
namespace {

std::string LoaderError() {
  const char* text = dlerror();
  return text ? text : "no reason given";
}

}  // namespace

DynamicLibrary::DynamicLibrary(const char* soname) : soname_(soname) {
  // RTLD_NOW: a library that lacks what it needs fails here, with the loader's reason, rather
  // than at some later call. RTLD_LOCAL: its symbols stay out of the way of everything else.
  handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle_) throw DynamicLibraryError(soname_ + " cannot be loaded: " + LoaderError());
}

void* DynamicLibrary::Address(const char* symbol) const {
  dlerror();
  void* address = dlsym(handle_, symbol);
  if (!address) throw DynamicLibraryError(soname_ + " has no " + symbol + ": " + LoaderError());
  return address;
}

}  // namespace zxpix
