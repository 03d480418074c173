#pragma once
namespace pg {
class GameObject;
class Runtime;
namespace content {
// The people standing in the garage, each with its animation states and PeopleAnimation.
void BuildCrowd(Runtime& rt, GameObject* garage);
}  // namespace content
}  // namespace pg
