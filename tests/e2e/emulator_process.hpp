#pragma once
#include "support/emulator_child.hpp"

namespace lvc::e2e {

using EmulatorProcess = testsupport::EmulatorChild;

}  // namespace lvc::e2e
