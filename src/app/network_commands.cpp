// The network's scenario commands: `wait-players`, and the `network` section of dump.
#include <functional>

#include "app/commands.h"
#include "app/scenario.h"
#include "frontend/window_app.h"
#include "platform/log.h"
#include "platform/multiplayer.h"
#include "platform/runtime.h"

namespace pg {

namespace {

// TIMEOUT of a wait-… command: seconds of game time, 30 when not given.
float WaitTimeout(const std::vector<Token>& a, std::size_t at) {
  // `at` is the index where the optional argument would stand, so with at = 1 the tokens "2 10"
  // give 10 and "2" alone gives 30.
  const float timeout = a.size() > at ? ScenarioRunner::ParseFloat(a[at], "TIMEOUT") : 30.0f;
  // Written as !(timeout >= 0) so that NaN, which ParseFloat can return for the text "nan", is
  // refused too: every comparison with NaN is false.
  if (!(timeout >= 0) || timeout > 3600) throw ScenarioError("TIMEOUT must be between 0 and 3600");
  return timeout;
}

// Advances game time in steps of 0.05 s until `done`, for at most `timeout` seconds; then the run
// stops with `failure()` and the timeout.
void WaitUntil(const AppServices& s, float timeout, const std::function<bool()>& done,
               const std::function<std::string()>& failure) {
  // The condition is tested before the time limit and before any step. A condition that already
  // holds costs no game time, and a timeout of 0 means one look and no waiting. With a timeout of
  // 0.12 the tests fall at 0, 0.05, 0.10 and 0.15 s, and the last one fails the run; the wait can
  // thus overshoot the limit by about one step.
  constexpr double kStep = 0.05;
  for (double waited = 0;; waited += kStep) {
    if (done()) return;
    // failure() is called only now, so its message tells the state at the moment of giving up, not
    // the one at the start.
    if (waited >= timeout) throw ScenarioError(failure() + ", after " + Str(timeout) + " s");
    if (s.window) {
      // With a window the time must pass through the window's own loop instead of the bare
      // runtime. A false result ends the wait by throwing WindowClosed, since the condition could
      // otherwise never be waited out.
      if (!s.window->RunFor(kStep)) throw WindowClosed{};
    } else {
      s.runtime->Advance(kStep);
    }
  }
}

}  // namespace

// Registers the network commands whether or not the run has a network, so that --help lists them;
// each handler checks `mp` when it runs. The handlers keep copies of the pointers, so the services
// must outlive the runner's use of them.
void InstallNetworkCommands(ScenarioRunner& runner, AppServices s) {
  Multiplayer* mp = s.online;
  // Games that meet on a server run side by side on the wall clock; a script that waits for the
  // others in this way (not for a fixed time) plays the same on a busy machine.
  runner.AddCommand("wait-players", "wait-players N [TIMEOUT]",
                    "advance game time until the room holds N players (at most TIMEOUT seconds, default 30; "
                    "stops the run if it takes longer)",
                    [s, mp](const std::vector<Token>& a) {
                      if (a.empty() || a.size() > 2) throw ScenarioError("expected: wait-players N [TIMEOUT]");
                      // Tested before N is parsed, so a run without a network gives this message
                      // even when N is not a number.
                      if (!mp) throw ScenarioError("this run has no network");
                      const int want = ScenarioRunner::ParseInt(a[0], "N");
                      if (want < 0 || want > 64) throw ScenarioError("N must be between 0 and 64");
                      // The count must match exactly: with N = 2, a room that goes from 1 to 3
                      // players between two steps keeps waiting. The timeout is parsed as an
                      // argument of this call, so a bad one stops the script before any game time
                      // passes. The lambdas may capture by reference because WaitUntil is done
                      // with them before this handler returns.
                      WaitUntil(
                          s, WaitTimeout(a, 1), [&] { return static_cast<int>(mp->Players().size()) == want; },
                          [&] {
                            return "the room holds " + std::to_string(mp->Players().size()) + " players, not " +
                                   std::to_string(want);
                          });
                    });
  // Waits until `count()` of the room's players is N: wait-lost and wait-bots.
  auto waitFor = [s, mp](const char* name, const char* what, std::function<int(const NetPlayer&)> count) {
    // The handler outlives this call, so it copies everything it needs, including `count`. `name`
    // and `what` are copied as bare pointers, which holds only because the callers pass string
    // literals.
    return [s, mp, name, what, count](const std::vector<Token>& a) {
      if (a.empty() || a.size() > 2) throw ScenarioError(std::string("expected: ") + name + " N [TIMEOUT]");
      if (!mp) throw ScenarioError("this run has no network");
      const int want = ScenarioRunner::ParseInt(a[0], "N");
      if (want < 0 || want > 64) throw ScenarioError("N must be between 0 and 64");
      const float timeout = WaitTimeout(a, 1);
      // Counts afresh on each call, since the players change as game time advances; the failure
      // message uses it once more for the final number. `count` gives 1 or 0 for a player, so the
      // sum is the number that match.
      auto now = [&] {
        int n = 0;
        for (const NetPlayer& p : mp->Players()) n += count(p);
        return n;
      };
      WaitUntil(s, timeout, [&] { return now() == want; },
                [&] { return std::to_string(now()) + " players are " + what + ", not " + std::to_string(want); });
    };
  };
  runner.AddCommand("wait-lost", "wait-lost N [TIMEOUT]",
                    "advance game time until N players of the room are marked lost (at most TIMEOUT seconds, "
                    "default 30; stops the run if it takes longer)",
                    waitFor("wait-lost", "lost", [](const NetPlayer& p) { return p.lost ? 1 : 0; }));
  runner.AddCommand("wait-bots", "wait-bots N [TIMEOUT]",
                    "advance game time until N players of the room are bots (at most TIMEOUT seconds, default 30; "
                    "stops the run if it takes longer)",
                    waitFor("wait-bots", "bots", [](const NetPlayer& p) { return p.bot ? 1 : 0; }));
  runner.AddCommand("wait-online", "wait-online STATE [TIMEOUT]",
                    "advance game time until the connection is in STATE (disconnected, connecting, ready, joining, "
                    "in-room, reconnecting; at most TIMEOUT seconds, default 30; stops the run if it takes longer)",
                    [s, mp](const std::vector<Token>& a) {
                      if (a.empty() || a.size() > 2) throw ScenarioError("expected: wait-online STATE [TIMEOUT]");
                      if (!mp) throw ScenarioError("this run has no network");
                      const std::string want = a[0].text;
                      // The name is checked against the states first, so that a misspelt STATE
                      // fails at once and not after a full timeout. A state added to
                      // ConnectionState must be added to this list too, or scripts cannot wait for
                      // it.
                      bool known = false;
                      for (ConnectionState c : {ConnectionState::kDisconnected, ConnectionState::kConnecting,
                                                ConnectionState::kConnectedAndReady, ConnectionState::kJoining,
                                                ConnectionState::kInRoom, ConnectionState::kReconnecting})
                        known = known || want == ConnectionStateName(c);
                      if (!known) throw ScenarioError("unknown connection state " + want);
                      // The names are compared as text on every step, so a state that comes and
                      // goes within one 0.05 s step can be missed.
                      WaitUntil(
                          s, WaitTimeout(a, 1), [&] { return want == ConnectionStateName(mp->State()); },
                          [&] { return std::string("the connection is ") + ConnectionStateName(mp->State()) + ", not " + want; });
                    });
  runner.AddCommand("net-drop", "net-drop SECONDS",
                    "the game's network transport drops every datagram, both ways, for SECONDS (a drop "
                    "without killing anything); the script goes on at once",
                    [mp](const std::vector<Token>& a) {
                      if (a.size() != 1) throw ScenarioError("expected: net-drop SECONDS");
                      if (!mp) throw ScenarioError("this run has no network");
                      const float seconds = ScenarioRunner::ParseFloat(a[0], "SECONDS");
                      // Unlike a timeout, 0 is refused here; the negated test also turns away NaN.
                      if (!(seconds > 0) || seconds > 3600)
                        throw ScenarioError("SECONDS must be above 0 and at most 3600");
                      // A false result means this back end has no way to drop traffic. The script
                      // stops then, so that it does not go on as if the connection had been cut.
                      if (!mp->DropTraffic(seconds)) throw ScenarioError("this network cannot drop its traffic");
                    });
  // Without a network there is no section at all, so a dump of such a run has no "network" field.
  // The section below can therefore use `mp` without a check.
  if (!mp) return;
  // The function is kept and run at each dump, so it reports the state of that moment, not that of
  // installation.
  runner.AddDumpSection("network", [mp] {
    nlohmann::ordered_json n;
    n["state"] = ConnectionStateName(mp->State());
    n["room"] = mp->RoomName();
    n["nickname"] = mp->Nickname();
    auto players = nlohmann::ordered_json::array();
    // One object per player, in the order the service lists them; nothing is sorted here.
    for (const NetPlayer& p : mp->Players())
      players.push_back({{"actor", p.actorNumber},
                         {"nickname", p.nickname},
                         {"isLocal", p.isLocal},
                         {"lost", p.lost},
                         {"bot", p.bot}});
    n["players"] = players;
    const ReconnectInfo r = mp->Reconnect();
    n["resume"] = {{"hasToken", r.hasToken},     {"attempts", r.attempts},
                   {"resumes", r.resumes},       {"refused", r.refused},
                   {"lastResumeAt", r.lastResumeAt}, {"dropUntil", r.dropUntil},
                   {"lastDropEndAt", r.lastDropEndAt}, {"spawned", r.spawned},
                   {"removed", r.removed}};
    auto objects = nlohmann::ordered_json::array();
    for (const NetworkIdentity& o : mp->Objects())
      objects.push_back({{"id", o.id}, {"owner", o.ownerNickname}, {"isMine", o.isMine}});
    n["objects"] = objects;
    return n;
  });
}

}  // namespace pg
