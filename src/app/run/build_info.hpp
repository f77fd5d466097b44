#pragma once

namespace lvc::app {
// Fixed when the executable is built; "unknown" marks a value as absent.
extern const char* const buildVersion;
extern const char* const buildTime;
extern const char* const buildCommit;
extern const char* const buildCompiler;
}  // namespace lvc::app
