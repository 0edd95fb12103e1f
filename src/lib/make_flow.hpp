// Making a new container from a payload, as the window and the command line
// both do it, and the status line that says how it went.
#pragma once

#include "lib/save_flow.hpp"
#include "tkfd/result.hpp"
#include "tkfd/save.hpp"

namespace tuckfold {

// What the user is told about making a container; success says nothing,
// since the new container is there to be seen.
StatusLine make_status(const tkfd::Result<tkfd::SaveReport>& result);

}  // namespace tuckfold
