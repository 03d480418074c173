// The interface's answers to the player beyond drawing the scene's widgets: the keyboard's and the
// pad's focus, fingers on the hold buttons, buttons that show their marks, prompts that keep the
// screen behind them out of reach, messages over the ads, and the song chooser's list.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "backends/house_ads.h"
#include "frontend/imgui_style.h"
#include "frontend/imgui_ui.h"
#include "platform/music_picker.h"
#include "platform/runtime.h"
#include "platform/ui.h"

namespace pg {

using namespace imgui_style;

namespace {

// A tick: short stroke down to the corner, long one up to the right.
void Tick(ImDrawList* dl, ImVec2 c, float size, ImU32 color, float thickness) {
  // Offsets are from the centre c, with y growing downwards: size 10 at (0, 0) gives (-5, 0),
  // (-1.2, 3.8) and (5.5, -4.2).
  const ImVec2 points[3] = {{c.x - size * 0.5f, c.y}, {c.x - size * 0.12f, c.y + size * 0.38f},
                            {c.x + size * 0.55f, c.y - size * 0.42f}};
  dl->AddPolyline(points, 3, color, 0, thickness);
}

// Left and top edges count as inside, right and bottom ones do not, so a point on the seam between
// two adjoining widgets belongs to one of them.
bool Contains(const UiItem& it, float x, float y) { return x >= it.x && x < it.x + it.w && y >= it.y && y < it.y + it.h; }

// Indexed by adjustChannel_, so the order has to match the hue, saturation and brightness slots of
// adjustHsv_.
const char* const kChannelNames[3] = {"Matiz", "Saturação", "Brilho"};

}  // namespace

// The focus key is an untyped address: a scene object's own, or that of entries_ standing for the
// song list. The list has no object, hence null; its key stays the same when entries_ is refilled.
GameObject* ImGuiUi::focusedObject() const {
  const void* key = focus_.focused();
  if (!key || key == &entries_) return nullptr;
  return const_cast<GameObject*>(static_cast<const GameObject*>(key));
}

// ---- the song chooser ---------------------------------------------------------------------------

ImGuiUi::SongChooser ImGuiUi::FindSongChooser(Runtime& rt, const std::vector<UiItem>& items, float s) const {
  // c.panel points into items, so the result is good for as long as that vector stays unchanged.
  SongChooser c;
  for (const auto& o : rt.objects()) {
    auto* mp = o->GetComponent<MusicPicker>();
    // The list is placed in the panel that holds the song name; a picker without that text, or
    // whose text has no parent, gives nowhere to put it.
    if (!mp || !mp->songName || !mp->songName->transform().parent()) continue;
    const GameObject* host = &mp->songName->transform().parent()->gameObject();
    for (const UiItem& it : items)
      if (it.object == host) c.panel = &it;
    // A picker counts when its panel is among this frame's items; otherwise the search goes on to
    // the next one. Picker and panel are set together, so a non-null picker implies a panel.
    if (c.panel) {
      c.picker = mp;
      break;
    }
  }
  if (!c.panel) return c;
  // Below the picker's own widgets, to the panel's foot.
  c.x = c.panel->x + 40 * s, c.y = c.panel->y + 280 * s;
  // At scale 1 a 600 x 700 panel leaves a list of 520 x 400. One only 320 high leaves 20, which
  // shown() turns down.
  c.w = c.panel->w - 80 * s, c.h = c.panel->h - 300 * s;
  c.row = 44 * s;
  return c;
}

// Acts on the change from hidden to shown, which chooserShown_ remembers, so BeginChoosing is
// queued once per opening and not in each frame.
void ImGuiUi::OpenOrCloseSongChooser(const SongChooser& chooser, std::vector<std::function<void()>>& actions) {
  if (!chooser.picker) {
    // Arms the next opening; folder_ is kept so that it comes back to the same place.
    chooserShown_ = false;
    return;
  }
  if (chooserShown_) return;
  // Opening the chooser is the player starting to choose. It opens where it was left, the first
  // time in the desktop's music folder.
  chooserShown_ = true;
  if (folder_.empty()) folder_ = MusicFolderFromEnvironment();
  // Listed again at each opening, so files added or removed in the meantime are picked up; the row
  // and the scroll return to the top.
  ListFolder(folder_);
  actions.push_back([picker = chooser.picker] { picker->BeginChoosing(); });
}

// Replaces entries_, so references into it and row numbers taken before the call no longer hold.
// Passing folder_ itself is fine, as assigning a path to itself changes nothing.
void ImGuiUi::ListFolder(const std::filesystem::path& folder) {
  folder_ = folder;
  entries_ = ListSongFolder(folder);
  songRow_ = 0;
  songScroll_ = 0;
}

namespace {
// The root needs its own test because its parent path is itself: "/home" has a parent to go to,
// "/" does not, nor does a bare relative name such as "music".
bool HasParent(const std::filesystem::path& folder) {
  return folder.has_parent_path() && folder != folder.root_path();
}
}  // namespace

// Rows count what is on screen, entries_ what the folder holds: with a "../" row on top, row 3 is
// entries_[2]; without it, entries_[3]. A folder is listed at once, while a song is queued for the
// picker.
void ImGuiUi::ChooseRow(int row, const SongChooser& chooser, std::vector<std::function<void()>>& actions) {
  const int up = HasParent(folder_) ? 1 : 0;
  if (up && row == 0) {
    ListFolder(folder_.parent_path());
    return;
  }
  const int index = row - up;
  // An empty folder without a parent has no rows, yet songRow_ is 0 there; pressing it ends here.
  if (index < 0 || index >= static_cast<int>(entries_.size())) return;
  const SongEntry& e = entries_[static_cast<size_t>(index)];
  if (e.folder) {
    // The joined path is built before ListFolder replaces entries_; e must not be used after this
    // call.
    ListFolder(folder_ / e.name);
  } else if (chooser.picker) {
    // The action gets its own copy of the path, since entries_ and folder_ can change before it
    // runs.
    const std::string path = (folder_ / e.name).string();
    actions.push_back([picker = chooser.picker, path] { picker->ChooseSong(path); });
  }
}

// True means the list used the input. False hands it back to HandleNavigation, which then moves
// the focus as for any other widget, so the edges of the list are its way out.
bool ImGuiUi::MoveInSongList(NavInput input, const SongChooser& chooser, std::vector<std::function<void()>>& actions) {
  const int rows = static_cast<int>(entries_.size()) + (HasParent(folder_) ? 1 : 0);
  switch (input) {
    case NavInput::Up:
      if (songRow_ <= 0) return false;  // out of the list, up to the panel's buttons
      --songRow_;
      break;
    case NavInput::Down:
      // With no rows this compares 0 with -1 and gives the focus away at once.
      if (songRow_ >= rows - 1) return false;
      ++songRow_;
      break;
    case NavInput::Left:
      // Row 0 is "../" only when there is a parent; without this test Left would choose the first
      // entry.
      if (!HasParent(folder_)) return false;
      ChooseRow(0, chooser, actions);
      break;
    default: return false;
  }
  // The scroll is not changed here: DrawSongList knows how many rows fit and brings the row into
  // view.
  scrollToRow_ = true;
  return true;
}

// Draws the folder's path in the first row's height and the entries below it, scrolled by whole
// rows, then carries out a click once the loop over entries_ is done.
void ImGuiUi::DrawSongList(const SongChooser& c, float s, std::vector<std::function<void()>>& actions) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImGuiIO& io = ImGui::GetIO();
  const float px = 24 * s;
  ImFont* f = FontFor(px);
  auto measure = [f, px](std::string_view t) { return f->CalcTextSizeA(px, FLT_MAX, 0, t.data(), t.data() + t.size()).x; };
  FillRoundRect(dl, {c.x, c.y}, {c.x + c.w, c.y + c.h}, Col(0.03f, 0.035f, 0.05f, 1), 10 * s);
  const float pad = 12 * s;
  dl->AddText(f, px, {c.x + pad, c.y + (c.row - px) / 2}, Col(1, 0.85f, 0.3f),
              FitWithEllipsis(folder_.string(), c.w - 2 * pad, measure).c_str());

