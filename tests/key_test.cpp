/*
 * Checks the Key value type from three sides: the kind and code that its factories give, equality,
 * and the mapping from a byte to a key. The tests share no state. They meet in one rule: kind and
 * code together identify a key, because different kinds can carry the same code.
 */
#include "services/key.h"

#include <gtest/gtest.h>

namespace qbconv {
namespace {

TEST(KeyTest, EachKindCarriesTheCodeItDelivers) {
  struct Case {
    const char* name;
    Key key;
    Key::Kind kind;
    uint8_t code;
  };
  const Case cases[] = {
      {"Enter", Key::Enter(), Key::Kind::kEnter, 13},
      {"Esc", Key::Esc(), Key::Kind::kEsc, 27},
      {"Backspace", Key::Backspace(), Key::Kind::kBackspace, 8},
      {"Left", Key::Left(), Key::Kind::kLeft, 0},
      {"no code", Key::NoCode(), Key::Kind::kNoCode, 0},
      {"character a", Key::Character('a'), Key::Kind::kCharacter, 'a'},
      {"character 255", Key::Character(255), Key::Kind::kCharacter, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.key.kind, c.kind);
    EXPECT_EQ(c.key.code, c.code);
  }
}

TEST(KeyTest, KeysAreEqualByKindAndCode) {
  EXPECT_EQ(Key::Esc(), Key::Esc());
  EXPECT_NE(Key::Left(), Key::NoCode());      // same code, another kind
  EXPECT_NE(Key::Character(27), Key::Esc());  // same code, another kind
  EXPECT_NE(Key::Character('a'), Key::Character('b'));
}

TEST(KeyTest, ACodeActsAsTheKeyThatDeliversIt) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    const Key key = Key::OfCode(static_cast<uint8_t>(code));
    EXPECT_EQ(key.code, code);
    switch (code) {
      case 13:
        EXPECT_EQ(key, Key::Enter());
        break;
      case 8:
        EXPECT_EQ(key, Key::Backspace());
        break;
      case 27:
        EXPECT_EQ(key, Key::Esc());
        break;
      // Code 0 lands here too: it gives Character(0), not Left or NoCode, although both of those
      // also carry 0.
      default:
        EXPECT_EQ(key, Key::Character(static_cast<uint8_t>(code)));
    }
  }
}

}  // namespace
}  // namespace qbconv
