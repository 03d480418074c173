// The garage crowd: calm phases of 14 s, dances of 22 s while the music flag is on, and a fair
// choice among the four calm animations.
#include "world/people_animation.h"

#include <gtest/gtest.h>

#include <map>

#include "core/game_controller.h"
#include "platform/animation.h"
#include "support/game_fixture.h"

namespace pg {
namespace {

class Crowd : public testing::GameTest {
 protected:
  std::vector<GameObject*> People() {
    std::vector<GameObject*> out;
    for (const auto& o : rt.objects())
      if (o->GetComponent<PeopleAnimation>()) out.push_back(o.get());
    return out;
  }
  static const Animation& Anim(GameObject* p) { return *p->GetComponent<Animation>(); }
};

TEST_F(Crowd, SixPeopleEachWithFiveMovesOfTheirLimbs) {
  StartGame();
  const auto people = People();
  ASSERT_GE(people.size(), 6u);
  for (GameObject* p : people) {
    SCOPED_TRACE(p->Path());
    EXPECT_EQ(p->GetComponent<PeopleAnimation>()->animationName,
              (std::vector<std::string>{"idle1", "idle2", "talk1", "talk2", "dance"}));
    for (const char* limb : {"corpo", "cabeca", "bracoE", "bracoD"}) ASSERT_NE(p->transform().Find(limb), nullptr) << limb;
    for (const char* state : {"idle1", "idle2", "talk1", "talk2", "dance"}) {
      auto it = Anim(p).states.find(state);
      ASSERT_NE(it, Anim(p).states.end()) << state;
      // A real move: some limb of the person has keys that differ.
      bool moves = false;
      for (const AnimationTrack& t : it->second.tracks) {
        ASSERT_NE(p->transform().Find(t.path), nullptr) << t.path;
        for (const AnimationKey& k : t.keys)
          moves |= !(k.rotation == t.keys.front().rotation) || !(k.position == t.keys.front().position);
      }
      EXPECT_TRUE(moves) << state;
    }
    EXPECT_EQ(Anim(p).played().size(), 1u) << "the first decision is made at start";
  }
}

TEST_F(Crowd, MusicChangesWhatPeopleDoOnlyAtTheEndOfAPhase) {
  StartGame();
  GameObject* p = People().front();
  rt.Advance(7);
  gc().SetPlayingSound();  // on, in the middle of a calm phase
  EXPECT_NE(Anim(p).lastPlayed(), "dance");
  rt.Advance(6.9);
  EXPECT_EQ(Anim(p).played().size(), 1u);
  rt.Advance(0.2);  // 14 s: the next decision
  EXPECT_EQ(Anim(p).lastPlayed(), "dance");
  rt.Advance(5);
  gc().SetPlayingSound();  // off, in the middle of the dance
  rt.Advance(16.8);
  EXPECT_EQ(Anim(p).lastPlayed(), "dance");
  EXPECT_EQ(Anim(p).played().size(), 2u);
  rt.Advance(0.2);  // 22 s after the dance began
  EXPECT_EQ(Anim(p).played().size(), 3u);
  EXPECT_NE(Anim(p).lastPlayed(), "dance");
}

TEST_F(Crowd, WithoutMusicEachCalmAnimationComesAboutAQuarterOfTheTime) {
  rt.random().Seed(20261223);
  StartGame();
  GameObject* p = People().front();
  // Decisions come every 14 s; step straight through them.
  for (int i = 0; i < 2000; ++i) p->GetComponent<PeopleAnimation>()->CallByName("UpdateAnimation");
  std::map<std::string, int> count;
  for (const std::string& s : Anim(p).played()) ++count[s];
  EXPECT_EQ(count["dance"], 0);
  for (const char* calm : {"idle1", "idle2", "talk1", "talk2"}) {
    EXPECT_GT(count[calm], 2001 / 4 - 75) << calm;
    EXPECT_LT(count[calm], 2001 / 4 + 75) << calm;
  }
}

}  // namespace
}  // namespace pg
