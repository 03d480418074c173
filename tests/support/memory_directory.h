/*
 * Stands in for a shared room directory, with one MemoryDirectory per server working on a common
 * MemoryDirectoryStore. Changes to the store take effect at once, but the results of Claim and
 * Find wait in the asking server's own list until TakeAnswers collects them. There is no locking,
 * so servers sharing a store must run on one thread.
 */
#pragma once
// TEST TOOL: a directory in memory that several room servers of one test share. It keeps the
// directory's promises (a name is claimed once, only its holder updates or removes it, answers
// come later, with TakeAnswers) and can be made unreachable.
#include <map>
#include <string>
#include <vector>

#include "server/directory.h"

namespace pg::testing {

// Held by reference, so it must outlive each directory built on it. Setting down keeps the rooms,
// which are there again once it is cleared.
struct MemoryDirectoryStore {
  std::map<std::string, server::RoomRecord> rooms;
  bool down = false;
};

class MemoryDirectory final : public server::Directory {
 public:
  MemoryDirectory(MemoryDirectoryStore& store, std::string id, std::string address)
      : store_(store), id_(std::move(id)), address_(std::move(address)) {}

  const std::string& serverId() const override { return id_; }
  const std::string& publicAddress() const override { return address_; }

  // A name is taken even if this same server holds it. The stored record always carries this
  // server's id and address, whatever the caller filled in.
  void Claim(std::uint64_t request, const server::RoomRecord& room) override {
    using K = server::DirectoryAnswer::Kind;
    if (store_.down) return Answer(request, K::kUnavailable, room, "down for the test");
    if (store_.rooms.count(room.name)) return Answer(request, K::kTaken, room, "taken");
    server::RoomRecord r = room;
    r.server = id_;
    r.address = address_;
    store_.rooms[r.name] = r;
    Answer(request, K::kClaimed, r, {});
  }
  // Does nothing, and gives no answer, when the store is down or the room is missing or another
  // server's.
  void Publish(const server::RoomRecord& room) override {
    auto it = store_.rooms.find(room.name);
    if (store_.down || it == store_.rooms.end() || it->second.server != id_) return;
    it->second = room;
    it->second.server = id_;
    it->second.address = address_;
  }
  void Withdraw(const std::string& name) override {
    auto it = store_.rooms.find(name);
    if (!store_.down && it != store_.rooms.end() && it->second.server == id_) store_.rooms.erase(it);
  }
  void Find(std::uint64_t request, const std::string& name) override {
    using K = server::DirectoryAnswer::Kind;
    server::RoomRecord asked;
    asked.name = name;
    if (store_.down) return Answer(request, K::kUnavailable, asked, "down for the test");
    if (!name.empty()) {
      auto it = store_.rooms.find(name);
      // A server's own room counts as not found, since the search is for rooms elsewhere.
      if (it == store_.rooms.end() || it->second.server == id_) return Answer(request, K::kNotFound, asked, {});
      return Answer(request, K::kFound, it->second, {});
    }
    // Without a name, the fullest visible room with a place on another server wins. Ties go to the
    // first name in map order: with a at 2 players, b at 3 and c at 3, the answer is b.
    const server::RoomRecord* best = nullptr;
    for (const auto& [n, r] : store_.rooms)
      if (r.server != id_ && r.visible && r.HasPlace() && (!best || r.players > best->players)) best = &r;
    if (!best) return Answer(request, K::kNotFound, asked, {});
    Answer(request, K::kFound, *best, {});
  }
  // Appends to out without clearing it, and hands each answer over once.
  void TakeAnswers(std::vector<server::DirectoryAnswer>& out) override {
    for (auto& a : answers_) out.push_back(std::move(a));
    answers_.clear();
  }
  bool HasPending() const override { return !answers_.empty(); }

 private:
  void Answer(std::uint64_t request, server::DirectoryAnswer::Kind kind, server::RoomRecord room, std::string why) {
    answers_.push_back({request, kind, std::move(room), std::move(why)});
  }
  MemoryDirectoryStore& store_;
  std::string id_, address_;
  std::vector<server::DirectoryAnswer> answers_;
};

}  // namespace pg::testing
