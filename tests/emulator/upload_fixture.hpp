#pragma once
// The emulator fixture plus the steps of an upload: registration and the upload server's requests.
#include <string>

#include "emulator_fixture.hpp"

namespace lvc::emulator {

class UploadTest : public EmulatorTest {
 protected:
  // Personal create_file for library 101, signed without filehash and filesize as the service expects.
  Reply register_file(const std::string& path, const std::string& content, const Params& extra = {});
  Reply init(const std::string& pathhash, const std::string& content,
             const httplib::Headers& auth = {{"x-vl-token", "emu-access-token"}}, const std::string& query = "");
  Reply part(const std::string& session, const std::string& range, const std::string& bytes);
  Reply finish(const std::string& session);
  // Registration, session, one part per `chunk` bytes and finish; the registration hash, or "" when a
  // step failed (the failure is reported).
  std::string upload(const std::string& path, const std::string& content, size_t chunk = 4);
};

}  // namespace lvc::emulator
