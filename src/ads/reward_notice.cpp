/*
 * Shows a message when the ad controller's count of early closes differs from the last one seen,
 * and hides it again through a delayed call by name.
 */
#include "ads/reward_notice.h"

#include "ads/ads_controller.h"

namespace pg {

void RewardNotice::Update() {
  const ADSController* ads = ADSController::Instance;
  if (!ads || ads->rewardedClosedEarly == seen_) return;
  seen_ = ads->rewardedClosedEarly;
  if (!message) return;
  message->SetActive(true);
  // A hide still pending from an earlier close would cut this message short.
  CancelInvoke("HideMessage");
  Invoke("HideMessage", seconds);
}

void RewardNotice::HideMessage() {
  if (message) message->SetActive(false);
}

std::span<const Operation> RewardNotice::operations() const {
  static const Operations table = {Op("HideMessage", &RewardNotice::HideMessage, false)};
  return table;
}

void RewardNotice::Fields(FieldVisitor& v) const { v.Field("message", message); }

}  // namespace pg
