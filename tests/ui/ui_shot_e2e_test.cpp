// "--ui-shot FOLDER" under Xvfb and llvmpipe with a home of three clips of
// two games, a loopback cloud server and a loopback update manifest: the
// fifteen pictures and perf.txt, probed with ImageMagick and read by
// tesseract; the walk without pictures; the hide test; the settings file
// left as it was.

#include <gtest/gtest.h>

#include <signal.h>

#include <array>
#include <cctype>
#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/threads.hpp"
#include "ui/pages/update_dialog.hpp"
#include "support/harness.hpp"
#include "support/headless_ui.hpp"
#include "support/http_server.hpp"
#include "support/image_compare.hpp"
#include "support/media_tools.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr std::string_view kSteps[] = {"clips",        "menu",     "rename",   "record",    "shared",
                                       "profiles",     "set-rec",  "set-audio", "set-feedback", "set-keys",
                                       "set-clip",     "set-cloud", "set-general", "clip",     "update"};

struct Pixel {
    int r = 0, g = 0, b = 0;
};

// #b04eff at opacity 0.35 over a background pixel: the window's colours are
// premultiplied in linear light and blended as (1, 1 − alpha).
Pixel violet_035_over(Pixel bg) {
    const double a = std::floor(0.35 * 255) / 255;
    const auto over = [a](int c, int under) {
        const double s = c / 255.0;
        const double linear = (s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4)) * a;
        const double encoded = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
        return static_cast<int>(std::lround(encoded * 255 + under * (1 - a)));
    };
    return {over(0xb0, bg.r), over(0x4e, bg.g), over(0xff, bg.b)};
}

struct MapRect {
    int x = 0, y = 0, w = 0, h = 0;
};
using UiMap = std::map<std::string, MapRect>;

