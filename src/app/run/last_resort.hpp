#pragma once

namespace lvc::app {

// Makes std::terminate (an exception out of a destructor or a noexcept function) print the internal
// error envelope and exit with its code. Execute installs it.
void installLastResortHandler();

}  // namespace lvc::app