  const bool up = HasParent(folder_);
  const int rows = static_cast<int>(entries_.size()) + (up ? 1 : 0);
  const float top = c.y + c.row, height = c.h - c.row;
  // A list 400 high with rows of 44 has 356 left under the path line, so 8 whole rows. At least 1
  // keeps the bounds of the scroll clamp below in order.
  const int visible = std::max(1, static_cast<int>(height / c.row));
  if (ImGui::IsMouseHoveringRect({c.x, top}, {c.x + c.w, c.y + c.h})) songScroll_ -= io.MouseWheel * 3;
  // HandleNavigation can leave -1 here when it enters an empty list from below; this brings it
  // back to 0.
  songRow_ = std::clamp(songRow_, 0, std::max(rows - 1, 0));
  if (scrollToRow_) {
    // Scrolls no further than needed: with 8 rows visible, row 10 needs a scroll between 3 and 10,
    // so 0 becomes 3, 12 becomes 10 and 5 stays.
    songScroll_ = std::clamp(songScroll_, static_cast<float>(songRow_ - visible + 1), static_cast<float>(songRow_));
    scrollToRow_ = false;
  }
  // Stops where the last row reaches the foot: 20 rows with 8 visible scroll to 12 at most, and a
  // list that fits stays at 0.
  songScroll_ = std::clamp(std::floor(songScroll_), 0.0f, static_cast<float>(std::max(rows - visible, 0)));

