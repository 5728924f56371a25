// The settings file: its exact layout, the strict conversion, and the token
// that the file holds only sealed. These tests run without a Secret Service,
// so the key lives in the key file of the data folder.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <functional>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/settings_file.hpp"
#include "support/harness.hpp"
#include "support/private_home.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// Two lower-case digits per byte, the form the settings file uses for the sealed token: byte 0xAB
// becomes "ab". The loop variable is unsigned because a negative char would shift to a negative
// index.
std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Only the permission bits, without the file type. stat follows links, so for a link these are the
// bits of its target.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

// A private home with no session bus at all: no Secret Service answers.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before settings_path, which derives the file's place from the home directory.
        test::use_private_home(home.path());
        auto p = settings_path();
        ASSERT_TRUE(p.has_value()) << p.error();
        file = *p;
    }
    fs::path key_file() const { return home / ".local/share/app.tarnwick.desktop/token.key"; }
    // Reads the file anew on each call and throws if it is not valid JSON, which fails the test.
    json file_json() const { return json::parse(test::read_text(file)); }

    test::TempDir home{"reelvane-settings"};
    fs::path file;
};

TEST_F(SettingsFile, PathIsInTheRoamingFolderAndPrivate) {
    EXPECT_EQ(file, home / ".config/app.tarnwick.desktop/settings.json");
    EXPECT_EQ(mode_of(file.parent_path()), 0700u);
}

TEST_F(SettingsFile, WriterLayoutMatchesTheGoldenFileByteForByte) {
    Settings s = settings_default();
    s.server_url = "https://clips.example.org";
    s.token = "geheim";
    // The typographic quotes, and the plain quotes and backslash in the next line, fix how the
    // writer treats non-ASCII text and escapes.
    s.audio_output = "Lautsprecher „Büro“";
    s.cam_device = R"(Kamera "HD" \ 1)";
    s.monitor = "DP-1";
    s.save_dir = "/home/u/Videos/Clips";
    s.profiles["cs2"] = {.fps = 144, .quality = 18, .clip_seconds = 60, .capture_game = true, .audio_tracks = true,
                         .input_overlay = true};
    s.profiles["Zelda"] = {.facecam = true};
    ASSERT_TRUE(save_settings_to(file, s, system_token_keys()));

    const std::string written = test::read_text(file);
    // The sealed token differs on every save (fresh nonce); its place does not.
    std::string masked = written;
    // The search text includes the space after the colon, so it depends on the writer's exact
    // layout.
    const std::string member = "\"token_dpapi\": \"";
    if (const auto at = masked.find(member); at != std::string::npos) {
        const auto value = at + member.size();
        const auto end = masked.find('"', value);
        // The first character that is not a lower-case hex digit must be the closing quote itself,
        // so the whole value is hexadecimal.
        EXPECT_EQ(masked.find_first_not_of("0123456789abcdef", value), end);
        // Replaces only what stands between the quotes. A change in the name, order or spacing of
        // the member still shows up against the golden file.
        masked.replace(value, end - value, "SEALED");
    }
    EXPECT_EQ(masked, test::read_text(fs::path(REELVANE_TEST_DATA) / "settings/golden.json"));
    EXPECT_EQ(written.find("geheim"), std::string::npos) << "token in clear";
    EXPECT_EQ(mode_of(file), 0600u);

    EXPECT_EQ(load_settings_from(file, system_token_keys()), s);
}

TEST_F(SettingsFile, DefaultsWriteEmptyProfilesAndNoSealedToken) {
    ASSERT_TRUE(save_settings_to(file, settings_default(), system_token_keys()));
    const std::string written = test::read_text(file);
    EXPECT_NE(written.find("\n  \"profiles\": {},\n"), std::string::npos) << written;
    // Searching for the bare word rules out both members at once, "token" and "token_dpapi".
    EXPECT_EQ(written.find("token"), std::string::npos) << written;
    EXPECT_EQ(file_json().size(), 44u);
}

