/*
 * Turns the result of making a container into a status line, testing in turn for an error, a
 * failed read-back and an unflushed folder; success gives empty text.
 */
#include "lib/make_flow.hpp"

namespace tuckfold {

StatusLine make_status(const tkfd::Result<tkfd::SaveReport>& result) {
  if (!result) return {"Not made: " + result.error().message(), true};
  if (!result->saved()) {
    return {"Not made. What was written did not read back conformant: " + result->read_back_failure->text(), true};
  }
  if (result->unflushed) {
    return {"Made, but the folder could not be flushed to disk, so a power cut may still lose the new container: " +
                result->unflushed->text(),
            true};
  }
  return {"", false};
}

}  // namespace tuckfold
