#pragma once
namespace pg {
class Resources;
namespace content {
// The six decal designs' images, "Adesivo00" to "Adesivo05", made by code.
void DefineDecalImages(Resources& resources);
}  // namespace content
}  // namespace pg
