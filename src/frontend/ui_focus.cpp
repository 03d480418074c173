/*
 * Turns the interface items on screen into a flat list of focus targets and moves one focused key
 * through it by order or by geometry. The caller passes the target list to each call; between
 * calls only the focused key and the last key per group are kept. Moving and refreshing look that
 * key up again in the new list, so a target that has gone is noticed there. Keys and groups are
 * bare addresses, compared here and never dereferenced.
 */
#include "frontend/ui_focus.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/object.h"
#include "platform/ui.h"

namespace pg {

std::vector<FocusTarget> FocusTargets(const std::vector<UiItem>& items) {
  const UiItem* modal = TopModal(items);
  std::vector<FocusTarget> out;
  for (const UiItem& it : items) {
    GameObject& o = *it.object;
    if (modal && !Within(o, *modal->object)) continue;
    bool focusable = true, enabled = true, back = false;
    if (const auto* b = o.GetComponent<Button>()) enabled = b->interactable, back = b->back;
    else if (const auto* h = o.GetComponent<HoldButton>()) enabled = h->interactable;
    else if (const auto* t = o.GetComponent<Toggle>()) enabled = t->interactable;
    else focusable = o.GetComponent<InputField>() || o.GetComponent<ColorPicker>();
    if (!focusable) continue;
    const Transform* parent = o.transform().parent();
    // The group is the direct parent's object, so siblings share one remembered focus; a root
    // object has a null group.
    out.push_back({&o, &o, parent ? &parent->gameObject() : nullptr, it.x, it.y, it.w, it.h, enabled, back});
  }
  return out;
}

namespace {

const FocusTarget* Find(const std::vector<FocusTarget>& targets, const void* key) {
  for (const FocusTarget& t : targets)
    if (t.key == key) return &t;
  return nullptr;
}

// How far `to` lies from `from` in the direction (dx, dy) (one of them ±1); infinity when it does
// not lie that way. The gap along the direction counts once, the offset across it twice, and an
// offset that the two ranges overlap on counts nothing.
float Distance(const FocusTarget& from, const FocusTarget& to, int dx, int dy) {
  const float fcx = from.x + from.w / 2, fcy = from.y + from.h / 2;
  const float tcx = to.x + to.w / 2, tcy = to.y + to.h / 2;
  const float along = dx ? (tcx - fcx) * static_cast<float>(dx) : (tcy - fcy) * static_cast<float>(dy);
  // Centres must differ by more than a pixel that way, which also rules out targets level with
  // this one.
  if (along <= 1) return std::numeric_limits<float>::infinity();
  float gap = 0, across = 0;
  if (dx) {
    gap = dx > 0 ? to.x - (from.x + from.w) : from.x - (to.x + to.w);
    const bool overlap = to.y < from.y + from.h && from.y < to.y + to.h;
    across = overlap ? 0 : std::abs(tcy - fcy);
  } else {
    gap = dy > 0 ? to.y - (from.y + from.h) : from.y - (to.y + to.h);
    const bool overlap = to.x < from.x + from.w && from.x < to.x + to.w;
    across = overlap ? 0 : std::abs(tcx - fcx);
  }
  // Overlapping rectangles give a negative gap, counted as 0. Going right from a 100x40 box at
  // (0,0), one at (120,50) costs 20 + 2*50 = 120, while one at (200,0) costs 100 and wins.
  return std::max(gap, 0.0f) + 2 * across;
}

}  // namespace

void UiFocus::Clear() {
  key_ = nullptr;
  last_.clear();
}

void UiFocus::Set(const void* key, const std::vector<FocusTarget>& targets) {
  if (const FocusTarget* t = Find(targets, key)) {
    key_ = key;
    Remember(*t);
  }
}

void UiFocus::Refresh(const std::vector<FocusTarget>& targets) {
  if (key_ && Find(targets, key_)) return;
  key_ = nullptr;
  // The first enabled target that its own group remembers wins, in list order across groups.
  for (const FocusTarget& t : targets) {
    auto it = last_.find(t.group);
    if (it != last_.end() && it->second == t.key && t.enabled) {
      key_ = t.key;
      return;
    }
  }
  for (const FocusTarget& t : targets)
    if (t.enabled) {
      key_ = t.key;
      Remember(t);
      return;
    }
}

bool UiFocus::Move(FocusMove move, const std::vector<FocusTarget>& targets) {
  // Afterwards the key is either in the list or null, and null means no target is enabled.
  Refresh(targets);
  const FocusTarget* from = Find(targets, key_);
  if (!from) return false;
  const FocusTarget* best = nullptr;
  if (move == FocusMove::Next || move == FocusMove::Previous) {
    const auto n = static_cast<std::ptrdiff_t>(targets.size());
    const std::ptrdiff_t at = from - targets.data(), step = move == FocusMove::Next ? 1 : -1;
    for (std::ptrdiff_t k = 1; k < n && !best; ++k) {
      // The second % n keeps the index from going negative: from 0 backwards with n = 4, -1
      // becomes 3.
      const FocusTarget& t = targets[static_cast<size_t>(((at + step * k) % n + n) % n)];
      if (t.enabled) best = &t;
    }
  } else {
    const int dx = move == FocusMove::Left ? -1 : move == FocusMove::Right ? 1 : 0;
    const int dy = move == FocusMove::Up ? -1 : move == FocusMove::Down ? 1 : 0;
    float bestDistance = std::numeric_limits<float>::infinity();
    for (const FocusTarget& t : targets) {
      if (&t == from || !t.enabled) continue;
      const float d = Distance(*from, t, dx, dy);
      // Strictly less, so ties keep the earlier target and an infinite distance is never picked.
      if (d < bestDistance) bestDistance = d, best = &t;
    }
  }
  if (!best) return false;
  key_ = best->key;
  Remember(*best);
  return true;
}

}  // namespace pg
