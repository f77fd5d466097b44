#pragma once
#include "errors/err.hpp"

namespace lvc {

// Work stopped because the run was cancelled (an interrupt or termination signal): "context canceled".
Err canceledError();

}  // namespace lvc