  const int first = static_cast<int>(songScroll_);
  int clicked = -1;
  dl->PushClipRect({c.x, top}, {c.x + c.w, c.y + c.h}, true);
  for (int r = first; r < std::min(rows, first + visible); ++r) {
    const ImVec2 min{c.x, top + static_cast<float>(r - first) * c.row}, max{c.x + c.w, min.y + c.row};
    // The rows share the label "##row"; the row number on the id stack is what tells them apart
    // for ImGui.
    ImGui::PushID(r);
    ImGui::SetCursorScreenPos(min);
    if (ImGui::InvisibleButton("##row", {c.w, c.row})) clicked = r;
    const bool hover = ImGui::IsItemHovered();
    ImGui::PopID();
    if (hover || (focusShown_ && focus_.focused() == &entries_ && r == songRow_))
      FillRoundRect(dl, min, max, Col(kButton, hover ? 0.35f : 0.5f), 6 * s);
    std::string label = "../";
    bool folder = true;
    if (!up || r > 0) {
      const SongEntry& e = entries_[static_cast<size_t>(r - (up ? 1 : 0))];
      label = e.folder ? e.name + "/" : e.name;
      folder = e.folder;
    }
    const ImU32 color = folder ? Col(0.75f, 0.85f, 1) : Col(1, 1, 1);
    dl->AddText(f, px, {min.x + pad, min.y + (c.row - px) / 2}, color, FitWithEllipsis(label, c.w - 2 * pad, measure).c_str());
  }
  // Tests the entries and not the rows, so the message also appears under a lone "../" row, one
  // row further down.
  if (entries_.empty())
    dl->AddText(f, px, {c.x + pad, top + static_cast<float>(up ? 1 : 0) * c.row + (c.row - px) / 2},
                Col(0.6f, 0.6f, 0.65f), "Nenhuma música nesta pasta (ogg, mp3, wav, flac)");
  dl->PopClipRect();
  // After the rows are drawn: choosing a folder lists another.
  if (clicked >= 0) {
    songRow_ = clicked;
    ChooseRow(clicked, c, actions);
  }
}

// ---- focus and navigation -------------------------------------------------------------------

