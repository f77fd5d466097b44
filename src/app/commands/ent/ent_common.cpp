#include "app/commands/ent/ent_common.hpp"

#include <re2/re2.h>

#include <nlohmann/json.hpp>

#include "app/report/output_entry.hpp"
#include "errors/error.hpp"
#include "text/text.hpp"
#include "velora/api/enterprise_operations.hpp"

namespace lvc::app::ent {

Status callAndPrint(Session& s, velora::Client& client, velora::EnterpriseOp op, const velora::ParamMap& params) {
  const velora::Operation& row = velora::enterpriseOperation(op);
  const velora::ParamMap none;
  auto result = velora::callEnterprise(client, op, row.fixed.empty() ? none : params, row.options ? params : none);
  if (!result) return result.error();
  // Writes of this family answer with a fixed line of their own, past --format, --fields and --output.
  if (result->is_null()) return s.directOut().write("{\"result\": \"success\"}\n");
  return s.print(std::move(*result));
}

Status checkStart(int start) {
  if (start < 0) return errors::newValidation("--start 必须是0或正整数");
  return nullptr;
}

Status checkSize(int size) {
  if (size <= 0) return errors::newValidation("--size 必须是大于0的整数");
  return nullptr;
}

Status checkStartThenSize(int start, int size) {
  LVC_TRY(checkStart(start));
  return checkSize(size);
}

Status checkMemberName(const std::string& name) {
  // RE2 reads pattern and text as UTF-8 by default, so the range covers whole ideographs.
  static const RE2 pattern(R"(^[\x{4e00}-\x{9fa5}a-zA-Z0-9_-]+$)");
  if (name.empty() || RE2::FullMatch(name, pattern)) return nullptr;
  return errors::newValidation("成员名称格式错误，仅支持中文汉字、数字、英文字母、减号或下划线: " + name);
}

Status checkMobile(const std::string& phone) {
  static const RE2 pattern(R"(^1[3-9]\d{9}$)");
  if (phone.empty() || RE2::FullMatch(phone, pattern)) return nullptr;
  return errors::newValidation("手机号码格式错误: " + phone);
}

Status checkEmail(const std::string& email) {
  static const RE2 pattern(R"(^[a-zA-Z0-9._%+\-]+@[a-zA-Z0-9.\-]+\.[a-zA-Z]{2,}$)");
  if (email.empty() || RE2::FullMatch(email, pattern)) return nullptr;
  return errors::newValidation("--email 格式不正确");
}

Status checkNotBlank(const char* flag, const std::string& value) {
  if (text::isBlank(value)) return plainError(std::string("参数 --") + flag + " 不能为空");
  return nullptr;
}

Status checkRoleId(const std::string& roleId) {
  if (roleId.empty() || text::parseInt64(roleId)) return nullptr;
  return errors::newValidation("--role-id 必须是整数");
}

}  // namespace lvc::app::ent
