#pragma once
// FakeAds: the ads SDK's test double.
//
// Nothing happens by itself: the test decides when the SDK finishes initialising, when a load
// completes or fails (a failure raises the ad's load-failed event), and when a rewarded video earns its reward or is closed. Every call the game
// makes is recorded in order, with the id of the ad object it concerns, so a test can assert
// "the same interstitial was shown twice" or "two loads of the rewarded video".
//
// It keeps the SDK's contract (platform/ads.h):
//  - events run on a thread other than the caller's (by default a fresh thread that the control
//    joins before it returns, so the test goes on only after the handlers ran);
//  - a dropped ad object gets no more events, and a drop waits for a handler of it that is running;
//  - a full-screen ad is shown once: Show clears IsLoaded; a new load starts from not loaded.
//
// Misuse of a control (completing a load that nobody started, naming an unknown id) is reported
// as a test failure.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ads.h"

namespace pg {

class FakeAds final : public ads::AdsSdk {
 public:
  enum class Format { None, Banner, Interstitial, Rewarded };
  enum class CallKind {
    SetPauseOnBackground, Initialize, Create, SubscribeEarned, SubscribeClosed, SubscribeLoadFailed, Load, IsLoaded, Show
  };
  enum class Delivery { OwnThread, CallerThread };

  struct Call {
    CallKind kind;
    Format format = Format::None;  // None for calls on the SDK itself
    ads::AdId id = 0;              // 0 for calls on the SDK itself
    bool flag = false;             // SetPauseOnBackground: the value; IsLoaded: the answer given
    ads::AdRequest request;        // Load: the request
  };

  struct Record {
    ads::AdId id = 0;
    Format format = Format::None;
    std::string unitId;
    ads::AdSize size;                                 // banners
    ads::AdPosition position = ads::AdPosition::Top;  // banners
    int loads = 0;
    bool loadPending = false;
    bool loaded = false;
    int shows = 0;
    bool dropped = false;
    std::vector<ads::AdRequest> requests;
  };

  explicit FakeAds(Delivery delivery = Delivery::OwnThread) : s_(std::make_shared<Shared>()) {
    s_->delivery = delivery;
  }

  // --- ads::AdsSdk ---------------------------------------------------------------------------
  void SetiOSAppPauseOnBackground(bool pause) override {
    std::lock_guard lock(s_->m);
    s_->pauseOnBackground = pause;
    s_->calls.push_back({CallKind::SetPauseOnBackground, Format::None, 0, pause, {}});
  }
  void Initialize(std::function<void(const ads::InitializationStatus&)> onComplete) override {
    std::lock_guard lock(s_->m);
    s_->pendingInit.push_back(std::move(onComplete));
    s_->calls.push_back({CallKind::Initialize, Format::None, 0, false, {}});
  }
  std::shared_ptr<ads::BannerView> CreateBannerView(std::string_view unitId, ads::AdSize size,
                                                    ads::AdPosition position) override {
    return std::make_shared<Banner>(s_, s_->Create(Format::Banner, unitId, size, position));
  }
  std::shared_ptr<ads::InterstitialAd> CreateInterstitialAd(std::string_view unitId) override {
    return std::make_shared<Interstitial>(s_, s_->Create(Format::Interstitial, unitId, {}, {}));
  }
  std::shared_ptr<ads::RewardedAd> CreateRewardedAd(std::string_view unitId) override {
    return std::make_shared<Rewarded>(s_, s_->Create(Format::Rewarded, unitId, {}, {}));
  }

  // --- controls --------------------------------------------------------------------------------
  // Runs every initialisation callback given so far. Returns how many ran.
  int CompleteInitialize(ads::InitializationStatus status = {true, "fake ads"}) {
    std::vector<std::function<void(const ads::InitializationStatus&)>> callbacks;
    {
      std::lock_guard lock(s_->m);
      callbacks.swap(s_->pendingInit);
      s_->initialized = true;
    }
    s_->Deliver([&] {
      for (auto& cb : callbacks)
        if (cb) cb(status);
    });
    return static_cast<int>(callbacks.size());
  }
  // The pending load of that ad fills (IsLoaded turns true) or fails (stays false).
  void CompleteLoad(ads::AdId id) { FinishLoad(id, true); }
  void FailLoad(ads::AdId id) { FinishLoad(id, false); }

  // Raises that rewarded ad's earned-reward (or closed) event. Returns false, raising nothing,
  // when the object was dropped.
  bool EarnReward(ads::AdId id, ads::Reward reward = {"fake", 1}) {
    return s_->Raise(id, [&](Entry& e) {
      auto handlers = e.earned;
      return std::function<void()>([handlers, reward] {
        for (auto& h : handlers) h(reward);
      });
    });
  }
  bool Close(ads::AdId id) {
    return s_->Raise(id, [&](Entry& e) {
      auto handlers = e.closed;
      return std::function<void()>([handlers] {
        for (auto& h : handlers) h();
      });
    });
  }