std::vector<FocusTarget> ImGuiUi::Targets(const std::vector<UiItem>& items, const SongChooser& chooser) const {
  std::vector<FocusTarget> targets = FocusTargets(items);
  const UiItem* modal = TopModal(items);
  // While a prompt other than the chooser's own panel is on top, the list stays out of the
  // targets, so the keys cannot reach it behind the prompt. shown() also guarantees that the panel
  // is not null.
  if (chooser.shown() && (!modal || modal == chooser.panel))
    targets.push_back({&entries_, nullptr, chooser.panel->object, chooser.x, chooser.y + chooser.row, chooser.w,
                       chooser.h - chooser.row, true, false});
  return targets;
}

// Works through the queued requests in order, each one seeing the focus the previous one left.
// Presses and colour changes go to actions, while the focus, the list's row and folder, and the
// colour adjusting change at once.
void ImGuiUi::HandleNavigation(HouseAds* ads, const std::vector<UiItem>& items, const std::vector<FocusTarget>& targets,
                               const SongChooser& chooser, std::vector<std::function<void()>>& actions) {
  // A button held down with Enter lets go when it leaves the screen.
  if (keyHeld_ && std::none_of(items.begin(), items.end(), [this](const UiItem& it) {
        return it.object->GetComponent<HoldButton>() == keyHeld_;
      })) {
    actions.push_back([h = keyHeld_] { h->Up(); });
    keyHeld_ = nullptr;
  }
  std::vector<NavInput> inputs;
  // Taking the whole queue means that a request skipped below is dropped, not tried again in the
  // next frame.
  inputs.swap(nav_);
  bool adShowing = ads && ads->Snapshot().overlay.showing;
  for (NavInput in : inputs) {
    // Handled before the ad and the focus checks, so a button held by key is released even when an
    // ad has come up or the focus has moved since.
    if (in == NavInput::PressUp) {
      if (keyHeld_) actions.push_back([h = keyHeld_] { h->Up(); });
      keyHeld_ = nullptr;
      continue;
    }
    if (adShowing) {
      // A full-screen ad has one thing to press: its close.
      if (in == NavInput::Back || (in == NavInput::PressDown && focusShown_)) {
        actions.push_back([ads] { ads->CloseOverlay(); });
        // The overlay closes when the action runs, so the snapshot is corrected by hand: the
        // frame's remaining requests go to the interface and a second close is not queued.
        adShowing = false;
      }
      focusShown_ = true;
      continue;
    }
    if (in == NavInput::Back) {
      // The first Back leaves colour adjusting; it takes another to press the back button on
      // screen.
      if (adjusting_) {
        adjusting_ = nullptr;
      } else if (GameObject* o = VisibleBackButton(items)) {
        if (auto* b = o->GetComponent<Button>()) actions.push_back([b] { b->Press(); });
      }
      continue;
    }
    if (!focusShown_) {
      // The first key shows where the focus is; the next ones act.
      focusShown_ = true;
      continue;
    }
    const FocusTarget* target = nullptr;
    for (const FocusTarget& t : targets)
      if (t.key == focus_.focused()) target = &t;
    // The focused key may belong to something that is not a target this frame; the request is then
    // dropped.
    if (!target) continue;
    if (in == NavInput::PressDown) {
      Activate(*target, chooser, actions);
      continue;
    }
    // The arrows belong to the colour picker while it is being adjusted. Tab and the shoulder
    // (Next, Previous) fall through, end the adjusting and move the focus.
    if (adjusting_ && target->object == adjusting_ && in != NavInput::Next && in != NavInput::Previous) {
      AdjustColour(in, actions);
      continue;
    }
    adjusting_ = nullptr;
    if (target->key == &entries_ && MoveInSongList(in, chooser, actions)) continue;
    // Indexed by the value of NavInput, so it must follow the enum's first six entries. PressDown,
    // PressUp and Back have been dealt with above and do not get here.
    static constexpr FocusMove kMoves[] = {FocusMove::Next, FocusMove::Previous, FocusMove::Up,
                                           FocusMove::Down, FocusMove::Left,     FocusMove::Right};
    // Taken before the move, so that a move that leaves the focus on the list does not reset its
    // row.
    const bool fromList = target->key == &entries_;
    focus_.Move(kMoves[static_cast<int>(in)], targets);
    // Into the list from above starts at its top row, from below at its last.
    if (!fromList && focus_.focused() == &entries_) {
      // With 5 entries and a "../" row, Up lands on row 5. Other moves into the list, sideways or
      // by Tab, start at row 0.
      songRow_ = in == NavInput::Up ? static_cast<int>(entries_.size()) + (HasParent(folder_) ? 1 : 0) - 1 : 0;
      scrollToRow_ = true;
    }
  }
}

