#pragma once
// Operations by name: the table through which delayed calls ("Invoke") and tools (the scenario
// runner's `call`) reach a behaviour's operations. Each behaviour class lists its own, with the
// member function pointers; the templates below turn them into uniform callables.
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/math.h"

namespace pg {

class Behaviour;
class GameObject;

// An argument as a tool gives it.
using OpArg = std::variant<std::monostate, int, float, bool, std::string>;
// A returned value.
using OpResult = std::variant<std::monostate, int, float, bool, std::string, Color, const GameObject*>;

enum class ArgKind { None, Int, Float, Bool, Text };

struct Operation {
  std::string name;
  ArgKind arg = ArgKind::None;
  bool isPublic = true;
  std::function<OpResult(Behaviour&, const OpArg&)> call;
};

namespace detail {
template <class A>
constexpr ArgKind KindOf() {
  using D = std::remove_cvref_t<A>;
  if constexpr (std::is_same_v<D, int>) return ArgKind::Int;
  else if constexpr (std::is_same_v<D, float>) return ArgKind::Float;
  else if constexpr (std::is_same_v<D, bool>) return ArgKind::Bool;
  else return ArgKind::Text;
}
template <class A>
std::remove_cvref_t<A> FromArg(const OpArg& a) {
  using D = std::remove_cvref_t<A>;
  if constexpr (std::is_same_v<D, float>) {
    if (auto* i = std::get_if<int>(&a)) return static_cast<float>(*i);
    return std::get<float>(a);
  } else if constexpr (std::is_same_v<D, std::string_view>) {
    return std::string_view(std::get<std::string>(a));
  } else {
    return std::get<D>(a);
  }
}
template <class R>
OpResult ToResult(R&& r) {
  using D = std::remove_cvref_t<R>;
  if constexpr (std::is_pointer_v<D>) return static_cast<const GameObject*>(r);
  else return OpResult(std::forward<R>(r));
}
}  // namespace detail

// Builds the table entry of a member function of T that takes no argument or one argument.
template <class T, class R>
Operation Op(std::string name, R (T::*fn)(), bool isPublic = true) {
  return {std::move(name), ArgKind::None, isPublic, [fn](Behaviour& b, const OpArg&) -> OpResult {
            if constexpr (std::is_void_v<R>) {
              (static_cast<T&>(b).*fn)();
              return {};
            } else {
              return detail::ToResult((static_cast<T&>(b).*fn)());
            }
          }};
}

template <class T, class R, class A>
Operation Op(std::string name, R (T::*fn)(A), bool isPublic = true) {
  return {std::move(name), detail::KindOf<A>(), isPublic, [fn](Behaviour& b, const OpArg& a) -> OpResult {
            if constexpr (std::is_void_v<R>) {
              (static_cast<T&>(b).*fn)(detail::FromArg<A>(a));
              return {};
            } else {
              return detail::ToResult((static_cast<T&>(b).*fn)(detail::FromArg<A>(a)));
            }
          }};
}

using Operations = std::vector<Operation>;

const Operation* FindOperation(std::span<const Operation> table, std::string_view name);

}  // namespace pg
