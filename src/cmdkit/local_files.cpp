/*
 * Checks local files before upload and expands home paths. validateLogoFile checks the extension
 * and the stat size, then reads the bytes under the same cap and returns them with the base name.
 * validateImageFile checks only the extension and the size. expandHomePath replaces a leading "~"
 * with the home directory and normalizes the result lexically.
 */
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "cmdkit/cmdkit.hpp"
#include "cmdkit/text_parts.hpp"
#include "errors/error.hpp"
#include "platform/platform.hpp"
#include "platform/secure_files.hpp"

namespace lvc::cmdkit {
namespace {

// A size in bytes. A file of 511999 bytes or fewer passes.
constexpr std::int64_t kMaxLogoBytes = 511999;
constexpr std::int64_t kMaxImageBytes = 20 * 1024 * 1024;

bool oneOf(const std::string& value, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

// The size of the file at path, or the stat failure as text.
Result<std::int64_t> fileSize(const std::string& path) {
  struct stat st {};
  // errno is read right after the failed stat, before any other call can change it.
  if (::stat(path.c_str(), &st) != 0) return fail(plainError(fmt::format("stat {}: {}", path, std::strerror(errno))));
  return static_cast<std::int64_t>(st.st_size);
}

// home and rest joined into one clean path without a trailing separator.
std::string joinClean(const std::string& home, std::string_view rest) {
  std::string joined = std::filesystem::path(home + "/" + std::string(rest)).lexically_normal().string();
  while (joined.size() > 1 && joined.back() == '/') joined.pop_back();
  return joined;
}

std::string baseName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  // Only '/' is treated as a separator here.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string expandHomePath(const std::string& path) {
  bool bare = path == "~";
  // Either separator may follow the "~". A form such as "~user" is returned unchanged.
  bool withRest = path.starts_with("~/") || path.starts_with("~\\");
  if (!bare && !withRest) return path;
  std::string home = platform::homeDir();
  // When no home directory is known, the path is returned unexpanded.
  if (home.empty()) return path;
  return bare ? home : joinClean(home, std::string_view(path).substr(2));
}

Result<LogoFile> validateLogoFile(const std::string& path) {
  std::string ext = lowerExtension(path);
  if (!oneOf(ext, {".jpg", ".jpeg", ".gif", ".png"})) {
    return fail(errors::newValidation(fmt::format("logo 格式不支持 {}，仅支持 JPG、GIF、PNG", ext)));
  }
  auto size = fileSize(path);
  if (!size) return fail(errors::newValidation("读取 logo 文件失败: " + size.error()->text()));
  if (*size > kMaxLogoBytes) return fail(errors::newValidation("logo 文件大小必须小于 500KB"));
  // The limit holds for the read too, so a file that grows meanwhile is refused rather than sent.
  auto bytes = platform::readFileLimited(path, kMaxLogoBytes);
  if (!bytes) return fail(errors::newValidation("读取 logo 文件失败: " + bytes.error()->text()));
  return LogoFile{std::move(*bytes), baseName(path)};
}

Status validateImageFile(const std::string& path) {
  std::string ext = lowerExtension(path);
  if (!oneOf(ext, {".jpeg", ".jpg", ".png", ".webp", ".bmp", ".tif", ".tiff"})) {
    return errors::newValidation(fmt::format("不支持的图片格式: {}，仅支持 jpeg/jpg/png/webp/bmp/tif/tiff", ext));
  }
  auto size = fileSize(path);
  // Any stat failure is reported as a missing file.
  if (!size) return errors::newValidation("图片文件不存在: " + path);
  if (*size > kMaxImageBytes) return errors::newValidation("图片大小超过限制 (单张最大 20MB)");
  return nullptr;
}

}  // namespace lvc::cmdkit