// Does what a click would do on the focused target. The components are tried in order and the
// first found decides, so an object with both a Button and a HoldButton acts as a Button.
void ImGuiUi::Activate(const FocusTarget& target, const SongChooser& chooser, std::vector<std::function<void()>>& actions) {
  if (target.key == &entries_) {
    ChooseRow(songRow_, chooser, actions);
    return;
  }
  GameObject* o = target.object;
  if (!o) return;
  if (auto* b = o->GetComponent<Button>()) {
    if (b->interactable) actions.push_back([b] { b->Press(); });
  } else if (auto* h = o->GetComponent<HoldButton>()) {
    // One button at a time may be held by key: PressUp releases what keyHeld_ names, so taking a
    // second would leave the first without its Up.
    if (h->interactable && !keyHeld_) {
      keyHeld_ = h;
      actions.push_back([h] { h->Down(); });
    }
  } else if (auto* t = o->GetComponent<Toggle>()) {
    // isOn is read when the action runs, not when it is queued.
    if (t->interactable) actions.push_back([t] { t->Set(!t->isOn); });
  } else if (o->GetComponent<InputField>()) {
    typeInto_ = o;
  } else if (auto* p = o->GetComponent<ColorPicker>()) {
    if (adjusting_ == o) {
      adjusting_ = nullptr;
      return;
    }
    adjusting_ = o;
    adjustChannel_ = 0;
    // The HSV values are kept for as long as the adjusting lasts. Working them out again from the
    // colour at each step would lose the hue at grey and black, where RGB does not hold it.
    ImGui::ColorConvertRGBtoHSV(p->color.r, p->color.g, p->color.b, adjustHsv_[0], adjustHsv_[1], adjustHsv_[2]);
  }
}

// Called with adjusting_ set. Up and Down pick the channel and stop at the ends; Left and Right
// change its value.
void ImGuiUi::AdjustColour(NavInput input, std::vector<std::function<void()>>& actions) {
  auto* picker = adjusting_->GetComponent<ColorPicker>();
  if (!picker) return;
  if (input == NavInput::Up || input == NavInput::Down) {
    adjustChannel_ = std::clamp(adjustChannel_ + (input == NavInput::Down ? 1 : -1), 0, 2);
    return;
  }
  if (input != NavInput::Left && input != NavInput::Right) return;
  const float d = input == NavInput::Right ? 1.0f : -1.0f;
  float& v = adjustHsv_[adjustChannel_];
  // Adding 1 keeps fmod's argument from going negative: one step left of 0 is about 0.958.
  // Twenty-four steps make the full circle, ten cover either of the other channels.
  if (adjustChannel_ == 0) v = std::fmod(v + d / 24 + 1, 1.0f);  // the hue goes round
  else v = std::clamp(v + d * 0.1f, 0.0f, 1.0f);
  // Starts from the picker's colour and replaces r, g and b. Two steps in one frame both count,
  // because they add up in adjustHsv_ and not in the picker.
  Color c = picker->color;
  ImGui::ColorConvertHSVtoRGB(adjustHsv_[0], adjustHsv_[1], adjustHsv_[2], c.r, c.g, c.b);
  actions.push_back([picker, c] { picker->Pick(c); });
}

