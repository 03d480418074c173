#pragma once
// The game's one scene, written as code: which objects exist, their names, which field refers to
// which object, which button calls which operation with which argument.
namespace pg {

class Runtime;
class Resources;

// Fills the resource store: materials, truck templates, generated images and sounds. Once per process.
void BuildResources(Resources& resources);
// Builds the scene (at start and at every reload).
void BuildScene(Runtime& runtime);

}  // namespace pg
