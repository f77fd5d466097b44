// file image-search: files by a picture (local or in a library) or by keyword.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/commands/file/file_commands.hpp"
#include "cmdkit/cmdkit.hpp"
#include "errors/error.hpp"
#include "velora/transfers/upload.hpp"

namespace lvc::app::file {
namespace {

namespace fs = std::filesystem;

// The four fields are bound to flags only so the input check can read them; the search parameters
// themselves come from send.
struct ImageSearchOptions : FileOptions {
  std::string file, keyword, imageMountId, imageHash;
};

Status checkImageSearchInputs(const ImageSearchOptions& o) {
  const bool hasMount = !o.imageMountId.empty();
  const bool hasHash = !o.imageHash.empty();
  const bool hasFile = !o.file.empty();
  // Same rules as elsewhere: a keyword, a local file, or a library image id and hash together, and
  // never a file plus a library image.
  if (o.keyword.empty() && !hasFile && !(hasMount && hasHash)) {
    return errors::newValidation("必须提供 --keyword、--file 或 --image-mount-id 与 --image-hash 之一");
  }
  if (hasMount != hasHash) return errors::newValidation("--image-mount-id 与 --image-hash 需同时提供");
  if (hasFile && hasMount && hasHash) {
    return errors::newValidation("--file 与 --image-mount-id/--image-hash 不能同时提供");
  }
  return nullptr;
}

// An empty file counts as a read failure, since inserting no characters from the buffer sets
// failbit on bytes.
Result<std::string> readImage(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in || !bytes) return fail(errors::newValidation("读取图片文件失败: " + std::string(std::strerror(errno))));
  return bytes.str();
}

Status runImageSearch(Session& s, const ImageSearchOptions& o) {
  if (Err e = checkImageSearchInputs(o)) return e;
  // The path given with --file is declared on the local flags, not on send, so it is never among
  // these values.
  const velora::ParamMap params = o.send.values();
  auto personal = openPersonal(s);
  if (!personal) return personal.error();
  // Without a local file the search runs as an ordinary call in the chosen library.
  if (o.file.empty()) {
    return printResult(s, callInLibrary(*personal, o, velora::PersonalOp::ImageSearch, params));
  }
  std::error_code ec;
  const fs::path local = fs::absolute(cmdkit::expandHomePath(o.file), ec);
  if (ec) return wrapError("解析图片路径失败", plainError(ec.message()));
  if (Err e = cmdkit::validateImageFile(local.string())) return e;
  auto bytes = readImage(local.string());
  if (!bytes) return bytes.error();
  // The image's bytes travel with only its file name, not its local directory.
  return printResult(s, velora::imageSearchUpload(personal->client, o.mountId(), params, *bytes,
                                                    local.filename().string(), personal->secret));
}

}  // namespace

std::unique_ptr<cli::Command> newFileImageSearchCommand(const LibraryRef& lib) {
  auto [cmd, o] = fileCommand<ImageSearchOptions>(lib, "image-search", "图片搜索");
  auto& f = o->send;
  cmd->localFlags().string("file", "", "本地图片文件路径 (仅支持 jpeg/jpg/png/webp/bmp/tif/tiff，单张最大 20MB)",
                           &o->file);
  f.text("image-mount-id", "", "库中图片所在库ID (与 --image-hash 一起使用，限制同 --file)", &o->imageMountId);
  f.text("image-hash", "", "库中图片的 hash (与 --image-mount-id 一起使用，限制同 --file)", &o->imageHash);
  f.text("keyword", "", "搜索关键字", &o->keyword);
  f.text("ext", "", "图片扩展名");
  f.integer("size", 20, "返回条数");
  f.text("create-member-id", "", "文件创建者的 member_id");
  f.text("last-member-id", "", "文件修改者的 member_id");
  runWith(*cmd, o, runImageSearch);
  return std::move(cmd);
}

}  // namespace lvc::app::file