  // --- reading ---------------------------------------------------------------------------------
  std::vector<Call> calls() const {
    std::lock_guard lock(s_->m);
    return s_->calls;
  }
  // Calls of one kind on ads of one format (or on the SDK, with Format::None).
  std::vector<Call> CallsOf(CallKind kind, Format format) const {
    std::vector<Call> out;
    for (const Call& c : calls())
      if (c.kind == kind && c.format == format) out.push_back(c);
    return out;
  }
  int Count(CallKind kind, Format format) const { return static_cast<int>(CallsOf(kind, format).size()); }

  // Every ad object created, dropped or not, in creation order.
  std::vector<Record> Created(Format format) const {
    std::lock_guard lock(s_->m);
    std::vector<Record> out;
    for (const Entry& e : s_->entries)
      if (e.record.format == format) out.push_back(e.record);
    return out;
  }
  // The most recently created ad of that format; id 0 when there is none.
  Record Last(Format format) const {
    auto all = Created(format);
    return all.empty() ? Record{} : all.back();
  }
  Record Get(ads::AdId id) const {
    std::lock_guard lock(s_->m);
    if (Entry* e = s_->Find(id)) return e->record;
    ADD_FAILURE() << "FakeAds: no ad with id " << id;
    return {};
  }
  int Handlers(ads::AdId id, CallKind subscribe) const {
    std::lock_guard lock(s_->m);
    Entry* e = s_->Find(id);
    if (!e) return 0;
    if (subscribe == CallKind::SubscribeLoadFailed) return static_cast<int>(e->loadFailed.size());
    return static_cast<int>(subscribe == CallKind::SubscribeEarned ? e->earned.size() : e->closed.size());
  }
  bool initialized() const {
    std::lock_guard lock(s_->m);
    return s_->initialized;
  }
  bool pauseOnBackground() const {
    std::lock_guard lock(s_->m);
    return s_->pauseOnBackground;
  }
  // The thread the last event ran on.
  std::thread::id lastEventThread() const {
    std::lock_guard lock(s_->m);
    return s_->lastEventThread;
  }

 private:
  struct Entry {
    Record record;
    std::vector<ads::RewardedAd::EarnedRewardHandler> earned;
    std::vector<ads::RewardedAd::ClosedHandler> closed;
    std::vector<ads::Ad::LoadFailedHandler> loadFailed;
    int dispatching = 0;
  };

  struct Shared {
    mutable std::mutex m;
    std::condition_variable dispatchDone;
    Delivery delivery = Delivery::OwnThread;
    std::deque<Entry> entries;  // stable addresses; id n is entries[n - 1]
    std::vector<Call> calls;
    std::vector<std::function<void(const ads::InitializationStatus&)>> pendingInit;
    bool initialized = false;
    bool pauseOnBackground = false;
    std::thread::id lastEventThread;
    std::thread::id deliveringThread;

    Entry* Find(ads::AdId id) {
      if (id == 0 || id > entries.size()) return nullptr;
      return &entries[id - 1];
    }

    ads::AdId Create(Format format, std::string_view unitId, ads::AdSize size, ads::AdPosition position) {
      std::lock_guard lock(m);
      Entry& e = entries.emplace_back();
      e.record.id = entries.size();
      e.record.format = format;
      e.record.unitId = std::string(unitId);
      e.record.size = size;
      e.record.position = position;
      Call c{CallKind::Create, format, e.record.id, false, {}};
      calls.push_back(c);
      return e.record.id;
    }

    void Drop(ads::AdId id) {
      std::vector<ads::RewardedAd::EarnedRewardHandler> earned;
      std::vector<ads::RewardedAd::ClosedHandler> closed;
      std::vector<ads::Ad::LoadFailedHandler> loadFailed;
      std::unique_lock lock(m);
      Entry& e = *Find(id);
      e.record.dropped = true;
      earned.swap(e.earned);
      closed.swap(e.closed);
      loadFailed.swap(e.loadFailed);
      if (std::this_thread::get_id() != deliveringThread)
        dispatchDone.wait(lock, [&] { return e.dispatching == 0; });
      lock.unlock();
    }

    // Runs `work` on the event thread (or inline) and returns when it has run.
    void Deliver(const std::function<void()>& work) {
      auto run = [&] {
        {
          std::lock_guard lock(m);
          lastEventThread = deliveringThread = std::this_thread::get_id();
        }
        work();
        std::lock_guard lock(m);
        deliveringThread = {};
      };
      if (delivery == Delivery::OwnThread) {
        std::thread(run).join();
      } else {
        run();
      }
    }

