/*
 * Tests the hotkey code without a real keyboard, from text to action. parse_hotkey turns a text
 * into a chord, hotkey_key_name goes the other way, and apply_hotkey_set hands the parsed chords
 * to a HotkeyGrabber, here one that writes down the calls. A press then reaches HotkeyActions by
 * id: 1 saves a clip, 2 toggles the buffer, 3 saves a temp clip. The last tests cover the thread
 * without a display and the texts and ids used for the desktop portal.
 */
#include "desktop/hotkeys.hpp"

#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/scoped_env.hpp"

namespace reelvane {
namespace {

// Keys are Windows virtual-key codes on every path: F1 is 0x70, so F8 is 0x70 + 7 = 0x77 and F24
// is 0x87, while letters and digits equal their ASCII capitals. Case does not matter for
// modifiers, nor for the F keys.
TEST(ParseHotkey, ValidTexts) {
    const struct {
        const char* text;
        std::uint32_t modifiers;
        std::uint16_t vk;
    } cases[] = {
        {"F8", 0, 0x77},
        {"Shift+F8", MOD_SHIFT, 0x77},
        {"  ctrl + shift + s ", MOD_CONTROL | MOD_SHIFT, 0x53},
        {"Strg+F8", MOD_CONTROL, 0x77},
        {"control+alt+win+Delete", MOD_CONTROL | MOD_ALT | MOD_WIN, 0x2E},
        {"super+meta+cmd+X", MOD_WIN, 'X'},  // repeated modifiers are one
        {"F8+Shift", MOD_SHIFT, 0x77},       // modifiers may stand after the key
        {"SHIFT+f24", MOD_SHIFT, 0x87},
        {"F01", 0, 0x70},
        {"KeyA", 0, 'A'},
        {"Digit7", 0, '7'},
        {"a", 0, 'A'},
        {"7", 0, '7'},
        {"space", 0, 0x20},
        {"PAGEUP", 0, 0x21},
        {"Up", 0, 0x26},
        {"arrowleft", 0, 0x25},
        {"Numpad0", 0, 0x60},
        {"Numpad9", 0, 0x69},
        {"numpadadd", 0, 0x6B},  // a table row, so any case
        {"MediaTrackPrevious", 0, 0xB1},
        {"\u3000Alt+IntlBackslash\u00a0", MOD_ALT, 0xE2},  // Unicode white space trimmed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parse_hotkey(c.text);
        ASSERT_TRUE(parsed.has_value()) << parsed.error();
        // There are two layers to unwrap: the outer result says whether the text was valid, the
        // inner optional whether it names a key at all.
        ASSERT_TRUE(parsed->has_value());
        EXPECT_EQ(**parsed, (Hotkey{c.modifiers, c.vk}));
    }
}

// A chord needs exactly one key, so modifiers alone, two keys or an empty part after a plus are
// refused. F0 and F25 lie just outside the range 1 to 24. The message quotes the full text and not
// just the part that failed, but without the blanks around it.
TEST(ParseHotkey, InvalidTextsNameTheWholeTrimmedText) {
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"F25", "F25"},
        {"F0", "F0"},
        {"Numpad10", "Numpad10"},
        {"numpad5", "numpad5"},  // the Numpad prefix is case-exact
        {"Ctrl+Shift", "Ctrl+Shift"},
        {"Ctrl+A+B", "Ctrl+A+B"},
        {"Ctrl++", "Ctrl++"},
        {" Hyper+F8 ", "Hyper+F8"},
        {"Key", "Key"},
        {"ä", "ä"},
        {"F-1", "F-1"},
        {"AB", "AB"},
        {"+", "+"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parse_hotkey(c.text);
        ASSERT_FALSE(parsed.has_value());
        EXPECT_EQ(parsed.error(), fmt::format("„{}“ ist kein gültiges Tastenkürzel", c.shown));
    }
}

// Blank is a valid answer and not an error: the caller gets an empty optional and leaves the
// action without a key.
TEST(ParseHotkey, BlankTextUnassigns) {
    for (const char* text : {"", "   ", "\t\n"}) {
        const auto parsed = parse_hotkey(text);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_FALSE(parsed->has_value());
    }
}

// Codes without a name give an empty optional, among them modifier keys pressed alone and 0x88,
// the code right after F24.
TEST(HotkeyKeyName, NamesAndGaps) {
    const struct {
        std::uint16_t vk;
        std::optional<std::string> name;
    } cases[] = {
        {0x26, "ArrowUp"},  {0x28, "ArrowDown"}, {0x25, "ArrowLeft"}, {0x27, "ArrowRight"},
        {0x7B, "F12"},      {0x70, "F1"},        {0x87, "F24"},       {0x88, std::nullopt},
        {0x60, "Numpad0"},  {0x69, "Numpad9"},   {'Q', "Q"},          {'0', "0"},
        {0x5B, std::nullopt},  // left Windows key
        {0x10, std::nullopt},  // Shift alone
        {0xE2, "IntlBackslash"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vk);
        EXPECT_EQ(hotkey_key_name(c.vk), c.name);
    }
}

// What the window's key capture writes must read back as the same key.
TEST(HotkeyKeyName, EveryNameParsesBackToItsKey) {
    // Codes without a name are skipped below, so a name lost from the table would go unnoticed by
    // the loop. The count of 109 at the end catches that.
    int named = 0;
    // vk is wider than a byte, so it can step past 0xFF and end the loop.
    for (unsigned vk = 0; vk <= 0xFF; ++vk) {
        const auto name = hotkey_key_name(static_cast<std::uint16_t>(vk));
        if (!name) continue;
        ++named;
        const auto parsed = parse_hotkey(*name);
        ASSERT_TRUE(parsed.has_value() && parsed->has_value()) << *name;
        EXPECT_EQ((**parsed).vk, vk) << *name;
        EXPECT_EQ((**parsed).modifiers, 0u) << *name;
    }
    EXPECT_EQ(named, 39 + 24 + 10 + 26 + 10);  // table rows without the four short arrows, F keys, numpad, letters, digits
}

// Records the grabber's calls and refuses chords it is told are taken.
class RecordingGrabber final : public HotkeyGrabber {
public:
    void release(HotkeyAction id) override { calls.push_back(fmt::format("release {}", static_cast<int>(id))); }
    GrabOutcome grab(HotkeyAction id, const Hotkey& key) override {
        // Logged before the outcome is looked up, so a refused grab shows in calls as well.
        // Modifiers are left out: F8 and Shift+F8 both read 0x77.
        calls.push_back(fmt::format("grab {} {:#x}", static_cast<int>(id), key.vk));
        const auto it = outcome.find(key.vk);
        return it == outcome.end() ? GrabOutcome::grabbed : it->second;
    }
    // Keyed by virtual-key code alone, whatever the modifiers; a code that is not listed is
    // grabbed.
    std::map<std::uint16_t, GrabOutcome> outcome;
    std::vector<std::string> calls;
};

// Each call of apply_hotkey_set starts with these three releases, in order of id, even if the new
// texts turn out to be invalid.
const std::vector<std::string> kReleaseAll = {"release 1", "release 2", "release 3"};

// Builds the full log expected from one call: the releases first, then the given grabs. Comparing
// whole logs also catches a grab that should not have happened.
std::vector<std::string> after_release(std::vector<std::string> grabs) {
    auto out = kReleaseAll;
    out.insert(out.end(), grabs.begin(), grabs.end());
    return out;
}

// The id follows the position in the set, not the number of grabs: with the middle text blank,
// Shift+F8 is still grabbed as 3.
TEST(ApplyHotkeySet, GrabsInOrderSkippingUnassigned) {
    RecordingGrabber g;
    EXPECT_TRUE(apply_hotkey_set(g, {"F8", "", "Shift+F8"}).has_value());
    EXPECT_EQ(g.calls, after_release({"grab 1 0x77", "grab 3 0x77"}));

    RecordingGrabber all;
    EXPECT_TRUE(apply_hotkey_set(all, {"F8", "F9", "F10"}).has_value());
    EXPECT_EQ(all.calls, after_release({"grab 1 0x77", "grab 2 0x78", "grab 3 0x79"}));
}

TEST(ApplyHotkeySet, StopsAtTheFirstRefusedChordAndNamesItsUntrimmedText) {
    RecordingGrabber g;
    g.outcome[0x78] = GrabOutcome::taken;
    const auto r = apply_hotkey_set(g, {"F8", " F9 ", "F10"});
    ASSERT_FALSE(r.has_value());
    // The text is quoted as entered, so the blank after F9 and the one before "ist" stand side by
    // side. Parse errors, by contrast, quote the trimmed text.
    EXPECT_EQ(r.error(), " F9  ist schon von einem anderen Programm belegt.");
    EXPECT_EQ(g.calls, after_release({"grab 1 0x77", "grab 2 0x78"}));  // F10 is never tried; F8 stays

    // no_key stops the set just as taken does, but with its own message, as no other program is to
    // blame.
    RecordingGrabber missing;
    missing.outcome[0xC0] = GrabOutcome::no_key;
    const auto m = apply_hotkey_set(missing, {"Backquote", "", ""});
    ASSERT_FALSE(m.has_value());
    EXPECT_EQ(m.error(), "Backquote gibt es auf der aktuellen Tastaturbelegung nicht.");
}

// All three texts are parsed first and only then compared, so a parse error in the last text is
// reported ahead of a duplicate in the first two. Duplicates are judged by chord and not by
// spelling: "F8" and "f08" both become 0x77 without modifiers.
TEST(ApplyHotkeySet, RefusesBeforeGrabbingAnything) {
    const struct {
        const char* name;
        HotkeyTexts texts;
        const char* error;
    } cases[] = {
        {"same text for clip and temp", {"Shift+F8", "", "Shift+F8"}, "Zwei Aktionen haben dasselbe Kürzel."},
        {"same chord, other spelling", {"F8", "f08", ""}, "Zwei Aktionen haben dasselbe Kürzel."},
        {"toggle and temp", {"", "Ctrl+Up", "strg+ArrowUp"}, "Zwei Aktionen haben dasselbe Kürzel."},
        {"first parse error wins", {"F8", "F99", "Ctrl+"}, "„F99“ ist kein gültiges Tastenkürzel"},
        {"parse error beats a duplicate", {"F8", "F8", "Nope"}, "„Nope“ ist kein gültiges Tastenkürzel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingGrabber g;
        const auto r = apply_hotkey_set(g, c.texts);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), c.error);
        // The old hotkeys are already released when the set is refused, so after such an error
        // none is active.
        EXPECT_EQ(g.calls, kReleaseAll);
    }
}

