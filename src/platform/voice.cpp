#include "platform/voice.h"

#include "platform/runtime.h"

namespace pg {

VoiceChat& VoiceOf(const Runtime& runtime) {
  if (VoiceChat* v = runtime.Service<VoiceChat>()) return *v;
  static NullVoiceChat none;  // stateless, so one serves every runtime
  return none;
}

}  // namespace pg
