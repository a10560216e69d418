#pragma once
// Libraries and plug-ins opened the first time they are needed rather than linked, so that runs which never
// need them do not load them, and what they bring, at start-up: their functions are looked up by name. Kept in
// the lowest layer with code so that every layer that loads a library does it the same way.
#include <dlfcn.h>

#include <string>

namespace options {

// Sets function to the library's symbol of that name; false when the library lacks it.
template <typename Function>
bool ResolveSymbol(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

// Opens one of the program's own plug-ins and finds its entry point. The plug-in is looked for beside the
// running program (fromProgramFolder is the path from the program's folder, bin/ -> lib/.../tessaly/ when
// installed), then at buildPath, where the build made it, so programs and tests in a build tree find it too.
// It stays loaded for the life of the process. Null, with `error` saying why (the loader's words, or that a file
// is not this program's `pluginName`; empty when no candidate exists), when no candidate is a loadable plug-in
// with that entry point.
void* OpenPluginEntry(const char* fromProgramFolder, const char* buildPath, const char* entryPoint,
                      const char* pluginName, std::string& error);

}  // namespace options