// The test map is rewritten each frame for the page on screen: this keeps
// the last one that held the id, read while the walk runs.
class MapWatch {
public:
    MapWatch(fs::path file, std::string id)
        : thread_(start_jthread("map-watch", [this, file = std::move(file), id = std::move(id)](std::stop_token st) {
              while (!st.stop_requested()) {
                  UiMap frame;
                  std::ifstream in(file);
                  std::string key;
                  MapRect r;
                  while (in >> key >> r.x >> r.y >> r.w >> r.h) frame[key] = r;
                  if (frame.contains(id)) {
                      std::lock_guard lock(mutex_);
                      seen_ = std::move(frame);
                  }
                  std::this_thread::sleep_for(20ms);
              }
          })) {}
    UiMap stop() {
        thread_.request_stop();
        thread_.join();
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    std::mutex mutex_;
    UiMap seen_;
    std::jthread thread_;
};

class UiShotTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto tools = test::require_programs({"convert", "identify", "tesseract", "ffmpeg"});
        ASSERT_TRUE(tools) << tools.error();
        auto started = test::TestSession::start({.x = true, .pulse = true});
        ASSERT_TRUE(started) << started.error();
        session = std::move(*started);
        clips = session->root() / "clips";
        shots = session->root() / "shots";
    }

    void TearDown() override {
        if (program && program->running()) {
            program->signal(SIGKILL);
            (void)program->wait_for(10s);
        }
    }

    // Three clips of two games, each with its side file and a JPEG thumbnail.
    void make_clips() {
        fs::create_directories(clips / ".tarnwick");
        const struct {
            const char* name;
            const char* game_id;
            const char* game;
            std::uint64_t created;
        } fixtures[] = {{"Sprung.mp4", "minecraft", "Minecraft", 1700000300},
                        {"Bogen.mp4", "valorant", "Valorant", 1700000200},
                        {"Turm.mp4", "minecraft", "Minecraft", 1700000100}};
        for (const auto& f : fixtures) {
            const fs::path clip = clips / f.name;
            test::make_clip(clip, {.seconds = 3});
            fs::create_directories(clips / ".tarnwick");
            test::write_text(clips / ".tarnwick" / (std::string(f.name) + ".json"),
                             json{{"title", fs::path(f.name).stem().string()}, {"game_id", f.game_id}, {"game", f.game},
                                  {"duration", 3.0}, {"created", f.created}, {"fav", false}, {"expires", 0}}
                                 .dump());
            test::ffmpeg({"-i", clip.string(), "-frames:v", "1", "-s", "320x180",
                          (clips / ".tarnwick" / (std::string(f.name) + ".jpg")).string()});
        }
    }

    void start_servers() {
        const json remote = json::array({
            {{"id", "r1"}, {"title", "Sprung"}, {"game", "Minecraft"}, {"size", 3 << 20}, {"created", 1700000000},
             {"url", "https://s.example/v/r1"}},
            {{"id", "r2"}, {"title", "Bogen"}, {"game", ""}, {"size", 5 << 20}, {"created", 1700000000},
             {"url", "https://s.example/v/r2"}},
        });
        json routes;
        routes["/api/clips"] = json::array();
        routes["/api/me"] = json::array();
        for (int i = 0; i < 20; ++i) {
            routes["/api/clips"].push_back({{"body", remote.dump()}});
            routes["/api/me"].push_back({{"body", R"({"name":"mira","used":5368709120,"quota":10737418240})"}});
        }
        auto cloud_server = test::LoopbackServer::start(routes);
        ASSERT_TRUE(cloud_server) << cloud_server.error();
        cloud = std::move(*cloud_server);

        const json manifest = {{"version", "9.9.9"},
                               {"notes", "Schneller speichern\nMehr"},
                               {"platforms", {{"linux-x86_64", {{"url", "https://dl.example/r"}, {"signature", "c2ln"}}}}}};
        auto update_server = test::LoopbackServer::start(json{{"/latest.json", json::array({{{"body", manifest.dump()}}})}});
        ASSERT_TRUE(update_server) << update_server.error();
        updates = std::move(*update_server);
    }

    void write_settings(bool with_cloud) {
        json s = {{"save_dir", clips.string()}, {"buffer_on", false}, {"start_minimized", false}};
        if (with_cloud) {
            s["server_url"] = fmt::format("http://127.0.0.1:{}", cloud->port());
            s["token"] = "geheim";
        }
        test::write_text(settings_file(), s.dump());
    }

    fs::path settings_file() const { return session->config_home() / "app.tarnwick.desktop" / "settings.json"; }

    // Runs the mode to its end.
    void run_shot(std::vector<std::string> extra, const std::map<std::string, std::string>& env) {
        std::vector<std::string> argv{REELVANE_TESTKEYS_EXE, "--ui-shot", shots.string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        auto p = session->spawn(argv, env);
        ASSERT_TRUE(p) << p.error();
        program = std::move(*p);
        const auto code = program->wait_for(240s);
        ASSERT_TRUE(code) << "the walk did not end";
        EXPECT_EQ(*code, 0);
    }

    Pixel pixel(const fs::path& png, int x, int y) {
        const auto r = test::run_tool({"convert", png.string(), "-format", fmt::format("%[pixel:p{{{},{}}}]", x, y), "info:"});
        std::smatch m;
        const std::regex rgb(R"(\((\d+),(\d+),(\d+))");
        if (r.exit_code != 0 || !std::regex_search(r.out, m, rgb)) {
            ADD_FAILURE() << "no pixel from " << png << ": " << r.out << r.err;
            return {};
        }
        return {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3])};
    }

    static bool near(Pixel p, Pixel want, int tolerance) {
        return std::abs(p.r - want.r) <= tolerance && std::abs(p.g - want.g) <= tolerance &&
               std::abs(p.b - want.b) <= tolerance;
    }

    // The text of a part of the picture ("WxH+X+Y"), enlarged and made black
    // on white for tesseract.
    std::string ocr(const fs::path& png, const std::string& area, const std::string& scale, const std::string& threshold) {
        const fs::path prepared = session->root() / (png.stem().string() + "-ocr.png");
        const auto c = test::run_tool({"convert", png.string(), "-crop", area, "+repage", "-colorspace", "Gray",
                                       "-resize", scale, "-negate", "-threshold", threshold, prepared.string()});
        EXPECT_EQ(c.exit_code, 0) << c.err;
        // Slow on a loaded machine: more time than the other tools get.
        const auto t = session->run({"tesseract", prepared.string(), "stdout", "-l", "deu", "--psm", "11"}, 300s);
        EXPECT_TRUE(t) << (t ? "" : t.error());
        if (!t) return {};
        EXPECT_EQ(t->exit_code, 0) << t->err << " (tesseract-ocr-deu)";
        return t->out;
    }

    std::vector<std::string> shot_files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(shots)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::unique_ptr<test::TestSession> session;
    std::unique_ptr<test::LoopbackServer> cloud;
    std::unique_ptr<test::LoopbackServer> updates;
    std::optional<platform::ChildProcess> program;
    fs::path clips;
    fs::path shots;
};

