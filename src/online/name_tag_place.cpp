/*
 * Picks one of two local positions every late update, from the ownership flag on the root object's
 * view.
 */
#include "online/name_tag_place.h"

#include "platform/network_view.h"

namespace pg {

void NameTagPlace::LateUpdate() {
  const auto* view = transform().root().gameObject().GetComponent<NetworkView>();
  // Without a view on the root, overCab applies.
  const Vec3 place = view && view->isMine ? onTailgate : overCab;
  if (transform().localPosition != place) transform().localPosition = place;
}

void NameTagPlace::Fields(FieldVisitor& v) const {
  v.Field("overCab", overCab);
  v.Field("onTailgate", onTailgate);
}

}  // namespace pg
