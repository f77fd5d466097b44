#pragma once
// The unpacked program must start before it can be installed: "<program> version" within ten seconds.
#include <chrono>
#include <string>
#include <string_view>

#include "errors/err.hpp"
#include "io/writer.hpp"

namespace lvc::upgrade {

inline constexpr std::chrono::seconds kTrialRunLimit{10};

// Fails with "文件不存在: …", "文件为空", "设置执行权限失败: …" or "二进制无法执行: …" (a start
// failure, a non-zero exit or the time limit). Output without the expected version (given without
// "v") is only noted on notices: "\n  注意: 版本输出中未包含 <version>".
Status validateNewBinary(const std::string& path, std::string_view expectedVersion, io::Writer& notices,
                         std::chrono::milliseconds limit = kTrialRunLimit);

}  // namespace lvc::upgrade
