// The answer to "is this file a conformant container?", and its sentence.
#pragma once

#include <string>
#include <variant>

#include "tkfd/error.hpp"

namespace tkfd {

namespace verdict {
struct Conformant {};
struct NotConformant { Nonconformity why; };
struct CannotEstablish { Limitation why; };
struct OtherVersion { std::string version; };
}  // namespace verdict

class Verdict {
 public:
  using Value = std::variant<verdict::Conformant, verdict::NotConformant, verdict::CannotEstablish,
                             verdict::OtherVersion>;
  Verdict(Value v) : v_(std::move(v)) {}
  static Verdict conformant() { return Verdict(verdict::Conformant{}); }

  bool is_conformant() const { return std::holds_alternative<verdict::Conformant>(v_); }
  const Value& value() const { return v_; }
  std::string text() const;

 private:
  Value v_;
};

}  // namespace tkfd
