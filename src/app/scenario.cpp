/*
 * Plays scenario scripts. Run reads a line at a time within size limits, RunLine splits it with
 * Tokenize, looks the first word up among the registered commands and passes the remaining tokens
 * to its handler. Handlers report trouble by throwing ScenarioError, which Run turns into a
 * message with the script's name and line number and status 2. Built-in commands and those of
 * other features register through the same AddCommand, which also fills a help table shared by all
 * runners.
 */
#include "app/scenario.h"

#include <charconv>
#include <istream>
#include <ostream>
#include <sstream>

#include "app/dump.h"
#include "core/game_controller.h"
#include "platform/log.h"
#include "platform/runtime.h"
#include "platform/settings.h"
#include "platform/ui.h"

namespace pg {

using json = nlohmann::ordered_json;

// Splits a line at blanks; a token in double quotes may hold blanks and is marked as quoted, which
// the commands use to tell a text from a word. For example, press "Big Button" # go gives press
// and Big Button. An empty or comment-only line gives no tokens.
std::vector<Token> Tokenize(const std::string& line) {
  std::vector<Token> out;
  size_t i = 0;
  const size_t n = line.size();
  while (i < n) {
    while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    // A # counts as a comment only where a token would start, so a#b stays one token. The carriage
    // return skipped above lets scripts with Windows line ends run.
    if (i >= n || line[i] == '#') break;
    Token t;
    if (line[i] == '"') {
      t.quoted = true;
      ++i;
      bool closed = false;
      while (i < n) {
        char c = line[i++];
        if (c == '\\' && i < n && (line[i] == '"' || line[i] == '\\')) {
          t.text += line[i++];
        } else if (c == '"') {
          closed = true;
          break;
        } else {
          t.text += c;
        }
      }
      if (!closed) throw ScenarioError("unterminated text (a \" is missing)");
    } else {
      while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') t.text += line[i++];
    }
    out.push_back(std::move(t));
  }
  return out;
}

// from_chars ignores the locale and must use up the whole token, so "3x" is refused. It does
// accept "nan" and "inf", so callers with a range must test it in a way that NaN fails. A quoted
// number is a text and is refused.
float ScenarioRunner::ParseFloat(const Token& t, const char* what) {
  float v = 0;
  const char* b = t.text.data();
  const char* e = b + t.text.size();
  auto [p, ec] = std::from_chars(b, e, v);
  if (t.quoted || ec != std::errc() || p != e) throw ScenarioError(std::string(what) + " must be a number, not '" + t.text + "'");
  return v;
}

// "1.5" is refused because parsing stops at the point, and 3000000000 because it does not fit an
// int.
int ScenarioRunner::ParseInt(const Token& t, const char* what) {
  int v = 0;
  const char* b = t.text.data();
  const char* e = b + t.text.size();
  auto [p, ec] = std::from_chars(b, e, v);
  if (t.quoted || ec != std::errc() || p != e) throw ScenarioError(std::string(what) + " must be a whole number, not '" + t.text + "'");
  return v;
}

namespace {

struct CommandInfo {
  std::string usage, help;
};
// One table for the whole process, so that the static CommandHelp can list commands without a
// runner at hand. Being a map, it gives the help sorted by name.
std::map<std::string, CommandInfo>& HelpTable() {
  static std::map<std::string, CommandInfo> t;
  return t;
}

void Expect(const std::vector<Token>& a, size_t n, const char* usage) {
  if (a.size() != n) throw ScenarioError(std::string("expected: ") + usage);
}

// Turns whatever an operation returned into JSON: an object becomes its path, a colour an array of
// four numbers, and nothing or a null object becomes null.
json ResultJson(const OpResult& r) {
  return std::visit(
      [](const auto& v) -> json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) return nullptr;
        else if constexpr (std::is_same_v<T, float>) return FloatJson(v);
        else if constexpr (std::is_same_v<T, Color>) return json::array({FloatJson(v.r), FloatJson(v.g), FloatJson(v.b), FloatJson(v.a)});
        else if constexpr (std::is_same_v<T, const GameObject*>) return v ? json(v->Path()) : json(nullptr);
        else return json(v);
      },
      r);
}

