// The settings record: normalisation and the game profiles laid over it.

#include <gtest/gtest.h>

#include <functional>

#include "core/settings.hpp"

namespace reelvane {
namespace {

// One row of the table. Both functions edit their own fresh copy of the defaults, so want names
// just the fields that end up different from the defaults. An empty want means the odd input was
// dropped for the default: a max_height of 900 must come out as if it had never been set.
struct NormCase {
    const char* name;
    std::function<void(Settings&)> input;  // applied to the defaults
    std::function<void(Settings&)> want;   // applied to the defaults
};

TEST(NormalizeSettings, Cases) {
    const NormCase cases[] = {
        {"defaults stay", [](Settings&) {}, [](Settings&) {}},
        {"server url: blanks, two slashes, no scheme", [](Settings& s) { s.server_url = " \tclips.example.org// "; },
         [](Settings& s) { s.server_url = "https://clips.example.org"; }},
        {"server url of slashes only", [](Settings& s) { s.server_url = "///"; }, [](Settings&) {}},
        {"server url with http scheme", [](Settings& s) { s.server_url = "http://10.0.0.2:8080/"; },
         [](Settings& s) { s.server_url = "http://10.0.0.2:8080"; }},
        {"server url scheme in capitals counts as a scheme", [](Settings& s) { s.server_url = "HTTPS://h"; },
         [](Settings& s) { s.server_url = "HTTPS://h"; }},
        {"host that only begins with http", [](Settings& s) { s.server_url = "httpbin.example"; },
         [](Settings& s) { s.server_url = "https://httpbin.example"; }},
        {"token and hotkeys lose Unicode blanks", [](Settings& s) {
             // The no-break space and the em space take several bytes in UTF-8, so trimming that
             // knows only ASCII blanks would leave them in place. hotkey_toggle holds nothing but
             // a tab and has no line in want: it must end as the default.
             s.token = "\u00a0abc\n";
             s.hotkey_clip = " F9\u2003";
             s.hotkey_toggle = "\t";
             s.hotkey_temp = " Ctrl+F8 ";
             s.save_dir = " /clips ";
         },
         [](Settings& s) {
             s.token = "abc";
             s.hotkey_clip = "F9";
             s.hotkey_temp = "Ctrl+F8";
             s.save_dir = "/clips";
         }},
        {"device and camera names are kept as they are", [](Settings& s) {
             s.audio_input = " Mic ";
             s.cam_device = " Cam";
             s.monitor = "DP-1 ";
         },
         [](Settings& s) {
             s.audio_input = " Mic ";
             s.cam_device = " Cam";
             s.monitor = "DP-1 ";
         }},
        {"ranges below", [](Settings& s) {
             // Out-of-range numbers move to the nearest bound: fps 9 becomes 10, quality 13
             // becomes 14. sound_volume is left out here because 0 is a legal value for it, which
             // a row further down checks.
             s.clip_seconds = 0;
             s.fps = 9;
             s.bitrate = 0;
             s.quality = 13;
             s.cam_size = 0;
             s.input_style = 0;
             s.cam_style = 0;
         },
         [](Settings& s) {
             s.clip_seconds = 10;
             s.fps = 10;
             s.bitrate = 5;
             s.quality = 14;
             s.cam_size = 1;
             s.input_style = 1;
             s.cam_style = 1;
         }},
        {"ranges above", [](Settings& s) {
             // Several values sit one step above the bound, to pin it exactly: 301 becomes 300, 31
             // becomes 30. Others, such as cam_style 99, lie far outside and must still stop at
             // the same bound.
             s.clip_seconds = 301;
             s.fps = 241;
             s.bitrate = 101;
             s.quality = 31;
             s.cam_size = 7;
             s.input_style = 4;
             s.cam_style = 99;
             s.out_volume = 250;
             s.mic_volume = 201;
             s.mic_denoise = 3;
             s.sound_volume = 101;
         },
         [](Settings& s) {
             s.clip_seconds = 300;
             s.fps = 240;
             s.bitrate = 100;
             s.quality = 30;
             s.cam_size = 3;
             s.input_style = 3;
             s.cam_style = 3;
             s.out_volume = 200;
             s.mic_volume = 200;
             s.mic_denoise = 2;
             s.sound_volume = 100;
         }},
        {"silent stays silent", [](Settings& s) { s.sound_volume = 0; }, [](Settings& s) { s.sound_volume = 0; }},
        {"max height outside the steps", [](Settings& s) { s.max_height = 900; }, [](Settings&) {}},
        {"max height step kept", [](Settings& s) { s.max_height = 1440; }, [](Settings& s) { s.max_height = 1440; }},
        {"engine", [](Settings& s) { s.engine = "Native"; }, [](Settings&) {}},
        {"engine native kept", [](Settings& s) { s.engine = "native"; }, [](Settings& s) { s.engine = "native"; }},
        {"unknown positions", [](Settings& s) {
             s.cam_pos = "TL";
             // Unlike the other two positions, an unknown input_pos does not return to its
             // default. It becomes "br", while the default is "bl", as the next row shows.
             s.input_pos = "xx";
             s.overlay_pos = "";
         },
         [](Settings& s) { s.input_pos = "br"; }},
        {"known positions kept", [](Settings& s) {
             s.cam_pos = "tc";
             // "bl" is kept as well, but it equals the default and so needs no line in want.
             s.input_pos = "bl";
             s.overlay_pos = "bc";
         },
         [](Settings& s) {
             s.cam_pos = "tc";
             s.overlay_pos = "bc";
         }},
        {"shape", [](Settings& s) { s.cam_shape = "Circle"; }, [](Settings&) {}},
        {"shape circle kept", [](Settings& s) { s.cam_shape = "circle"; }, [](Settings& s) { s.cam_shape = "circle"; }},
        {"sound name compared with case", [](Settings& s) { s.sound_name = "Pling"; }, [](Settings&) {}},
        {"sound name chime kept", [](Settings& s) { s.sound_name = "chime"; }, [](Settings& s) { s.sound_name = "chime"; }},
        {"custom kept without a file", [](Settings& s) { s.sound_name = "custom"; },
         [](Settings& s) { s.sound_name = "custom"; }},
        {"profiles clamped, ids and switches untouched", [](Settings& s) {
             // Profile numbers obey the same ranges as the main settings: 1000 becomes 240, 40
             // becomes 30 and 5 becomes 10. The key keeps its trailing blank, since a trimmed id
             // would be a different map entry.
             s.profiles["CS2 "] = {.fps = 1000, .quality = 40, .clip_seconds = 5, .facecam = true};
         },
         [](Settings& s) { s.profiles["CS2 "] = {.fps = 240, .quality = 30, .clip_seconds = 10, .facecam = true}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings in = settings_default();
        c.input(in);
        Settings want = settings_default();
        c.want(want);
        // Whole records are compared, so a row also fails when normalising changes a field it
        // never mentions.
        EXPECT_EQ(normalize_settings(in), want);
    }
}

TEST(GameProfiles, DefaultProfileComesFromTheDefaultsNotTheUser) {
    // The first three values are fps, quality and clip_seconds; the four switches after them are
    // all off. The function takes no settings, so nothing a user chose can be passed in.
    EXPECT_EQ(default_game_profile(), (GameProfile{60, 15, 30, false, false, false, false}));
}

TEST(GameProfiles, SettingsForGame) {
    Settings s = settings_default();
    s.audio_tracks = true;
    s.fps = 144;
    s.monitor = "DP-2";
    // The user's fps and audio_tracks differ from the profile on purpose, so that a value which is
    // not laid over shows up. audio_tracks and facecam are not named here and therefore count as
    // off, not as "keep what the user has".
    s.profiles["cs2"] = {.fps = 240, .quality = 20, .clip_seconds = 60, .capture_game = true, .input_overlay = true};

    // Without a game, or with one that has no profile, the settings come back unchanged. Default
    // profile values must not slip in here.
    EXPECT_EQ(settings_for_game(s, std::nullopt), s);
    EXPECT_EQ(settings_for_game(s, "valorant"), s);
    EXPECT_EQ(settings_for_game(s, "CS2"), s) << "ids match exactly";

    const Settings game = settings_for_game(s, "cs2");
    // Starting from s rather than from the defaults also checks that fields outside the profile,
    // such as monitor, and the profiles map itself pass through.
    Settings want = s;
    want.fps = 240;
    want.quality = 20;
    want.clip_seconds = 60;
    want.capture_game = true;
    want.audio_tracks = false;  // the profile turns separate tracks off for this game
    want.input_overlay = true;
    want.facecam = false;
    EXPECT_EQ(game, want);
    // The result still carries its profiles, so the second call finds "cs2" again and writes the
    // same values.
    EXPECT_EQ(settings_for_game(game, "cs2"), game) << "laying it over twice changes nothing";
}

}  // namespace
}  // namespace reelvane
