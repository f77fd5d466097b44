#pragma once
// The service-client tests' emulator fixture, with the request log and fault controls.
#include "velora/emulator_fixture.hpp"

namespace lvc::e2e {

using EmulatorProcess = testsupport::EmulatorProcess;

}  // namespace lvc::e2e