// Three blanks do not count as the same chord, or switching off every hotkey would fail as a
// duplicate.
TEST(ApplyHotkeySet, AllUnassignedReleasesEverything) {
    RecordingGrabber g;
    EXPECT_TRUE(apply_hotkey_set(g, {"", " ", ""}).has_value());
    EXPECT_EQ(g.calls, kReleaseAll);
}

// Writes down the actions in order, so a test sees which one ran and that nothing else did.
struct PressLog final : HotkeyActions {
    void save_clip(bool temp) override { log.push_back(temp ? "save temp" : "save clip"); }
    void toggle_buffer() override { log.push_back("toggle"); }
    std::vector<std::string> log;
};

TEST(RunHotkeyAction, SavesByIdAndAnyOtherIdSwitchesTheBuffer) {
    PressLog presses;
    run_hotkey_action(1, presses);
    run_hotkey_action(3, presses);
    run_hotkey_action(2, presses);
    // 7 belongs to no action; it takes the same path as 2 and toggles the buffer.
    run_hotkey_action(7, presses);
    EXPECT_EQ(presses.log, (std::vector<std::string>{"save clip", "save temp", "toggle", "toggle"}));
}

// Without an X display the thread still runs and answers every request
// with the reason, and it is joined when it goes.
TEST(HotkeyThreadWithoutDisplay, AnswersWithTheReason) {
    // Declared first and so destroyed last: locals go in reverse order, which means the thread is
    // joined before presses and the environment guard disappear.
    test::ScopedEnv env;
    env.set("DISPLAY", std::nullopt);
    env.set("WAYLAND_DISPLAY", std::nullopt);
    PressLog presses;
    HotkeyThread hotkeys(presses);
    const auto r = hotkeys.register_hotkeys("F8", "", "Shift+F8");
    ASSERT_FALSE(r.has_value());
    // These two texts say that the thread does not answer and that it is not running. Either would
    // mean the request got no real reply, so the error has to be a different one.
    EXPECT_NE(r.error(), "Kürzel-Thread antwortet nicht");
    EXPECT_NE(r.error(), "Kürzel-Thread läuft nicht");
    EXPECT_TRUE(presses.log.empty());
}