void ImGuiUi::DrawFocus(const std::vector<FocusTarget>& targets, const SongChooser& chooser, float s) {
  if (!focusShown_) return;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The opacity swings between 0.4 and 1, about once a second.
  const float pulse = 0.7f + 0.3f * std::sin(static_cast<float>(ImGui::GetTime()) * 6);
  // With an ad up its close button is the one thing the keys can press, so the ring goes there
  // whatever focus_ holds.
  if (adOnScreen_) {
    const float r = adClose_[2] / 2;
    dl->AddCircle({adClose_[0] + r, adClose_[1] + r}, r + 7 * s, Col(kFocus, pulse), 32, 4 * s);
    return;
  }
  const FocusTarget* t = nullptr;
  for (const FocusTarget& c : targets)
    if (c.key == focus_.focused()) t = &c;
  if (!t) return;
  ImVec2 min{t->x, t->y}, max{t->x + t->w, t->y + t->h};
  // The target covers the whole list, so the row is worked out here. The 1 skips the path line:
  // row 5 scrolled by 3, at 44 a row, lies 132 below the chooser's top.
  if (t->key == &entries_) {
    // The list's focused row.
    const float y = chooser.y + chooser.row * (1 + static_cast<float>(songRow_) - songScroll_);
    // A row scrolled out of view gets no ring; the pixel of slack keeps rounding from hiding one
    // flush with an edge.
    if (y < chooser.y + chooser.row - 1 || y + chooser.row > chooser.y + chooser.h + 1) return;
    min = {chooser.x, y}, max = {chooser.x + chooser.w, y + chooser.row};
  }
  const float grow = 6 * s;
  dl->AddRect({min.x - grow, min.y - grow}, {max.x + grow, max.y + grow}, Col(kFocus, pulse), 20 * s, 0, 4 * s);
  if (adjusting_ && t->object == adjusting_) {
    // Which channel the arrows change: up and down choose, left and right change it.
    const std::string caption = std::string("<  ") + kChannelNames[adjustChannel_] + "  >";
    const float px = 26 * s;
    CentredText(dl, FontFor(px), px, {min.x, max.y + 4 * s}, {max.x, max.y + 4 * s + px * 1.4f}, Col(kFocus), caption);
  }
}

// ---- touch ------------------------------------------------------------------------------------

void ImGuiUi::HandleFingers(const std::vector<UiItem>& items, bool blocked, std::vector<std::function<void()>>& actions) {
  // Replays the frame's finger events in order, keeping in fingers_ which button each finger is
  // on. Down is queued here; a finger that leaves is merely taken out of the map.
  const UiItem* modal = TopModal(items);
  // The hold button a finger at (x, y) is on: the topmost widget there, if it is one.
  auto holdAt = [&](float x, float y) -> HoldButton* {
    if (blocked) return nullptr;
    // Goes from the last item to the first, so that a widget later in items hides those before it.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
      if (!Contains(*it, x, y)) continue;
      const GameObject& o = *it->object;
      if (modal && !Within(o, *modal->object)) return nullptr;  // under a prompt
      // A hold button that is not interactable still covers what lies beneath it.
      if (auto* h = o.GetComponent<HoldButton>()) return h->interactable ? h : nullptr;
      const auto* p = o.GetComponent<Panel>();
      // These widgets stop the finger. Texts, images and plain panels let it through to a hold
      // button below.
      if ((p && !p->plain) || o.GetComponent<Button>() || o.GetComponent<Toggle>() || o.GetComponent<InputField>() ||
          o.GetComponent<ColorPicker>())
        return nullptr;
    }
    return nullptr;
  };
  for (const FingerEvent& e : fingerEvents_) {
    // A lifted finger is on nothing, whatever its last position, so its entry is erased below.
    HoldButton* under = e.type == SDL_FINGERUP ? nullptr : holdAt(e.x, e.y);
    auto it = fingers_.find(e.id);
    // Moving about within one button changes nothing, so Down is not repeated.
    if (it != fingers_.end() && it->second == under) continue;
    if (it != fingers_.end()) fingers_.erase(it);
    if (!under) continue;
    fingers_[e.id] = under;
    // A finger sliding off a button lets it go at the end of the frame, unless another holds it.
    if (!held_.count(under)) {
      held_.insert(under);
      actions.push_back([under] { under->Down(); });
    }
  }
  fingerEvents_.clear();
  // A finger on a button that left the screen holds nothing.
  for (auto it = fingers_.begin(); it != fingers_.end();) {
    const bool shown = std::any_of(items.begin(), items.end(),
                                   [h = it->second](const UiItem& i) { return i.object->GetComponent<HoldButton>() == h; });
    // erase returns the iterator after the removed one, which keeps the loop valid.
    it = shown ? std::next(it) : fingers_.erase(it);
  }
}