// Objects with that name (or path), the ones active in the hierarchy first.
std::vector<GameObject*> FindAll(Runtime& rt, const std::string& nameOrPath) {
  std::vector<GameObject*> active, inactive;
  // A slash makes the text a full path to compare; otherwise only the object's own name counts,
  // and several objects may share it.
  const bool isPath = nameOrPath.find('/') != std::string::npos;
  for (const auto& o : rt.objects()) {
    if (isPath ? o->Path() != nameOrPath : o->name != nameOrPath) continue;
    (o->activeInHierarchy() ? active : inactive).push_back(o.get());
  }
  // Never returns an empty list: no match at all is an error, so callers need no check of their
  // own.
  active.insert(active.end(), inactive.begin(), inactive.end());
  if (active.empty()) throw ScenarioError("no object named '" + nameOrPath + "'");
  return active;
}

// Takes the first match that has the component, active objects first. Inactive ones are still used
// when nothing else fits, so `type` and `pick` also reach hidden objects.
template <class T>
T& FindComponent(Runtime& rt, const std::string& name, const char* kind) {
  for (GameObject* o : FindAll(rt, name))
    if (auto* c = o->GetComponent<T>()) return *c;
  throw ScenarioError("object '" + name + "' has no " + kind);
}

}  // namespace

ScenarioRunner::ScenarioRunner(Runtime& runtime, MemoryLog& log, std::ostream& out)
    : rt_(runtime), log_(log), out_(out) {
  AddBuiltins();
}

void ScenarioRunner::AddCommand(std::string name, std::string usage, std::string help, Handler handler) {
  // The help table takes copies first, because the next line moves the strings away. Adding a name
  // again replaces the earlier command in both maps.
  HelpTable()[name] = {usage, help};
  commands_[std::move(name)] = {std::move(usage), std::move(help), std::move(handler)};
}

std::string ScenarioRunner::CommandHelp() {
  std::ostringstream s;
  for (const auto& [name, info] : HelpTable()) s << "  " << info.usage << "\n      " << info.help << "\n";
  return s.str();
}

void ScenarioRunner::Print(const std::string& text) {
  out_ << text;
  out_.flush();
}

// Sections are only stored here and run at each dump, in the order they were added.
void ScenarioRunner::AddDumpSection(std::string name, std::function<json()> section) {
  sections_.emplace_back(std::move(name), std::move(section));
}

// These handlers capture `this`, so the runner must stay where it is in memory for as long as its
// commands are used.
void ScenarioRunner::AddBuiltins() {
  AddCommand("wait", "wait S", "advance game time by S seconds (frames of 1/60 s, physics steps of 0.02 s)",
             [this](const auto& a) { Wait(a); });
  AddCommand("call", "call Operation [arg]",
             "call an operation of GameController by name; arg is an int, a float, true/false or a \"text\"",
             [this](const auto& a) { Call(a); });
  AddCommand("press", "press Object", "click the button on that object, if a player could (active and interactable)",
             [this](const auto& a) { Press(a); });
  AddCommand("type", "type Object \"text\"", "set the text of the input field on that object",
             [this](const auto& a) { Type(a); });
  AddCommand("pick", "pick Object r g b a", "the colour picker on that object reports a change to that colour",
             [this](const auto& a) { Pick(a); });
  AddCommand("store", "store KEY int|float|text VALUE", "write the settings store directly",
             [this](const auto& a) { Store(a); });
  AddCommand("dump", "dump", "print the whole state as one JSON line", [this](const auto& a) { DumpState(a); });
}

void ScenarioRunner::RunLine(const std::string& line) {
  std::vector<Token> tokens = Tokenize(line);
  // Blank and comment lines do nothing, but Run still counts them, so line numbers match the
  // script file.
  if (tokens.empty()) return;
  if (tokens[0].quoted) throw ScenarioError("a line starts with a command, not a text");
  auto it = commands_.find(tokens[0].text);
  if (it == commands_.end()) throw ScenarioError("unknown command '" + tokens[0].text + "'");
  // The command's name is dropped, so in a handler a[0] is the first argument.
  tokens.erase(tokens.begin());
  it->second.handler(tokens);
}