// The portal takes the chord in the shortcuts notation: modifier words in
// capitals before the key's keysym name.
TEST(PortalShortcuts, TriggerTextOfAChord) {
    // The flags are combined in another order than the one expected in the text, as the order
    // comes from shortcut_trigger. With an empty key name the whole trigger is empty, so no
    // "CTRL+" is left without a key.
    const struct {
        const char* name;
        Hotkey key;
        std::string key_name;
        std::string want;
    } cases[] = {
        {"plain key", {0, 0x77}, "F8", "F8"},
        {"every modifier in a fixed order", {MOD_WIN | MOD_SHIFT | MOD_ALT | MOD_CONTROL, 0x41}, "a", "CTRL+ALT+SHIFT+LOGO+a"},
        {"shift", {MOD_SHIFT, 0x77}, "F8", "SHIFT+F8"},
        {"a key without a name gives no trigger", {MOD_CONTROL, 0x5B}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shortcut_trigger(c.key, c.key_name), c.want);
    }
}

// Both directions must agree, since a shortcut is bound under shortcut_id and its id has to lead
// back to the same action.
TEST(PortalShortcuts, IdsNameTheActionsBothWays) {
    for (const auto action : {HotkeyAction::clip, HotkeyAction::toggle, HotkeyAction::temp}) {
        const auto id = shortcut_id(action);
        EXPECT_FALSE(id.empty());
        EXPECT_EQ(action_of_shortcut(id), action);
    }
    // The round trip above would also pass with other names; this pins the actual text for one of
    // them.
    EXPECT_EQ(shortcut_id(HotkeyAction::clip), "clip");
    EXPECT_EQ(action_of_shortcut("screenshot"), std::nullopt) << "an id we never bound does nothing";
}

}  // namespace
}  // namespace reelvane
