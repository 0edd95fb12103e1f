// A visitor made of lambdas, one per alternative of a variant.
#pragma once

namespace tkfd {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;


}  // namespace tkfd
