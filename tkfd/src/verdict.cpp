/*
 * Turns a verdict into one line of text, adding the reason or the declared version where the
 * verdict holds one.
 */
#include "tkfd/verdict.hpp"

#include "tkfd/display_text.hpp"
#include "overloaded.hpp"

namespace tkfd {

std::string Verdict::text() const {
  // The visit has no catch-all, so a new alternative won't compile until it gets its own wording.
  // Each lambda must return std::string, hence the explicit conversion of the plain literal.
  return std::visit(Overloaded{
                        [](const verdict::Conformant&) { return std::string("conformant"); },
                        [](const verdict::NotConformant& v) { return "not conformant: " + message(v.why); },
                        [](const verdict::CannotEstablish& v) {
                          return "conformance cannot be established: " + message(v.why);
                        },
                        [](const verdict::OtherVersion& v) {
                          return "declares tuckfold_version " + quoted(v.version) +
                                 ", which this build does not implement, so it says nothing about conformance";
                        },
                    },
                    v_);
}

}  // namespace tkfd
