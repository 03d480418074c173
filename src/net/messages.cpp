/*
 * Turns protocol messages into bytes and bytes back into messages. Encode() writes the type byte
 * that TypeOf() derives from the variant, then EncodeVisitor appends the fields; Decode() takes
 * the type byte, has IsKnown() accept it, lets ReadBody() read the fields and then insists that
 * nothing is left over. The wire carries no field names or tags, so an EncodeVisitor overload and
 * the matching ReadBody() case must handle the same fields in the same order. The write side
 * checks no ranges; limits are applied while reading, where the Reader remembers the failure that
 * Decode() reports.
 */
#include "net/messages.h"

#include <limits>

#include "net/protocol.h"

namespace pg::net {

const char* MsgTypeName(MsgType t) {
  switch (t) {
    case MsgType::kHello: return "hello";
    case MsgType::kSetNickname: return "set-nickname";
    case MsgType::kJoinRandom: return "join-random";
    case MsgType::kCreateRoom: return "create-room";
    case MsgType::kLeaveRoom: return "leave-room";
    case MsgType::kInstantiate: return "instantiate";
    case MsgType::kDestroy: return "destroy";
    case MsgType::kStateFull: return "full-state";
    case MsgType::kStateDelta: return "state-delta";
    case MsgType::kStateRequest: return "state-request";
    case MsgType::kVoice: return "voice";
    case MsgType::kWelcome: return "welcome";
    case MsgType::kJoinRandomFailed: return "join-random-failed";
    case MsgType::kRequestRefused: return "request-refused";
    case MsgType::kJoinedRoom: return "joined-room";
    case MsgType::kPlayerList: return "player-list";
    case MsgType::kPlayerLeft: return "player-left";
    case MsgType::kJoinRoom: return "join-room";
    case MsgType::kRedirect: return "redirect";
    case MsgType::kResume: return "resume";
    case MsgType::kJoinAsBot: return "join-as-bot";
    case MsgType::kResumeToken: return "resume-token";
    case MsgType::kResumed: return "resumed";
    case MsgType::kPlayerStatus: return "player-status";
    case MsgType::kStatePace: return "state-pace";
  }
  // Reached for a value cast from a byte that names no enumerator, for example 8, so a log line
  // can still be built from it.
  return "?";
}

namespace {

// One overload per alternative of Message. std::visit needs a match for each of them, so a struct
// added to the variant without an overload here fails to compile instead of going out under a
// wrong type.
struct TypeVisitor {
  MsgType operator()(const Hello&) const { return MsgType::kHello; }
  MsgType operator()(const Welcome&) const { return MsgType::kWelcome; }
  MsgType operator()(const SetNickname&) const { return MsgType::kSetNickname; }
  MsgType operator()(const JoinRandom&) const { return MsgType::kJoinRandom; }
  MsgType operator()(const CreateRoom&) const { return MsgType::kCreateRoom; }
  MsgType operator()(const LeaveRoom&) const { return MsgType::kLeaveRoom; }
  MsgType operator()(const Instantiate&) const { return MsgType::kInstantiate; }
  MsgType operator()(const Destroy&) const { return MsgType::kDestroy; }
  MsgType operator()(const StateFull&) const { return MsgType::kStateFull; }
  MsgType operator()(const StateDelta&) const { return MsgType::kStateDelta; }
  MsgType operator()(const StateRequest&) const { return MsgType::kStateRequest; }
  MsgType operator()(const JoinRandomFailed&) const { return MsgType::kJoinRandomFailed; }
  MsgType operator()(const RequestRefused&) const { return MsgType::kRequestRefused; }
  MsgType operator()(const JoinedRoom&) const { return MsgType::kJoinedRoom; }
  MsgType operator()(const PlayerList&) const { return MsgType::kPlayerList; }
  MsgType operator()(const PlayerLeft&) const { return MsgType::kPlayerLeft; }
  MsgType operator()(const JoinRoom&) const { return MsgType::kJoinRoom; }
  MsgType operator()(const Redirect&) const { return MsgType::kRedirect; }
  MsgType operator()(const Voice&) const { return MsgType::kVoice; }
  MsgType operator()(const Resume&) const { return MsgType::kResume; }
  MsgType operator()(const JoinAsBot&) const { return MsgType::kJoinAsBot; }
  MsgType operator()(const ResumeToken&) const { return MsgType::kResumeToken; }
  MsgType operator()(const Resumed&) const { return MsgType::kResumed; }
  MsgType operator()(const PlayerStatus&) const { return MsgType::kPlayerStatus; }
  MsgType operator()(const StatePace&) const { return MsgType::kStatePace; }
};

// Writes the id as an unsigned varint without checking it. ReadId() refuses 0 and anything above
// the largest signed 32-bit value, so such an id can be encoded but makes the receiver reject the
// message.
void WriteId(Writer& w, NetworkId id) { w.VarU32(static_cast<std::uint32_t>(id)); }

// A count, then actor and nickname for each entry in the order of the vector. ReadPlayers() bounds
// the count by kMaxPlayers; a longer list is written here all the same and refused on the other
// side.
void WritePlayers(Writer& w, const std::vector<PlayerEntry>& players) {
  w.VarU32(static_cast<std::uint32_t>(players.size()));
  for (const PlayerEntry& p : players) {
    w.VarU32(p.actor);
    w.Text(p.nickname);
  }
}

// A varint length followed by the raw bytes, the form that Reader::Blob() takes back.
void WriteBlob(Writer& w, const Bytes& b) {
  w.VarU32(static_cast<std::uint32_t>(b.size()));
  w.bytes().insert(w.bytes().end(), b.begin(), b.end());
}

// Shared by the Voice overload below and EncodeVoice(), so both ways of sending a frame give the
// same bytes. It takes a view, which lets the caller pass audio without first copying it into a
// Voice.
void WriteVoiceBody(Writer& w, std::uint32_t actor, std::uint32_t sequence, std::uint8_t flags, ByteView audio) {
  w.VarU32(actor);
  w.U32(sequence);
  w.U8(flags);
  w.VarU32(static_cast<std::uint32_t>(audio.size()));
  w.bytes().insert(w.bytes().end(), audio.begin(), audio.end());
}

// Appends only the body; Encode() has already put the type byte in front. It keeps a reference to
// the Writer, which therefore has to outlive the visitor.
struct EncodeVisitor {
  Writer& w;
  void operator()(const Hello& m) const {
    // The magic is no field of Hello: the decoder compares it and drops it. It goes first so that
    // a peer speaking something else is refused before its version is looked at.
    w.U32(kMagic);
    w.U16(m.version);
  }
  void operator()(const Welcome& m) const {
    w.U16(m.version);
    w.VarU32(m.maxMessageBytes);
  }
  void operator()(const SetNickname& m) const { w.Text(m.nickname); }
  void operator()(const JoinRandom&) const {}
  void operator()(const CreateRoom& m) const {
    w.Text(m.name);
    // Bit 0 is visible, bit 1 is open: a visible but closed room gives 1, a hidden open one 2,
    // both 3. The decoder refuses a byte with other bits set.
    w.U8(static_cast<std::uint8_t>((m.visible ? 1 : 0) | (m.open ? 2 : 0)));
    w.U8(m.maxPlayers);
  }
  void operator()(const LeaveRoom&) const {}
  void operator()(const Instantiate& m) const {
    WriteId(w, m.id);
    w.VarU32(m.owner);
    w.Text(m.resource);
    w.Vector(m.position);
    w.Rotation(m.rotation);
    w.U8(m.group);
    w.Values(m.data);
  }
  void operator()(const Destroy& m) const { WriteId(w, m.id); }
  // valuesError is a note the decoder leaves for its caller and is not written.
  void operator()(const StateFull& m) const {
    WriteId(w, m.id);
    w.U8(m.seq);
    WriteStateValues(w, m.values);
  }
  void operator()(const StateDelta& m) const {
    WriteId(w, m.id);
    w.U8(m.seq);
    // No length goes before the changes: the decoder takes everything up to the end of the
    // message. They must stay the last field, since a field added after them would be read as part
    // of them.
    w.bytes().insert(w.bytes().end(), m.changes.begin(), m.changes.end());
  }
  void operator()(const StateRequest& m) const { WriteId(w, m.id); }
  void operator()(const JoinRandomFailed& m) const {
    // The signed code travels as its 16-bit pattern: -1 goes out as 65535, and the cast in
    // ReadBody() makes it -1 again.
    w.U16(static_cast<std::uint16_t>(m.code));
    w.Text(m.message);
  }
  void operator()(const RequestRefused& m) const {
    w.U8(static_cast<std::uint8_t>(m.request));
    w.U16(static_cast<std::uint16_t>(m.code));
    w.Text(m.message);
  }
  void operator()(const JoinedRoom& m) const {
    w.Text(m.name);
    w.VarU32(m.actor);
    w.U8(m.maxPlayers);
    WritePlayers(w, m.players);
  }
  void operator()(const PlayerList& m) const { WritePlayers(w, m.players); }
  void operator()(const PlayerLeft& m) const { w.VarU32(m.actor); }
  void operator()(const JoinRoom& m) const {
    w.Text(m.name);
    w.Text(m.ticket);
  }
  void operator()(const Redirect& m) const {
    w.Text(m.address);
    w.Text(m.room);
    w.Text(m.ticket);
  }
  void operator()(const Voice& m) const { WriteVoiceBody(w, m.actor, m.sequence, m.flags, m.audio); }
  void operator()(const Resume& m) const { WriteBlob(w, m.token); }
  void operator()(const JoinAsBot& m) const { WriteBlob(w, m.ticket); }
  void operator()(const ResumeToken& m) const { WriteBlob(w, m.token); }
  void operator()(const Resumed& m) const {
    w.Text(m.name);
    w.VarU32(m.actor);
    w.U8(m.maxPlayers);
    WritePlayers(w, m.players);
    w.VarU32(static_cast<std::uint32_t>(m.objects.size()));
    for (NetworkId id : m.objects) WriteId(w, id);
  }
  void operator()(const PlayerStatus& m) const {
    w.VarU32(m.actor);
    w.U8(m.flags);
  }
  void operator()(const StatePace& m) const { w.VarI32(m.shiftMs); }
};

// Refusing values above 2147483647 before the cast keeps an accepted id positive as a signed
// 32-bit number. `id` is assigned only on success.
bool ReadId(Reader& r, NetworkId& id) {
  std::uint32_t v = 0;
  if (!r.VarU32(v)) return false;
  if (v == 0 || v > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
    return r.Fail(WireError::kOutOfRange);
  id = static_cast<NetworkId>(v);
  return true;
}

// Actor numbers start at 1, as 0 stands for being outside a room. The value is read straight into
// `actor`, so after a failure it may hold the refused number; the callers here then drop the whole
// message.
bool ReadActor(Reader& r, std::uint32_t& actor) {
  if (!r.VarU32(actor)) return false;
  if (actor == 0 || actor > kMaxActorNumber) return r.Fail(WireError::kOutOfRange);
  return true;
}

bool ReadPlayers(Reader& r, std::vector<PlayerEntry>& players) {
  std::uint32_t n = 0;
  // The cap is applied before the resize, so a few bytes claiming a huge list cannot make us
  // allocate one.
  if (!r.Count(n, kMaxPlayers)) return false;
  players.resize(n);
  for (PlayerEntry& p : players) {
    if (!ReadActor(r, p.actor) || !r.Text(p.nickname)) return false;
  }
  return true;
}

// Guards both the type byte in Decode() and the request type inside RequestRefused. MsgType has a
// fixed 8-bit base, so casting any byte to it is well defined, and 0, 8 and 27 upwards fall
// through to false. A new type must be listed here too, or Decode() refuses it even when
// ReadBody() has a case for it.
bool IsKnown(MsgType t) {
  switch (t) {
    case MsgType::kHello:
    case MsgType::kSetNickname:
    case MsgType::kJoinRandom:
    case MsgType::kCreateRoom:
    case MsgType::kLeaveRoom:
    case MsgType::kInstantiate:
    case MsgType::kDestroy:
    case MsgType::kStateFull:
    case MsgType::kStateDelta:
    case MsgType::kStateRequest:
    case MsgType::kVoice:
    case MsgType::kWelcome:
    case MsgType::kJoinRandomFailed:
    case MsgType::kRequestRefused:
    case MsgType::kJoinedRoom:
    case MsgType::kPlayerList:
    case MsgType::kPlayerLeft:
    case MsgType::kJoinRoom:
    case MsgType::kRedirect:
    case MsgType::kResume:
    case MsgType::kJoinAsBot:
    case MsgType::kResumeToken:
    case MsgType::kResumed:
    case MsgType::kPlayerStatus:
    case MsgType::kStatePace: return true;
  }
  return false;
}

// Reads the body of one message type; the caller checks r.End().
bool ReadBody(MsgType type, Reader& r, Message& out) {
  // Each case fills a local message and assigns `out` only once its fields are read and checked,
  // so a false return leaves `out` as it was.
  switch (type) {
    case MsgType::kHello: {
      std::uint32_t magic = 0;
      Hello m;
      if (!r.U32(magic)) return false;
      // Only the magic is judged here. The version is handed on as it came, so a hello of another
      // version still decodes and the receiver decides what to answer.
      if (magic != kMagic) return r.Fail(WireError::kBadMagic);
      if (!r.U16(m.version)) return false;
      out = m;
      return true;
    }
    case MsgType::kWelcome: {
      Welcome m;
      if (!r.U16(m.version) || !r.VarU32(m.maxMessageBytes)) return false;
      out = m;
      return true;
    }
    case MsgType::kSetNickname: {
      SetNickname m;
      if (!r.Text(m.nickname)) return false;
      out = std::move(m);
      return true;
    }
    // These two have no body, so a single byte after the type already counts as trailing and fails
    // in Decode().
    case MsgType::kJoinRandom: out = JoinRandom{}; return true;
    case MsgType::kLeaveRoom: out = LeaveRoom{}; return true;
    case MsgType::kCreateRoom: {
      CreateRoom m;
      std::uint8_t flags = 0;
      if (!r.Text(m.name) || !r.U8(flags) || !r.U8(m.maxPlayers)) return false;
      // Unknown bits are refused, not masked away: 5 would mean visible plus a bit without
      // meaning, and fails. Because the check follows the reads, a message cut off before
      // maxPlayers reports the failed read instead.
      if (flags & ~3u) return r.Fail(WireError::kOutOfRange);
      m.visible = (flags & 1) != 0;
      m.open = (flags & 2) != 0;
      out = std::move(m);
      return true;
    }
    case MsgType::kInstantiate: {
      Instantiate m;
      // The order of this chain is the wire order. Evaluation stops at the first read that fails,
      // and swapping two reads would take one field's bytes for another's.
      if (!ReadId(r, m.id) || !ReadActor(r, m.owner) || !r.Text(m.resource) || !r.Vector(m.position) ||
          !r.Rotation(m.rotation) || !r.U8(m.group) || !r.Values(m.data))
        return false;
      out = std::move(m);
      return true;
    }
    case MsgType::kDestroy: {
      Destroy m;
      if (!ReadId(r, m.id)) return false;
      out = m;
      return true;
    }
    case MsgType::kStateFull: {
      StateFull m;
      // Without id and seq the state belongs to no object or stream position, so damage here fails
      // the whole message, unlike damage in the values.
      if (!ReadId(r, m.id) || !r.U8(m.seq)) return false;
      if (!ReadStateValues(r, m.values)) {
        // Keep what came before the damage; the stream reader fails at the damaged value.
        m.valuesError = r.error();
        out = std::move(m);
        // True although the Reader has already failed. Decode() recognises this case by
        // valuesError and must do so before it looks at r.ok(), or the values kept here would be
        // lost.
        return true;
      }
      out = std::move(m);
      return true;
    }
    case MsgType::kStateDelta: {
      StateDelta m;
      if (!ReadId(r, m.id) || !r.U8(m.seq)) return false;
      // The rest is read against the full state; here it only has to be there.
      if (r.remaining() == 0) return r.Fail(WireError::kTruncated);
      // Sized to exactly what is left, so the reads below cannot run out, which is why their
      // results are ignored. They also use up the message, leaving nothing for the trailing-byte
      // check to find.
      m.changes.resize(r.remaining());
      for (std::uint8_t& b : m.changes) r.U8(b);
      out = std::move(m);
      return true;
    }
    case MsgType::kStateRequest: {
      StateRequest m;
      if (!ReadId(r, m.id)) return false;
      out = m;
      return true;
    }
    case MsgType::kJoinRandomFailed: {
      JoinRandomFailed m;
      std::uint16_t code = 0;
      if (!r.U16(code) || !r.Text(m.message)) return false;
      m.code = static_cast<std::int16_t>(code);
      out = std::move(m);
      return true;
    }
    case MsgType::kRequestRefused: {
      RequestRefused m;
      std::uint8_t request = 0;
      std::uint16_t code = 0;
      if (!r.U8(request) || !r.U16(code) || !r.Text(m.message)) return false;
      // After this check `request` is a real enumerator, so MsgTypeName() has a name for it.
      if (!IsKnown(static_cast<MsgType>(request))) return r.Fail(WireError::kOutOfRange);
      m.request = static_cast<MsgType>(request);
      m.code = static_cast<std::int16_t>(code);
      out = std::move(m);
      return true;
    }
    case MsgType::kJoinedRoom: {
      JoinedRoom m;
      if (!r.Text(m.name) || !ReadActor(r, m.actor) || !r.U8(m.maxPlayers) || !ReadPlayers(r, m.players))
        return false;
      out = std::move(m);
      return true;
    }
    case MsgType::kPlayerList: {
      PlayerList m;
      if (!ReadPlayers(r, m.players)) return false;
      out = std::move(m);
      return true;
    }
    case MsgType::kPlayerLeft: {
      PlayerLeft m;
      if (!ReadActor(r, m.actor)) return false;
      out = m;
      return true;
    }
    case MsgType::kJoinRoom: {
      JoinRoom m;
      if (!r.Text(m.name) || !r.Text(m.ticket)) return false;
      out = std::move(m);
      return true;
    }
    case MsgType::kRedirect: {
      Redirect m;
      if (!r.Text(m.address) || !r.Text(m.room) || !r.Text(m.ticket)) return false;
      out = std::move(m);
      return true;
    }
    case MsgType::kVoice: {
      Voice m;
      // The flags byte is passed on without a mask, unlike the flags of PlayerStatus.
      if (!ReadActor(r, m.actor) || !r.U32(m.sequence) || !r.U8(m.flags) || !r.Blob(m.audio, kMaxVoiceBytes))
        return false;
      out = std::move(m);
      return true;
    }
    case MsgType::kResume:
    case MsgType::kJoinAsBot:
    case MsgType::kResumeToken: {
      Bytes token;
      if (!r.Blob(token, kResumeTokenBytes)) return false;
      // Blob() only limits the length from above; this turns away shorter ones. With 8 handle
      // bytes and 16 secret bytes the length must be exactly 24, so a token of 23 fails with
      // kOutOfRange.
      if (token.size() != kResumeTokenBytes) return r.Fail(WireError::kOutOfRange);
      if (type == MsgType::kResume) out = Resume{std::move(token)};
      else if (type == MsgType::kJoinAsBot) out = JoinAsBot{std::move(token)};
      else out = ResumeToken{std::move(token)};
      return true;
    }
    case MsgType::kResumed: {
      Resumed m;
      std::uint32_t n = 0;
      if (!r.Text(m.name) || !ReadActor(r, m.actor) || !r.U8(m.maxPlayers) || !ReadPlayers(r, m.players) ||
          !r.Count(n, kMaxResumedObjects))
        return false;
      // As with the players, the count is capped before memory is taken. One bad id fails the
      // message; repeated ids are not looked for.
      m.objects.resize(n);
      for (NetworkId& id : m.objects)
        if (!ReadId(r, id)) return false;
      out = std::move(m);
      return true;
    }
    case MsgType::kPlayerStatus: {
      PlayerStatus m;
      if (!ReadActor(r, m.actor) || !r.U8(m.flags)) return false;
      // kAll is 1 | 2 = 3, so a byte of 4 is refused. A new flag has to be added to kAll as well,
      // and a receiver built without it rejects the whole status message.
      if (m.flags & ~playerflag::kAll) return r.Fail(WireError::kOutOfRange);
      out = m;
      return true;
    }
    case MsgType::kStatePace: {
      std::int32_t shift = 0;
      if (!r.VarI32(shift)) return false;
      // Checked on the 32-bit value, before it is narrowed: 65536 cast to 16 bits first would
      // become 0 and pass. Both ends of the range are allowed.
      if (shift < -kStateBeatMs / 2 || shift > kStateBeatMs / 2) return r.Fail(WireError::kOutOfRange);
      out = StatePace{static_cast<std::int16_t>(shift)};
      return true;
    }
  }
  // Decode() has already refused types that IsKnown() does not list, so this catches a type that
  // is listed there but has no case here.
  return r.Fail(WireError::kUnknownMessage);
}

}  // namespace

MsgType TypeOf(const Message& m) { return std::visit(TypeVisitor{}, m); }

// Appends to whatever `w` holds. Decode() expects one message per buffer, with the type as its
// first byte, so start with an empty Writer for each packet.
void Encode(const Message& m, Writer& w) {
  w.U8(static_cast<std::uint8_t>(TypeOf(m)));
  std::visit(EncodeVisitor{w}, m);
}

Bytes Encode(const Message& m) {
  Writer w;
  Encode(m, w);
  return w.Take();
}

// Gives the same bytes as encoding a Voice. The audio length is not checked: more than
// kMaxVoiceBytes is written, and the receiver's Blob() call refuses it.
void EncodeVoice(std::uint32_t actor, std::uint32_t sequence, std::uint8_t flags, ByteView audio, Writer& w) {
  w.U8(static_cast<std::uint8_t>(MsgType::kVoice));
  WriteVoiceBody(w, actor, sequence, flags, audio);
}

// On an error `message` keeps its default value, which is a Hello of version 0, the variant's
// first alternative. Callers must therefore test ok() before they look at the message.
Decoded Decode(ByteView bytes) {
  Decoded d;
  if (bytes.empty()) {
    d.error = WireError::kEmpty;
    return d;
  }
  Reader r(bytes);
  std::uint8_t type = 0;
  // The result can be ignored: the buffer is not empty, so one byte is there.
  r.U8(type);
  if (!IsKnown(static_cast<MsgType>(type))) {
    d.error = WireError::kUnknownMessage;
    return d;
  }
  Message m;
  const bool body_ok = ReadBody(static_cast<MsgType>(type), r, m);
  if (auto* s = std::get_if<StateFull>(&m); body_ok && s && s->valuesError != WireError::kNone) {
    // A damaged value list ends the state message: nothing after it can be trusted, so the
    // trailing-byte check does not apply. The values before the damage are kept.
    d.message = std::move(m);
    return d;
  }
  // Asked only after a complete body, so a failed body reports its own error. The bytes 3, 0 show
  // the other case: 3 is a JoinRandom and reads fine, the 0 is left over, and the message is
  // refused.
  if (body_ok) r.End();
  if (!r.ok()) {
    d.error = r.error();
    return d;
  }
  d.message = std::move(m);
  return d;
}

}  // namespace pg::net