TEST_F(UiShotTest, WalkLeavesFifteenPicturesAndPerf) {
    ASSERT_NO_FATAL_FAILURE(make_clips());
    ASSERT_NO_FATAL_FAILURE(start_servers());
    write_settings(true);
    const fs::path uimap = session->root() / "uimap.txt";
    // Only a game's profile has the delete button: the frame after the step,
    // which drops the demonstration profile again, does not count.
    MapWatch profiles_map(uimap, "profile_delete");
    ASSERT_NO_FATAL_FAILURE(run_shot({"--with-update"}, {{"TW_TEST_UPDATE_URL", updates->url("/latest.json")},
                                                         {"TW_TEST_UIMAP", uimap.string()}}));
    const UiMap profiles_rects = profiles_map.stop();

    std::vector<std::string> want{"perf.txt"};
    for (std::size_t i = 0; i < std::size(kSteps); ++i) want.push_back(fmt::format("{}-{}.png", i, kSteps[i]));
    std::sort(want.begin(), want.end());
    ASSERT_EQ(shot_files(), want);
    // Kept for a look after a failure.
    const fs::path kept = test::picture_output_dir("ui_shot");
    for (const auto& name : want) fs::copy_file(shots / name, kept / name, fs::copy_options::overwrite_existing);

    const std::string perf = test::read_text(shots / "perf.txt");
    for (const auto step : kSteps) EXPECT_NE(perf.find(fmt::format("{:14} ", step)), std::string::npos) << step;
    EXPECT_TRUE(std::regex_search(perf, std::regex(R"(\nRAM jetzt \d+ MB$)"))) << perf;

    const auto facts = test::identify_image(shots / "0-clips.png");
    EXPECT_EQ(facts.format, "PNG");
    EXPECT_EQ(facts.width, 1280);
    EXPECT_EQ(facts.height, 800);

    // Chrome colours: the title bar and the navigation over the background.
    const fs::path first = shots / "0-clips.png";
    EXPECT_TRUE(near(pixel(first, 10, 10), {10, 10, 14}, 2));
    EXPECT_TRUE(near(pixel(first, 200, 255), {12, 12, 15}, 2));
    // The update card above the cloud card.
    EXPECT_TRUE(near(pixel(first, 222, 560), {0x16, 0x14, 0x28}, 3));

    // The active navigation row of each step.
    const int rows[] = {81, 122, 163, 204};  // Clips, Aufnahme, Geteilt, Spielprofile
    const int settings_row = 800 - 16 - 19;
    const Pixel active{99, 47, 125};
    for (std::size_t i = 0; i < std::size(kSteps); ++i) {
        if (i == 2 || i == 14) continue;  // a dialog's backdrop dims the whole window
        SCOPED_TRACE(kSteps[i]);
        const fs::path png = shots / fmt::format("{}-{}.png", i, kSteps[i]);
        int want_y = rows[0];
        if (i == 3) want_y = rows[1];
        if (i == 4) want_y = rows[2];
        if (i == 5) want_y = rows[3];
        if (i >= 6 && i <= 12) want_y = settings_row;
        // The rename dialog dims the window behind it: there the active row
        // is the most violet one, elsewhere it has the active colour.
        int most_violet = 0, best = -1000;
        for (int y : {rows[0], rows[1], rows[2], rows[3], settings_row}) {
            const Pixel p = pixel(png, 48, y);
            if (p.r + p.b - 2 * p.g > best) {
                best = p.r + p.b - 2 * p.g;
                most_violet = y;
            }
            if (i == 2) continue;
            if (y == want_y)
                EXPECT_TRUE(near(p, active, 14)) << "row " << y << ": " << p.r << "," << p.g << "," << p.b;
            else
                EXPECT_FALSE(near(p, active, 30)) << "row " << y << " is not active";
        }
        EXPECT_EQ(most_violet, want_y);
    }

    // The shared page: the quota bar half filled, two row cards.
    const fs::path shared = shots / "4-shared.png";
    const Pixel filled = pixel(shared, 400, 225);
    const Pixel empty = pixel(shared, 1100, 225);
    EXPECT_TRUE(filled.r > 150 && filled.g < 120 && filled.b > 150) << "the used half is the violet gradient";
    EXPECT_TRUE(near(pixel(shared, 740, 225), {0xf6, 0x4f, 0xae}, 30)) << "the gradient ends pink at the half";
    EXPECT_TRUE(near(empty, {95, 95, 98}, 4)) << "the free half is the track (white veil 17 on the card)";
    EXPECT_TRUE(near(pixel(shared, 1000, 300), {0x18, 0x18, 0x1b}, 3)) << "first row card";
    EXPECT_TRUE(near(pixel(shared, 1000, 390), {0x18, 0x18, 0x1b}, 3)) << "second row card";
    EXPECT_TRUE(near(pixel(shared, 1000, 470), {0x10, 0x10, 0x12}, 3)) << "nothing below the two rows";

    // The profiles step: the demonstration profile "robrun" in the editor,
    // its 144 FPS in the open number field, the card's border violet.
    {
        const fs::path png = shots / "5-profiles.png";
        ASSERT_TRUE(profiles_rects.contains("profile_card") && profiles_rects.contains("profile_Bildrate"))
            << "the profiles page was not seen in the test map";
        const MapRect card = profiles_rects.at("profile_card");
        const int mid = card.y + card.h / 2;
        const Pixel under = pixel(png, card.x - 4, mid);
        const Pixel border = pixel(png, card.x, mid);
        const Pixel want = violet_035_over(under);
        EXPECT_TRUE(near(border, want, 6)) << "border " << border.r << "," << border.g << "," << border.b << " want "
                                           << want.r << "," << want.g << "," << want.b;
        EXPECT_TRUE(near(pixel(png, card.x + 8, mid), {0x18, 0x18, 0x1b}, 3)) << "the card's fill inside the border";
        const MapRect fps = profiles_rects.at("profile_Bildrate");
        const std::string rate = ocr(png, fmt::format("{}x{}+{}+{}", fps.w + 8, fps.h + 8, fps.x - 4, fps.y - 4), "300%", "50%");
        EXPECT_NE(rate.find("144 FPS"), std::string::npos) << "the number field is open at 144:\n" << rate;
        // The catalogue's "Rob Run", upper-cased; tesseract may or may not keep the blanks.
        std::string title = ocr(png, fmt::format("{}x40+{}+{}", card.w, card.x, card.y), "400%", "70%");
        std::erase_if(title, [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
        EXPECT_NE(title.find("PROFIL:ROBRUN"), std::string::npos) << title;
    }

    // The update dialog of the manifest's version and notes, its box cut out
    // of the dimmed window, against its reference.
    {
        float notes_h = 0;
        test::HeadlessUi headless;
        headless.frame([&] { notes_h = ui::update_notes_height(ui::laid_out_notes_height("Schneller speichern\nMehr"), true); });
        const ui::Rect box = ui::update_layout({1280, 800}, notes_h).box;
        const fs::path cut = session->root() / "14-update-box.png";
        const auto c = test::run_tool({"convert", (shots / "14-update.png").string(), "-crop",
                                       fmt::format("{}x{}+{}+{}", int(box.width()), int(box.height()), int(box.min.x),
                                                   int(box.min.y)),
                                       "+repage", cut.string()});
        ASSERT_EQ(c.exit_code, 0) << c.err;
        fs::copy_file(cut, kept / "14-update-box.png", fs::copy_options::overwrite_existing);
        auto same = test::compare_with_golden(cut, fs::path(REELVANE_TEST_DATA) / "modal" / "14-update-box.png", 4.0,
                                              static_cast<std::uint64_t>(box.width() * box.height() / 400));
        EXPECT_TRUE(same) << same.error();
    }

    // Section "Ton": the game sound's level bar, muted while nothing records,
    // below its volume row. Section "Rückmeldung": the stored sound's chip
    // and the stored corner are marked, the others not.
    const fs::path audio = shots / "7-set-audio.png";
    EXPECT_TRUE(near(pixel(audio, 420, 351), {92, 92, 94}, 8)) << "the bar's track";
    EXPECT_TRUE(near(pixel(audio, 420, 345), {0x18, 0x18, 0x1b}, 3)) << "above the bar";
    const fs::path feedback = shots / "8-set-feedback.png";
    const Pixel pling = pixel(feedback, 915, 318);
    EXPECT_TRUE(pling.r > pling.g + 30 && pling.b > pling.g + 60) << "the chip of \"pling\" is violet";
    EXPECT_TRUE(near(pixel(feedback, 965, 318), {79, 79, 82}, 8)) << "the chip of \"ping\" is not";
    const Pixel corner = pixel(feedback, 1126, 453);
    EXPECT_TRUE(corner.r > 150 && corner.g < 120 && corner.b > 150) << "the top right corner is marked";
    EXPECT_TRUE(near(pixel(feedback, 1052, 453), {172, 172, 175}, 10)) << "the top left corner is not";

    // The Cloud section connected to the server: the status dot (10 × 20
    // area at the card's content left, on the middle of the 38-point line).
    EXPECT_TRUE(near(pixel(shots / "11-set-cloud.png", 301, 367), {0x3d, 0xdc, 0x97}, 3)) << "connected dot";

    const std::string text = ocr(first, "1280x46+0+0", "300%", "50%") + ocr(first, "240x754+0+46", "200%", "60%");
    for (const char* word : {"Reelvane", "Kein Spiel erkannt", "Clips", "Aufnahme", "Geteilt", "Einstellungen"})
        EXPECT_NE(text.find(word), std::string::npos) << word << " in:\n" << text;
}

// "10-set-clip.png" with the facecam on, large, in the top-left corner: the
// box sits in the sketch's screen where its numbers put it (the sketch's
// card is read from the test map while the walk shows it).
TEST_F(UiShotTest, InClipPictureShowsTheFacecamWhereTheSettingsPutIt) {
    test::write_text(settings_file(), json{{"save_dir", clips.string()}, {"buffer_on", false}, {"start_minimized", false},
                                           {"facecam", true}, {"cam_pos", "tl"}, {"cam_size", 3}, {"cam_shape", "round"},
                                           {"input_overlay", false}}
                                          .dump());
    const fs::path uimap = session->root() / "uimap.txt";
    auto p = session->spawn({REELVANE_TESTKEYS_EXE, "--ui-shot", shots.string()}, {{"TW_TEST_UIMAP", uimap.string()}});
    ASSERT_TRUE(p) << p.error();
    program = std::move(*p);
    std::optional<std::array<int, 4>> card;
    test::wait_until(
        [&] {
            std::ifstream in(uimap);
            std::string id;
            std::array<int, 4> r{};
            while (in >> id >> r[0] >> r[1] >> r[2] >> r[3])
                if (id == "clip_preview") card = r;
            return card.has_value() || !program->running();
        },
        200s, 20ms);
    const auto code = program->wait_for(240s);
    ASSERT_TRUE(code) << "the walk did not end";
    ASSERT_TRUE(card) << "the sketch was never drawn";
    const fs::path png = shots / "10-set-clip.png";
    ASSERT_TRUE(fs::exists(png));
    fs::copy_file(png, test::picture_output_dir("ui_shot") / "10-set-clip-facecam.png", fs::copy_options::overwrite_existing);

    // The screen 20 and 18 in; the box 0.34 of its 174 high, 16:9, 4.35 in from its top-left corner.
    const float sx = float((*card)[0]) + 20, sy = float((*card)[1]) + 18;
    const float left = sx + 4.35f, top = sy + 4.35f, right = left + 59.16f * 16 / 9, bottom = top + 59.16f;
    const Pixel screen{14, 14, 24};
    // The box's translucent violet over the screen (its exact shade is the blending's).
    const auto violet = [](Pixel p) { return p.b - p.g > 80 && p.r - p.g > 40; };
    const auto at = [&](float x, float y) { return pixel(png, int(x), int(y)); };
    EXPECT_TRUE(violet(at(left + 4, top + 10))) << "inside, near the corner";
    EXPECT_TRUE(violet(at(right - 4, bottom - 12))) << "inside, near the opposite corner";
    EXPECT_TRUE(violet(at(left + 30, bottom - 3))) << "inside, near the bottom edge";
    EXPECT_TRUE(near(at(right + 4, top + 20), screen, 4)) << "right of the box";
    EXPECT_TRUE(near(at(left + 20, bottom + 4), screen, 4)) << "below the box";
    EXPECT_TRUE(near(at(sx + 300, sy + 165), screen, 4)) << "nothing in the bottom-right corner";
}

TEST_F(UiShotTest, NoShotLeavesOnlyPerf) {
    write_settings(false);
    ASSERT_NO_FATAL_FAILURE(run_shot({}, {{"TW_SHOT_NOSHOT", "1"}}));
    EXPECT_EQ(shot_files(), std::vector<std::string>{"perf.txt"});
}

TEST_F(UiShotTest, HiddenWindowDrawsNothingUnderRepaintSpam) {
    write_settings(false);
    const fs::path report = session->root() / "hide.txt";
    ASSERT_NO_FATAL_FAILURE(run_shot({}, {{"TW_SHOT_NOSHOT", "1"},
                                          {"TW_HIDE_TEST", report.string()},
                                          {"TW_SPAM_REPAINT", "1"},
                                          {"TW_HIDE_MS", "1500"}}));
    const std::string line = test::read_text(report);
    EXPECT_TRUE(std::regex_match(
        line, std::regex(R"(versteckt: 0 Bilder gezeichnet; nach Zeigen: zeichnet wieder, sichtbar=true, RAM \d+ MB)")))
        << line;
}

TEST_F(UiShotTest, SettingsFileUnchangedByTheWalk) {
    ASSERT_NO_FATAL_FAILURE(make_clips());
    write_settings(false);
    const std::string before = test::read_text(settings_file());
    ASSERT_NO_FATAL_FAILURE(run_shot({}, {{"TW_SHOT_NOSHOT", "1"}, {"TW_SHOT_BENCH", "1"}}));
    EXPECT_EQ(test::read_text(settings_file()), before) << "the demonstration profile and the benchmark stay out of it";
    const std::string log = test::read_text(session->data_dir() / "recorder.log");
    EXPECT_NE(log.find("Leistungstest beendet"), std::string::npos) << "the benchmark ran to its end\n" << log;
}

}  // namespace
}  // namespace reelvane
