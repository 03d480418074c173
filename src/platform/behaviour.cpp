/*
 * Passes a behaviour's delayed calls and routines on to the runtime with the behaviour as their
 * owner, and looks up operations by name in the table its class returns from operations().
 */
#include "platform/behaviour.h"

#include "platform/log.h"
#include "platform/runtime.h"

namespace pg {

void Behaviour::Invoke(std::string_view name, float seconds) { runtime().Schedule(*this, name, seconds); }

void Behaviour::CancelInvoke(std::string_view name) { runtime().Cancel(*this, name); }

bool Behaviour::IsInvoking(std::string_view name) const { return runtime().IsScheduled(*this, name); }

void Behaviour::StartRoutine(Routine routine) { runtime().StartRoutine(*this, std::move(routine)); }

bool Behaviour::CallByName(std::string_view name) {
  const Operation* op = FindOperation(operations(), name);
  // There is no value to pass here, so an operation that takes an argument fails just like an
  // unknown name.
  if (!op || op->arg != ArgKind::None) {
    Log("Trying to Invoke method: " + std::string(ClassName()) + "." + std::string(name) + " couldn't be called.");
    return false;
  }
  op->call(*this, {});
  return true;
}

bool Behaviour::isActiveAndEnabled() const {
  return enabled && !destroyed_ && gameObject().activeInHierarchy();
}

// With duplicate names the first entry wins; the result points into the caller's table.
const Operation* FindOperation(std::span<const Operation> table, std::string_view name) {
  for (const Operation& op : table)
    if (op.name == name) return &op;
  return nullptr;
}

}  // namespace pg
