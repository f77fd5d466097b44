#pragma once
// A shared library opened at run time. Libraries that one command needs (the desktop keyring, the
// release archive reader) are opened this way, so that every other command starts without the dynamic
// loader mapping and relocating them, and a missing one fails only the command that needs it.
#include <string>

#include "errors/err.hpp"

namespace lvc::platform {

class SharedLibrary {
 public:
  // Opens soname where the dynamic loader looks for libraries, resolving all its symbols at once. The
  // library stays loaded until the process ends (GLib, for one, cannot be unloaded). The error names
  // the library and the package that provides it.
  static Result<SharedLibrary> open(const char* soname, const char* package);

  // Points fn at the library's function of that name (or of a library it depends on); the error names
  // the function.
  template <class F>
  Status resolve(F*& fn, const char* name) const {
    fn = reinterpret_cast<F*>(address(name));
    return fn != nullptr ? nullptr : missingFunction(name);
  }

 private:
  SharedLibrary(void* handle, std::string soname) : handle_(handle), soname_(std::move(soname)) {}
  void* address(const char* name) const;
  Err missingFunction(const char* name) const;

  void* handle_;
  std::string soname_;
};

// Opens soname and fills an Api whose resolveAll(library) resolves each of its functions (written with the
// two macros below); the error names the library or the first function missing.
template <class Api>
Result<Api> loadLibrary(const char* soname, const char* package) {
  auto library = SharedLibrary::open(soname, package);
  if (!library) return fail(library.error());
  Api api;
  if (Err e = api.resolveAll(*library)) return fail(e);
  return api;
}

}  // namespace lvc::platform

// For a list macro LIST(X) naming the functions: LIST(LVC_LIBRARY_POINTER) declares a pointer member per
// function, typed by the library's header and named as the function; LIST(LVC_LIBRARY_RESOLVE) in
// resolveAll(const SharedLibrary& library) points each at the library's function.
#define LVC_LIBRARY_POINTER(name) decltype(&::name) name = nullptr;
#define LVC_LIBRARY_RESOLVE(name) LVC_TRY(library.resolve(name, #name));
