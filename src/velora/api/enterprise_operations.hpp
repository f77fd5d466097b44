#pragma once
// The enterprise catalogue: administration and library management with the enterprise credentials
// (Client), and the file API of one library with that library's credentials (OrgClient). Every call is a
// signed POST; the signer adds dateline, the client id and sign.
#include <nlohmann/json_fwd.hpp>
#include <string_view>
#include <vector>

#include "errors/err.hpp"
#include "velora/api/clients.hpp"
#include "velora/api/operation.hpp"
#include "velora/transport/params.hpp"

namespace lvc::velora {

// Enterprise administration and library management rows, in that order.
const std::vector<Operation>& enterpriseOperations();
// Library file rows. Rows of Shape::Object are library actions: sent through doOrgAction.
const std::vector<Operation>& libraryFileOperations();

// The row of that name, or null.
const Operation* enterpriseOperation(std::string_view name);
const Operation* libraryFileOperation(std::string_view name);

// Runs an enterprise row: `named` carries the row's named parameters, `options` the caller's map (its
// empty values are never sent). Rows with their own decoding rule go through the functions below.
Result<nlohmann::ordered_json> callEnterprise(Client& client, const Operation& op, const ParamMap& named,
                                              const ParamMap& options);
// Runs a library file row with the caller's options.
Result<nlohmann::ordered_json> callLibraryFile(OrgClient& client, const Operation& op, const ParamMap& options);

// The user client credentials; an answer whose result is not 1 fails with its msg.
Result<nlohmann::ordered_json> getClientOAuth(Client& client);
// The permission record; a bare list of texts becomes members["permissions"].
Result<nlohmann::ordered_json> getFilePermission(OrgClient& client, const ParamMap& options);

}  // namespace lvc::velora
