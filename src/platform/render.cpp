/*
 * Reports selected state of the drawn components to a field visitor.
 */
#include "platform/render.h"

namespace pg {

void Renderer::Fields(FieldVisitor& v) const {
  v.Field("enabled", enabled);
  std::vector<std::string> names;
  names.reserve(materials.size());
  // A null material becomes an empty name, so list positions still match the material slots.
  for (const Material* m : materials) names.push_back(m ? m->name() : std::string());
  v.Field("materials", names);
}

void Camera::Fields(FieldVisitor& v) const { v.Field("fieldOfView", fieldOfView); }

void Light::Fields(FieldVisitor& v) const {
  v.Field("color", color);
  v.Field("intensity", intensity);
}

}  // namespace pg