namespace {
enum class LineRead { kLine, kEnd, kTooLong };

// The next line (without its newline), read up to `max` bytes through `buffer` (of max + 2 bytes:
// one more than a line may have, and the terminator); `total` counts every byte read.
LineRead ReadLine(std::istream& in, std::vector<char>& buffer, std::string& line, std::size_t max, std::size_t& total) {
  // Reading through a buffer of fixed size keeps a script with an endless line from filling the
  // memory, which std::getline into a string would allow.
  buffer.resize(max + 2);
  in.getline(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  const auto got = static_cast<std::size_t>(in.gcount());
  total += got;
  // At the end of input with nothing read, getline sets the fail flag too, so the eof test keeps a
  // normal end from passing for a long line.
  if (in.fail() && !in.eof()) return LineRead::kTooLong;  // the buffer filled up before the newline
  if (got == 0 && in.eof()) return LineRead::kEnd;
  // "dump" with its newline counts 5 bytes and keeps 4; as the last line without a newline it
  // counts 4 and keeps all 4.
  line.assign(buffer.data(), in.eof() ? got : got - 1);  // the newline is counted, not kept
  return LineRead::kLine;
}
}  // namespace

int ScenarioRunner::Run(std::istream& script, std::ostream& err, const std::string& scriptName) {
  std::string line;
  std::vector<char> buffer;
  int number = 0;
  std::size_t total = 0;
  // The output is flushed first, so that results printed so far come ahead of the error when both
  // go to the same place.
  auto stop = [&](const std::string& why) {
    out_.flush();
    err << scriptName << ":" << number << ": " << why << "\n";
    return 2;
  };
  for (;;) {
    const LineRead r = ReadLine(script, buffer, line, kMaxLineBytes, total);
    if (r == LineRead::kEnd) break;
    ++number;
    if (r == LineRead::kTooLong)
      return stop("line longer than " + std::to_string(kMaxLineBytes) + " bytes (64 KiB); nothing more is run");
    // Checked after reading but before running, so the line that crosses the limit is not carried
    // out. Earlier lines have already had their effect.
    if (total > kMaxScriptBytes)
      return stop("script longer than " + std::to_string(kMaxScriptBytes) + " bytes (16 MiB); nothing more is run");
    try {
      RunLine(line);
    } catch (const ScenarioError& e) {
      return stop(e.what());
    }
  }
  out_.flush();
  return 0;
}

void ScenarioRunner::Wait(const std::vector<Token>& a) {
  Expect(a, 1, "wait S");
  float s = ParseFloat(a[0], "S");
  // The negated form refuses NaN as well as negative numbers, and the upper bound refuses "inf".
  if (!(s >= 0) || s > 86400) throw ScenarioError("S must be between 0 and 86400 seconds");
  rt_.Advance(s);
}

void ScenarioRunner::Call(const std::vector<Token>& a) {
  if (a.empty() || a.size() > 2) throw ScenarioError("expected: call Operation [arg]");
  // Looked up on each call and not stored, since a script may run while the scene has no
  // controller.
  GameController* gc = GameController::Instance;
  if (!gc) throw ScenarioError("there is no GameController in the scene");
  const Operation* op = FindOperation(gc->operations(), a[0].text);
  // Private operations (delayed calls, routines) may be called too: a script can step them by hand.
  if (!op) throw ScenarioError("GameController has no operation '" + a[0].text + "'");
  OpArg arg;
  // The number of arguments is checked against the operation's own kind, so a missing or surplus
  // one is an error and never a silent default.
  if (op->arg == ArgKind::None) {
    if (a.size() != 1) throw ScenarioError(a[0].text + " takes no argument");
  } else {
    if (a.size() != 2) throw ScenarioError(a[0].text + " takes an argument");
    const Token& t = a[1];
    // The operation's kind decides how the token is read: for a Bool only the bare words true and
    // false will do, and a Text must be quoted even when it is a single word.
    switch (op->arg) {
      case ArgKind::Int: arg = ParseInt(t, "the argument"); break;
      case ArgKind::Float: arg = ParseFloat(t, "the argument"); break;
      case ArgKind::Bool:
        if (t.quoted || (t.text != "true" && t.text != "false"))
          throw ScenarioError("the argument must be true or false, not '" + t.text + "'");
        arg = t.text == "true";
        break;
      case ArgKind::Text:
        if (!t.quoted) throw ScenarioError("the argument must be a text in double quotes");
        arg = t.text;
        break;
      // Already handled by the branch above; listed so that the switch names every case it knows.
      case ArgKind::None: break;
    }
  }
  OpResult r = op->call(*gc, arg);
  // An operation that returns nothing prints nothing; any other result goes out as one JSON line.
  if (!std::holds_alternative<std::monostate>(r)) {
    out_ << json{{"call", op->name}, {"returned", ResultJson(r)}}.dump() << "\n";
    out_.flush();
  }
}

void ScenarioRunner::Press(const std::vector<Token>& a) {
  Expect(a, 1, "press Object");
  bool hasButton = false;
  // Several objects may share the name. They are tried in turn, active ones first, until one takes
  // the click, so at most one button is pressed.
  for (GameObject* o : FindAll(rt_, a[0].text)) {
    if (auto* b = o->GetComponent<Button>()) {
      hasButton = true;
      if (b->Press()) return;
    } else if (auto* h = o->GetComponent<HoldButton>()) {
      hasButton = true;
      // A HoldButton has no single click here, so the same conditions a player faces are tested by
      // hand, and Down followed at once by Up makes the press.
      if (h->interactable && o->activeInHierarchy()) {
        h->Down();
        h->Up();
        return;
      }
    }
  }
  if (!hasButton) throw ScenarioError("object '" + a[0].text + "' has no button");
  // A button that cannot be pressed (hidden or not interactable) ignores the click, as for a player.
}

void ScenarioRunner::Type(const std::vector<Token>& a) {
  if (a.size() != 2 || !a[1].quoted) throw ScenarioError("expected: type Object \"text\"");
  // The text is assigned to the field directly, without going through key presses.
  FindComponent<InputField>(rt_, a[0].text, "input field").text = a[1].text;
}

void ScenarioRunner::Pick(const std::vector<Token>& a) {
  Expect(a, 5, "pick Object r g b a");
  auto& picker = FindComponent<ColorPicker>(rt_, a[0].text, "colour picker");
  // Braces evaluate from left to right, so with several bad numbers the message names the first
  // one.
  Color c{ParseFloat(a[1], "r"), ParseFloat(a[2], "g"), ParseFloat(a[3], "b"), ParseFloat(a[4], "a")};
  picker.Pick(c);
}

void ScenarioRunner::Store(const std::vector<Token>& a) {
  Expect(a, 3, "store KEY int|float|text VALUE");
  const std::string& key = a[0].text;
  if (key.empty()) throw ScenarioError("the key must not be empty");
  const std::string& type = a[1].text;
  Settings& s = rt_.settings();
  // For int and float a quoted VALUE is refused by the parsers, while text takes it quoted or
  // bare: `store K text 5` keeps the text "5".
  if (type == "int") s.SetInt(key, ParseInt(a[2], "VALUE"));
  else if (type == "float") s.SetFloat(key, ParseFloat(a[2], "VALUE"));
  else if (type == "text") s.SetString(key, a[2].text);
  else throw ScenarioError("the type must be int, float or text, not '" + type + "'");
}

void ScenarioRunner::DumpState(const std::vector<Token>& a) {
  Expect(a, 0, "dump");
  json d = Dump(rt_, log_.TakeNew());
  // Added after the runtime's own fields, so a section with the name of an existing field would
  // overwrite it.
  for (const auto& [name, section] : sections_) d[name] = section();
  // An indent of -1 keeps the dump on one line. Bytes that are not valid UTF-8 are replaced; with
  // the default handler, dump would throw on them.
  out_ << d.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
  out_.flush();
}

}  // namespace pg