TEST_F(SettingsFile, MissingFileGivesDefaultsAndCreatesNoFile) {
    EXPECT_EQ(load_settings_from(file, system_token_keys()), normalize_settings(settings_default()));
    EXPECT_FALSE(fs::exists(file));
}

// One input file and the settings it must give. An empty expect stands for a conversion that fails
// as a whole, so the plain defaults are wanted.
struct LoadCase {
    const char* name;
    const char* file;
    std::function<void(Settings&)> expect;  // applied to the defaults
};

// A wrong value and a wrong type are treated differently. A number out of range is pulled to the
// limit and the other members count, but a wrong type discards everything: in {"fps": "60", "mic":
// true} the good mic is lost as well. A sealed token that cannot be decoded is the lenient
// exception and is only ignored.
TEST_F(SettingsFile, ConversionCases) {
    const LoadCase cases[] = {
        {"one member, the rest default", R"({"fps": 144})", [](Settings& s) { s.fps = 144; }},
        {"out of range is normalised, others kept", R"({"fps": 1000, "mic": true})",
         [](Settings& s) {
             s.fps = 240;
             s.mic = true;
         }},
        {"a member named twice: the later counts", R"({"fps": 30, "fps": 50})", [](Settings& s) { s.fps = 50; }},
        {"unknown members are skipped", R"({"future_key": [1, {"x": null}], "quality": 20})",
         [](Settings& s) { s.quality = 20; }},
        {"array form in declared order", R"(["srv.example", "", false, false, 45])",
         [](Settings& s) {
             // Array items fill the members in order, and the second one is the empty token. The
             // missing scheme is added by the normalisation, and the members after the fifth keep
             // their defaults.
             s.server_url = "https://srv.example";
             s.buffer_on = false;
             s.only_in_game = false;
             s.clip_seconds = 45;
         }},
        {"profile object: missing fields take the plain defaults", R"({"quality": 25, "profiles": {"cs2": {"fps": 30}}})",
         [](Settings& s) {
             // The quality of 25 belongs to the main settings only. A profile does not inherit it
             // but takes the profile's own default.
             s.quality = 25;
             s.profiles["cs2"] = {.fps = 30};
         }},
        {"profile array form", R"({"profiles": {"cs2": [30, 20, 90, true]}})",
         [](Settings& s) { s.profiles["cs2"] = {.fps = 30, .quality = 20, .clip_seconds = 90, .capture_game = true}; }},
        {"profiles are normalised", R"({"profiles": {"rl": {"quality": 40, "fps": 1}}})",
         [](Settings& s) { s.profiles["rl"] = {.fps = 10, .quality = 30}; }},
        {"sealed token of odd length is ignored", R"({"token_dpapi": "abc", "fps": 90})", [](Settings& s) { s.fps = 90; }},
        {"sealed token that is not hexadecimal is ignored", R"({"token_dpapi": "zz", "fps": 90})",
         [](Settings& s) { s.fps = 90; }},
        // Each of these fails the whole conversion: all defaults.
        {"string for a number", R"({"fps": "60", "mic": true})", nullptr},
        {"fraction", R"({"fps": 60.0})", nullptr},
        {"negative number", R"({"quality": -1})", nullptr},
        {"above 32 bits", R"({"clip_seconds": 4294967296})", nullptr},
        {"number for a switch", R"({"mic": 1})", nullptr},
        {"null for a text", R"({"monitor": null, "fps": 90})", nullptr},
        {"profiles not an object", R"({"profiles": []})", nullptr},
        {"wrong type inside a profile", R"({"profiles": {"cs2": {"facecam": "ja"}}})", nullptr},
        {"profile array too long", R"({"profiles": {"cs2": [60, 15, 30, false, false, false, false, false]}})", nullptr},
        {"array longer than the record",
         "[\"\",\"\",true,true,30,60,25,15,\"ffmpeg\",false,\"\",\"\",100,100,2,true,true,true,\"tr\",\"pling\",70,\"\","
         "\"\",\"F8\",\"\",\"Shift+F8\",false,true,\"\",false,\"\",\"br\",2,\"round\",false,\"bl\",1,1,false,false,0,true,"
         "false,\"\",{},1]",
         nullptr},
        {"not an object", R"("fps")", nullptr},
        {"not JSON", R"({"fps": 60,)", nullptr},
        {"empty file", "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::write_text(file, c.file);
        Settings want = settings_default();
        if (c.expect) c.expect(want);
        // The expectation is normalised too, since the loader returns normalised settings even
        // when it falls back to the defaults.
        EXPECT_EQ(load_settings_from(file, system_token_keys()), normalize_settings(want));
        // Holds even where values were pulled into range: 1000 stays in the file although 240 is
        // returned. Only a plain token makes loading write, and no case here has a non-empty one.
        EXPECT_EQ(test::read_text(file), c.file) << "loading must not rewrite this file";
    }
}

TEST_F(SettingsFile, PlainTokenIsSealedIntoTheFileAtOnce) {
    // Besides the token, the frame rate is out of range. The save that seals the token writes the
    // whole record, so the file then holds 240 instead of 1000.
    test::write_text(file, R"({"fps":1000,"token":"xyz"})");
    const Settings s = load_settings_from(file, system_token_keys());
    EXPECT_EQ(s.fps, 240u);
    EXPECT_EQ(s.token, "xyz");

    const json stored = file_json();
    EXPECT_FALSE(stored.contains("token"));
    ASSERT_TRUE(stored.contains("token_dpapi"));
    EXPECT_EQ(stored["fps"], 240);
    // "xyz" has letters outside the sealed form's hex digits, so it can only be the plain token.
    EXPECT_EQ(test::read_text(file).find("xyz"), std::string::npos);
    // Without a Secret Service the key is a private file of the data folder.
    ASSERT_TRUE(fs::exists(key_file()));
    EXPECT_EQ(fs::file_size(key_file()), 32u);
    EXPECT_EQ(mode_of(key_file()), 0600u);

    // The second load has only the sealed form to go by, so it proves that the stored key opens
    // it.
    EXPECT_EQ(load_settings_from(file, system_token_keys()).token, "xyz");
}

TEST_F(SettingsFile, SealedTokenWinsOverAPlainOne) {
    // Sealed with the same key store that the loader gets below, otherwise it could not be opened.
    const auto sealed = seal_token("aus-dem-tresor", system_token_keys());
    ASSERT_TRUE(sealed.has_value());
    test::write_text(file, json{{"token", "im-klartext"}, {"token_dpapi", hex(*sealed)}}.dump());
    EXPECT_EQ(load_settings_from(file, system_token_keys()).token, "aus-dem-tresor");
    // The plain token goes from the file even though its value was not used.
    EXPECT_FALSE(file_json().contains("token"));
    EXPECT_EQ(test::read_text(file).find("im-klartext"), std::string::npos);
}

TEST_F(SettingsFile, FailedConversionNeverReplacesTheUsersFile) {
    // The plain token is not migrated either: that save would write defaults.
    const std::string original = R"({"fps":"60","token":"abc","monitor":"HDMI-1"})";
    // The text "60" for a number makes the conversion fail, so what the loader holds are defaults.
    // Sealing the token now would replace the monitor name with them as well.
    test::write_text(file, original);
    EXPECT_EQ(load_settings_from(file, system_token_keys()), normalize_settings(settings_default()));
    EXPECT_EQ(test::read_text(file), original);
}

TEST_F(SettingsFile, SavingWithoutTokenDropsTheSealedMemberAndUnknownMembers) {
    Settings s = settings_default();
    s.token = "abc";
    ASSERT_TRUE(save_settings_to(file, s, system_token_keys()));
    json doc = file_json();
    doc["from_a_newer_version"] = 1;
    test::write_text(file, doc.dump());
    Settings loaded = load_settings_from(file, system_token_keys());
    // The key could open this token, so an empty one means that it was removed and the sealed
    // member goes too. A token that could not be opened is carried along instead, as with the
    // locked keyring below.
    loaded.token.clear();
    ASSERT_TRUE(save_settings_to(file, loaded, system_token_keys()));
    EXPECT_FALSE(file_json().contains("token_dpapi"));
    // The loader does not keep members it does not know, so the next save drops them.
    EXPECT_FALSE(file_json().contains("from_a_newer_version"));
}

// A keyring that holds the key but is locked right now.
class LockedKeyring : public TokenKeyStore {
public:
    TokenKeys keys_for_opening() override {
        // No keys, with the flag that some may exist but cannot be read now. The loader needs the
        // flag to tell a token that may open later from one that no key fits.
        if (locked) return {{}, true};
        return {{key}, false};
    }
    Result<TokenKey> key_for_sealing() override {
        // Sealing has no second choice: without the key it is an error, and the save has to pass
        // it on.
        if (locked) return std::unexpected(std::string("Schlüsselbund ist gesperrt"));
        return key;
    }
    TokenKey key{1, 2, 3};
    // Switched by the tests between calls, to lock and unlock the same key.
    bool locked = false;
};

TEST_F(SettingsFile, TokenSealedInALockedKeyringSurvivesSaves) {
    LockedKeyring keyring;
    Settings s = settings_default();
    s.token = "abc";
    ASSERT_TRUE(save_settings_to(file, s, keyring));
    const std::string sealed = file_json()["token_dpapi"];

    keyring.locked = true;
    Settings loaded = load_settings_from(file, keyring);
    EXPECT_EQ(loaded.token, "");
    // The token itself is empty, but its sealed text is kept in the settings so that a later save
    // can write it back.
    EXPECT_EQ(loaded.token_sealed, sealed);
    loaded.fps = 30;
    ASSERT_TRUE(save_settings_to(file, loaded, keyring));
    // Identical text shows that it was copied and not sealed anew, since a fresh nonce would have
    // changed it.
    EXPECT_EQ(file_json()["token_dpapi"], sealed);
    EXPECT_EQ(file_json()["fps"], 30);

    // A new token cannot be sealed now: nothing is written.
    const std::string before = test::read_text(file);
    // A new token takes precedence over the kept sealed one, so this save needs the key. It fails
    // as a whole: neither the old sealed text nor the new plain one may be written in its place.
    loaded.token = "neu";
    auto saved = save_settings_to(file, loaded, keyring);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "Token konnte nicht verschlüsselt werden");
    EXPECT_EQ(test::read_text(file), before);

    keyring.locked = false;
    // The token from before the lock opens again, because neither the save with the lock on nor
    // the refused one harmed it.
    EXPECT_EQ(load_settings_from(file, keyring).token, "abc");
}

