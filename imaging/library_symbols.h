#pragma once
// Libraries opened the first time they are needed rather than linked, so that runs which never need them do
// not load them at start-up: their functions are looked up by name.
#include <dlfcn.h>

namespace imaging {

// Sets function to the library's symbol of that name; false when the library lacks it.
template <typename Function>
bool ResolveSymbol(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

}  // namespace imaging