    template <class MakeCall>
    bool Raise(ads::AdId id, MakeCall make) {
      std::function<void()> call;
      {
        std::lock_guard lock(m);
        Entry* e = Find(id);
        if (!e) {
          ADD_FAILURE() << "FakeAds: no ad with id " << id;
          return false;
        }
        if (e->record.format != Format::Rewarded) ADD_FAILURE() << "FakeAds: ad " << id << " is not a rewarded ad";
        if (e->record.dropped) return false;
        call = make(*e);
        ++e->dispatching;
      }
      DeliverCounted(id, call);
      return true;
    }

    // Delivers an event of ad `id` whose dispatch the caller counted (under the lock), and
    // uncounts it, so that a drop waiting for it goes on.
    void DeliverCounted(ads::AdId id, const std::function<void()>& call) {
      Deliver(call);
      std::lock_guard lock(m);
      --Find(id)->dispatching;
      dispatchDone.notify_all();
    }

    void AddCall(CallKind kind, ads::AdId id, bool flag = false, ads::AdRequest request = {}) {
      calls.push_back({kind, Find(id)->record.format, id, flag, std::move(request)});
    }
  };

  template <class Base>
  class Ad : public Base {
   public:
    Ad(std::shared_ptr<Shared> s, ads::AdId id) : s_(std::move(s)), id_(id) {
      std::lock_guard lock(s_->m);
      unitId_ = s_->Find(id_)->record.unitId;
    }
    ~Ad() override { s_->Drop(id_); }
    Ad(const Ad&) = delete;
    Ad& operator=(const Ad&) = delete;

    ads::AdId id() const override { return id_; }
    const std::string& unitId() const override { return unitId_; }
    void LoadAd(const ads::AdRequest& request) override {
      std::lock_guard lock(s_->m);
      ::pg::FakeAds::Record& r = s_->Find(id_)->record;
      ++r.loads;
      r.loadPending = true;
      r.loaded = false;
      r.requests.push_back(request);
      s_->AddCall(CallKind::Load, id_, false, request);
    }
    bool IsLoaded() const override {
      std::lock_guard lock(s_->m);
      bool loaded = s_->Find(id_)->record.loaded;
      s_->AddCall(CallKind::IsLoaded, id_, loaded);
      return loaded;
    }
    void Show() override {
      std::lock_guard lock(s_->m);
      ::pg::FakeAds::Record& r = s_->Find(id_)->record;
      ++r.shows;
      if (r.format != Format::Banner) r.loaded = false;
      s_->AddCall(CallKind::Show, id_);
    }
    void AddLoadFailedHandler(ads::Ad::LoadFailedHandler handler) override {
      std::lock_guard lock(s_->m);
      s_->Find(id_)->loadFailed.push_back(std::move(handler));
      s_->AddCall(CallKind::SubscribeLoadFailed, id_);
    }

   protected:
    std::shared_ptr<Shared> s_;
    ads::AdId id_;
    std::string unitId_;
  };

  class Banner final : public Ad<ads::BannerView> {
   public:
    using Ad::Ad;
    ads::AdSize size() const override { return Get().size; }
    ads::AdPosition position() const override { return Get().position; }

   private:
    ::pg::FakeAds::Record Get() const {
      std::lock_guard lock(s_->m);
      return s_->Find(id_)->record;
    }
  };
  class Interstitial final : public Ad<ads::InterstitialAd> {
   public:
    using Ad::Ad;
  };
  class Rewarded final : public Ad<ads::RewardedAd> {
   public:
    using Ad::Ad;
    void AddEarnedRewardHandler(EarnedRewardHandler handler) override {
      std::lock_guard lock(s_->m);
      s_->Find(id_)->earned.push_back(std::move(handler));
      s_->AddCall(CallKind::SubscribeEarned, id_);
    }
    void AddClosedHandler(ClosedHandler handler) override {
      std::lock_guard lock(s_->m);
      s_->Find(id_)->closed.push_back(std::move(handler));
      s_->AddCall(CallKind::SubscribeClosed, id_);
    }
  };

  void FinishLoad(ads::AdId id, bool filled) {
    std::function<void()> failed;
    {
      std::lock_guard lock(s_->m);
      Entry* e = s_->Find(id);
      if (!e) {
        ADD_FAILURE() << "FakeAds: no ad with id " << id;
        return;
      }
      if (!e->record.loadPending) {
        ADD_FAILURE() << "FakeAds: ad " << id << " has no pending load";
        return;
      }
      e->record.loadPending = false;
      e->record.loaded = filled && !e->record.dropped;
      if (filled || e->record.dropped) return;
      failed = [handlers = e->loadFailed] {
        for (auto& h : handlers) h();
      };
      ++e->dispatching;
    }
    s_->DeliverCounted(id, failed);
  }

  std::shared_ptr<Shared> s_;
};

}  // namespace pg