// ---- how widgets read -----------------------------------------------------------------------

void ImGuiUi::DrawButton(const UiItem& it, Button& b, float s, std::vector<std::function<void()>>& actions) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 min{it.x, it.y}, max{it.x + it.w, it.y + it.h};
  ImGui::SetCursorScreenPos(min);
  // ImGui refuses an item of zero size, hence the minimum of 1. The label is the same for every
  // button, so the caller has to have an id of its own on the stack for each.
  const bool clicked = ImGui::InvisibleButton("##button", {std::max(it.w, 1.0f), std::max(it.h, 1.0f)});
  const bool hover = ImGui::IsItemHovered(), down = ImGui::IsItemActive();
  // An installed upgrade cannot be pressed again, but it reads as installed, not as unavailable.
  const bool installed = b.mark == Button::Mark::Installed;
  const bool lit = b.interactable || installed;
  // The order decides: installed wins over not interactable, that over pressed, and pressed over
  // hovered.
  const Color fill = installed ? kInstalled : !b.interactable ? kButtonOff : down ? kButtonDown : hover ? kButtonHover : kButton;
  // The drop shadow shows only below the (opaque) face: its lower band is enough.
  const float band = std::min(it.h, 16 * s + 4 * s);
  FillRoundRect(dl, {min.x, max.y + 4 * s - band}, {max.x, max.y + 4 * s}, Col(0, 0, 0, 0.35f), 16 * s,
                ImDrawFlags_RoundCornersBottom);
  FillRoundRect(dl, min, max, Col(fill), 16 * s);
  FillRoundRect(dl, {min.x + 4 * s, min.y + 3 * s}, {max.x - 4 * s, min.y + it.h * 0.45f},
                Col(1, 1, 1, lit ? 0.12f : 0.05f), 14 * s);
  const ImU32 ink = lit ? Col(1, 1, 1) : Col(0.62f, 0.62f, 0.65f);
  // The type grows with the button up to a limit: at scale 1 a height of 60 gives 25.2, a height
  // of 100 gives 34.
  float px = std::min(it.h * 0.42f, 34 * s);
  ImVec2 labelMin = min, labelMax = max;
  // A marker that the scene puts on the button's right half (a lock) keeps the label clear of it.
  for (const Transform* child : b.gameObject().transform().children()) {
    const GameObject& marker = child->gameObject();
    const auto* rect = marker.GetComponent<UiRect>();
    if (!rect || !marker.activeInHierarchy() || !marker.GetComponent<Image>()) continue;
    const float left = min.x + rect->x * s;
    // On a button 200 wide at x 100, a marker 140 from its left edge starts at 240, past the
    // middle at 200, so the label ends at 240. A marker on the left half is ignored.
    if (left > min.x + it.w / 2) labelMax.x = std::min(labelMax.x, left);
  }

  if (!b.image.empty()) {
    // The picture above, the label below in smaller type.
    const Texture* tex = b.runtime().resources().FindTexture(b.image);
    const ImVec2 a0{min.x + 8 * s, min.y + 8 * s}, a1{max.x - 8 * s, max.y - it.h * 0.3f};
    FillRoundRect(dl, a0, a1, Col(0.12f, 0.12f, 0.14f, 0.9f), 8 * s);
    if (tex && tex->width > 0 && tex->height > 0) {
      const float aw = a1.x - a0.x, ah = a1.y - a0.y;
      // The smaller ratio fits the whole picture without distortion: 200 x 100 in a square of 100
      // gives 0.5, so 100 x 50, centred.
      const float k = std::min(aw / static_cast<float>(tex->width), ah / static_cast<float>(tex->height));
      const float w = static_cast<float>(tex->width) * k, h = static_cast<float>(tex->height) * k;
      const ImVec2 i0{a0.x + (aw - w) / 2, a0.y + (ah - h) / 2};
      const auto id = reinterpret_cast<ImTextureID>(
          static_cast<uintptr_t>(TextureOf("scene." + b.image, tex->width, tex->height, tex->rgba.data())));
      dl->AddImage(id, i0, {i0.x + w, i0.y + h});
    }
    labelMin.y = a1.y;
    px = std::min(it.h * 0.22f, 22 * s);
  }
  if (installed) {
    // The label keeps to the upper 62 percent, leaving the rest for the word and its tick.
    labelMax.y = min.y + it.h * 0.62f;
    const float small = px * 0.62f;
    ImFont* f = FontFor(small);
    const ImVec2 extent = f->CalcTextSizeA(small, FLT_MAX, 0, "Instalado");
    // Half a type size to the right of centre, which makes room for the tick on the left.
    const float x = (min.x + max.x - extent.x) / 2 + small * 0.5f, y = labelMax.y - 2 * s;
    Tick(dl, {x - small * 0.9f, y + extent.y / 2}, small * 0.9f, Col(1, 1, 1), 3 * s);
    dl->AddText(f, small, {x, y}, Col(1, 1, 1, 0.92f), "Instalado");
  }
  CentredText(dl, FontFor(px), px, labelMin, labelMax, ink, b.label);
  if (b.mark == Button::Mark::Chosen) {
    // The choice in effect: a white ring, and a tick in a badge on its corner.
    const float grow = 3 * s, r = 13 * s;
    dl->AddRect({min.x - grow, min.y - grow}, {max.x + grow, max.y + grow}, Col(1, 1, 1), 18 * s, 0, 4 * s);
    const ImVec2 c{max.x - r * 0.6f, min.y + r * 0.6f};
    dl->AddCircleFilled(c, r, Col(1, 1, 1), 20);
    Tick(dl, c, r * 1.1f, Col(kButtonDown), 3 * s);
  }
  // The invisible button reports clicks on disabled and installed buttons too, so this test is
  // what refuses them. The press is queued, so the binding does not run in the middle of drawing;
  // the button has to outlive the queue.
  if (clicked && b.interactable) actions.push_back([&b] { b.Press(); });
}

