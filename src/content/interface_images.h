#pragma once
namespace pg {
class Resources;
namespace content {
// The interface's own icons, made by code: "cadeado", the lock on a locked panel's button.
void DefineInterfaceImages(Resources& resources);
}  // namespace content
}  // namespace pg
