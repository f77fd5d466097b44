/*
 * Wraps dlopen and dlsym, turning loader failures into errors quoting dlerror text; the header's
 * resolve calls address and, on null, missingFunction.
 */
#include "platform/shared_library.hpp"

#include <dlfcn.h>

namespace lvc::platform {
namespace {

std::string lastLoaderError() {
  const char* text = ::dlerror();
  return text != nullptr ? text : "unknown error";
}

}  // namespace

Result<SharedLibrary> SharedLibrary::open(const char* soname, const char* package) {
  void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) {
    return fail(plainError(std::string("无法加载 ") + soname + " (请安装 " + package + "): " + lastLoaderError()));
  }
  return SharedLibrary(handle, soname);
}

void* SharedLibrary::address(const char* name) const {
  ::dlerror();
  // dlerror was just cleared, so missingFunction reports this lookup's failure, not an older one.
  return ::dlsym(handle_, name);
}

Err SharedLibrary::missingFunction(const char* name) const {
  return plainError(soname_ + " 缺少函数 " + name + ": " + lastLoaderError());
}

}  // namespace lvc::platform