// Covers the whole window, so it must be drawn after what it darkens and before the prompt itself:
// a draw list paints in the order of its calls.
void ImGuiUi::DrawModalBackdrop(const UiItem& /*it*/, int width, int height) {
  // The screen behind a prompt darkens: it is out of reach until the prompt closes.
  ImGui::GetWindowDrawList()->AddRectFilled({0, 0}, {static_cast<float>(width), static_cast<float>(height)},
                                            Col(0, 0, 0, 0.55f));
}

void ImGuiUi::DrawOnTopText(const UiItem& it, const Text& text, float s) {
  // A short message in a badge, centred in its place, readable over a full-screen ad.
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Small texts are raised to 30 units before scaling.
  const float px = std::max(text.fontSize, 30.0f) * s;
  ImFont* f = FontFor(px);
  const ImVec2 extent = f->CalcTextSizeA(px, FLT_MAX, 0, text.text.c_str());
  // The badge adds 24 units on either side but keeps to the text's place, unless the text alone is
  // wider. In a place 220 wide, a text of 200 gets 220 and one of 300 gets 300.
  const float w = std::min(extent.x + 48 * s, std::max(it.w, extent.x)), h = px * 1.7f;
  const ImVec2 c{it.x + it.w / 2, it.y + it.h / 2};
  const ImVec2 min{c.x - w / 2, c.y - h / 2}, max{c.x + w / 2, c.y + h / 2};
  FillRoundRect(dl, {min.x, min.y + 4 * s}, {max.x, max.y + 4 * s}, Col(0, 0, 0, 0.4f), h / 2);
  FillRoundRect(dl, min, max, Col(kModalPanel, 0.95f), h / 2);
  dl->AddRect(min, max, Col(kButton), h / 2, 0, 3 * s);
  CentredText(dl, f, px, min, max, Col(text.color), text.text);
}

}  // namespace pg
