#pragma once
// What people see of transfers: one progress meter for uploads and downloads, and the download of one
// file to a local path chosen by the user, with its messages on standard error.
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "app/session/session.hpp"
#include "cli/command.hpp"
#include "errors/err.hpp"
#include "io/writer.hpp"
#include "velora/transfers/download.hpp"
#include "velora/transfers/transfer_progress.hpp"

namespace lvc::app {

enum class TransferKind { Upload, Download };

// What a transfer reports on messages. Through a pipe: lines "上传进度: …" / "下载进度: …" (or "已下载: …"
// when the total is unknown), at most one every half second, an upload also reporting its last part.
// On a terminal: one line redrawn in place with the time left, and a closing summary of size, time
// and average speed.
class ProgressMeter {
 public:
  ProgressMeter(io::Writer& messages, TransferKind kind);  // redraws when standard error is a terminal
  ProgressMeter(io::Writer& messages, TransferKind kind, bool redraw);
  // The callback the transfer calls; it shares this meter's state.
  velora::TransferProgress report() const;
  // The transfer is over: on a terminal, the redrawn line gives way to the summary.
  void finish() const;
  // A folder transfer: the files done of all, shown with the next report.
  void countFiles(std::int64_t done, std::int64_t total) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Runs an upload of localPath with the notices people see on standard error ("正在计算文件哈希: …" before,
// "上传完成 (…): …" after) and prints its result; a failure is "上传失败: …".
using UploadRun = std::function<Result<nlohmann::ordered_json>(const velora::TransferProgress& progress)>;
Status uploadAndReport(Session& s, const std::string& localPath, const UploadRun& upload);

// The file behind a download address, as the service described it.
struct RemoteFile {
  std::string name;  // base name, for an --output that names a folder; empty when unknown
  velora::ExpectedContent content;
};
// From the file/open answer ("filesize", "filehash") and the remote path the user gave, else the
// answer's "fullpath" or "filename".
RemoteFile remoteFileOf(const nlohmann::ordered_json& answer, const std::string& remotePath);
// The first address of the answer's list under key ("uris" for personal files, "urls" for library
// files), when it is a non-empty text; else empty.
std::string firstDownloadAddress(const nlohmann::ordered_json& answer, const char* key);

// Downloads address to outputPath: an existing file is never overwritten (the next numbered name is
// used); an existing folder, or a path ending in "/", receives the file under its remote name; missing
// folders are made with 0755 less the umask. A character device or a pipe named as the output
// (/dev/null, /dev/stdout) is written to in place.
Status downloadFile(Session& s, const std::string& address, const std::string& outputPath,
                    const RemoteFile& remote);

}  // namespace lvc::app