TEST_F(SettingsFile, TokenSealedWithAnotherKeyIsDropped) {
    LockedKeyring other_machine;
    // Differs from the default key of LockedKeyring, which the second keyring below uses.
    other_machine.key = {9, 9, 9};
    Settings s = settings_default();
    s.token = "abc";
    ASSERT_TRUE(save_settings_to(file, s, other_machine));

    LockedKeyring here;
    Settings loaded = load_settings_from(file, here);
    EXPECT_EQ(loaded.token, "");
    // The keyring is open and its key does not fit, so waiting would not help. Unlike the locked
    // case, the sealed text is not kept, and the next save removes the member.
    EXPECT_EQ(loaded.token_sealed, "");
    ASSERT_TRUE(save_settings_to(file, loaded, here));
    EXPECT_FALSE(file_json().contains("token_dpapi"));
}

TEST_F(SettingsFile, SaveKilledBeforeTheRenameLeavesTheOldFile) {
    Settings s = settings_default();
    s.fps = 90;
    s.token = "abc";
    ASSERT_TRUE(save_settings_to(file, s, system_token_keys()));
    const std::string before = test::read_text(file);

    test::TempDir unused("reelvane-unused");
    platform::SpawnOptions o;
    // Runs in a process of its own, because the kill in the middle of the save would otherwise end
    // the test program.
    o.argv = {test::tool_path("settings_tool").string(), "save-killed-fps", "144"};
    auto r = platform::run_process(o, 60s);
    ASSERT_TRUE(r.has_value()) << r.error();
    // An end by a signal is reported as 128 plus its number, so 9 gives 137. Any other code means
    // that the tool was not killed where it should have been.
    EXPECT_EQ(r->exit_code, 128 + SIGKILL) << r->out << r->err;

    // A byte comparison, sealed token included: a save that had completed would have used a new
    // nonce and changed it.
    EXPECT_EQ(test::read_text(file), before);
    const Settings after = load_settings_from(file, system_token_keys());
    EXPECT_EQ(after.fps, 90u);
    EXPECT_EQ(after.token, "abc");
    // The new bytes had reached the disk under a temporary name only.
    int temporaries = 0;
    for (const auto& e : fs::directory_iterator(file.parent_path()))
        if (e.path().filename().string().starts_with(".settings.json.tmp-")) ++temporaries;
    // The temporary file stands in the same folder as the target, as a rename replaces a file
    // atomically only within one file system.
    EXPECT_EQ(temporaries, 1);
}

// What stands at a path, to compare before and after: a file's bytes, or the
// kind of the entry.
std::string entry_of(const fs::path& p) {
    // lstat looks at the entry itself: stat would fail on the link loop. The type is checked
    // before reading, because reading a FIFO without a writer would block.
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return "missing";
    if (S_ISLNK(st.st_mode)) return "link to " + fs::read_symlink(p).string();
    if (S_ISFIFO(st.st_mode)) return "fifo";
    if (S_ISDIR(st.st_mode)) return "dir";
    return "file " + test::read_text(p);
}

// A kind of damage and how to make it. The path has to be free when make runs, as mkfifo and the
// link and folder calls do not replace what is there.
struct BrokenKind {
    const char* name;
    std::function<void(const fs::path&)> make;
};

// Damage that users, crashes and full disks leave: every kind loads as the
// defaults, and only a change the user makes on purpose replaces the file.
TEST_F(SettingsFile, AFileThatDoesNotLoadIsNeverWrittenOverByTheProgram) {
    const BrokenKind kinds[] = {
        {"truncated JSON", [](const fs::path& f) { test::write_text(f, R"({"fps": 144, "save_dir": "/home/u/Vid)"); }},
        {"garbage", [](const fs::path& f) { test::write_text(f, std::string("\x7f" "ELF\x02\x01\x01\0\0garbage", 16)); }},
        {"50 MB",
         [](const fs::path& f) {
             test::write_text(f, R"({"fps": 144, "save_dir": "/home/u/Clips"})");
             // Fills the file with zero bytes up to 50 MiB. It starts with a complete record, so a
             // reader that stopped after the first value would wrongly accept it.
             fs::resize_file(f, 50u << 20);
         }},
        {"wrong types", [](const fs::path& f) { test::write_text(f, R"({"fps": "60", "save_dir": "/home/u/Clips"})"); }},
        {"100000-deep nesting", [](const fs::path& f) { test::write_text(f, std::string(100000, '[') + std::string(100000, ']')); }},
        {"invalid UTF-8", [](const fs::path& f) { test::write_text(f, "{\"save_dir\": \"/home/u/\xff\xfe\", \"fps\": 30}"); }},
        {"a FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
        {"a symlink loop", [](const fs::path& f) { fs::create_symlink(f.filename(), f); }},
        {"a folder", [](const fs::path& f) { fs::create_directory(f); }},
    };
    const std::time_t when = 1714557600;  // kept files are named by this time
    for (const BrokenKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        std::vector<fs::path> old;
        // The paths are collected first, because removing entries during the iteration leaves open
        // what the iterator sees. The kept file of the previous round has to go too: the clock
        // stands still, so its name would be taken and the next one would get a suffix.
        for (const auto& e : fs::directory_iterator(file.parent_path())) old.push_back(e.path());
        for (const auto& p : old) fs::remove_all(p);
        kind.make(file);
        const std::string before = entry_of(file);

        std::vector<std::string> log;
        // A new store for each kind, so that no state carries over. The fixed clock makes the name
        // of the kept file predictable, and the log function collects the messages compared below.
        SettingsFileStore store([this] { return PathResult(file); }, system_token_keys(),
                            [&log](std::string_view line) { log.emplace_back(line); }, [when] { return when; });
        Settings s = store.load();
        EXPECT_EQ(s, normalize_settings(settings_default()));
        ASSERT_TRUE(store.unreadable().has_value());
        // The text names the file first and then the reason.
        EXPECT_TRUE(store.unreadable()->starts_with(file.string() + ": ")) << *store.unreadable();

        // The benchmark's result, the quality step-down, the buffer hotkey.
        s.fps = 30;
        // Reports success although nothing was written: a refused automatic save is logged and is
        // no error for the caller. The second call shows that the refusal lasts and is logged each
        // time.
        ASSERT_TRUE(store.save(s, SettingsChange::automatic));
        ASSERT_TRUE(store.save(s, SettingsChange::automatic));
        EXPECT_EQ(entry_of(file), before);
        const std::string refused =
            fmt::format("Einstellungen nicht gespeichert: {} ist nicht lesbar und bleibt unverändert", file.string());
        EXPECT_EQ(log, (std::vector<std::string>{refused, refused}));

        // The user changes a setting: the old entry is kept beside, untouched.
        s.fps = 50;
        // The deliberate save puts the unreadable entry aside under a new name before it writes
        // the new file.
        ASSERT_TRUE(store.save(s, SettingsChange::deliberate));
        const fs::path kept = file.parent_path() / unreadable_settings_name(when);
        // The entry itself must have moved: a FIFO is still a FIFO, and the link loop still names
        // its old target.
        EXPECT_EQ(entry_of(kept), before);
        ASSERT_EQ(log.size(), 3u);
        EXPECT_EQ(log[2], "Unlesbare Einstellungen aufbewahrt als " + kept.string());
        // With the new file in place the damage is forgotten, and this is what lets the automatic
        // save below write again.
        EXPECT_FALSE(store.unreadable().has_value());
        EXPECT_EQ(load_settings_from(file, system_token_keys()).fps, 50u);

        // From now on the file is ours again.
        s.fps = 60;
        ASSERT_TRUE(store.save(s, SettingsChange::automatic));
        EXPECT_EQ(load_settings_from(file, system_token_keys()).fps, 60u);
        // Still three lines, so the last save was neither refused nor did it put anything aside.
        EXPECT_EQ(log.size(), 3u);
    }
}

TEST_F(SettingsFile, KeptFilesNeverReplaceEachOtherAndAMissingFileIsNoDamage) {
    const std::time_t when = 1714557600;
    // The same store serves the whole test, so its state has to follow the file from missing to
    // written to broken twice.
    SettingsFileStore store([this] { return PathResult(file); }, system_token_keys(), [](std::string_view) {},
                        [when] { return when; });
    Settings s = store.load();
    EXPECT_FALSE(store.unreadable().has_value()) << "no file is not a broken file";
    s.fps = 30;
    // With no file there is nothing to protect, so an automatic save may create one.
    ASSERT_TRUE(store.save(s, SettingsChange::automatic));
    EXPECT_EQ(load_settings_from(file, system_token_keys()).fps, 30u);

    const fs::path first = file.parent_path() / unreadable_settings_name(when);
    for (const char* text : {"{kaputt 1", "{kaputt 2"}) {
        // Breaks the file again. In the second round this replaces the good file that the first
        // round's save had written.
        test::write_text(file, text);
        (void)store.load();
        // The load before it found the new damage. Both rounds fall into the same second, so the
        // second file meets a name already taken and gets "-2" instead of replacing the first.
        ASSERT_TRUE(store.save(s, SettingsChange::deliberate));
    }
    EXPECT_EQ(test::read_text(first), "{kaputt 1");
    EXPECT_EQ(test::read_text(fs::path(first.string() + "-2")), "{kaputt 2");
    // The fixed part of the name is 25 characters long; what follows depends on the time.
    EXPECT_EQ(unreadable_settings_name(when).substr(0, 25), "settings.json.unreadable-");
}

}  // namespace
}  // namespace reelvane
