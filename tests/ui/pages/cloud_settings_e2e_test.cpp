// The Cloud section in the real program under Xvfb and llvmpipe, against
// the loopback cloud server: an address and a key typed with xdotool,
// "Verbinden" while the server holds its account reply back, then the
// reply. The settings file and the program's folders are searched for the
// key; the key field is compared for two keys of one length; the texts are
// read by tesseract and the status dot by ImageMagick.

#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>
#include <map>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/harness.hpp"
#include "support/http_server.hpp"
#include "support/image_compare.hpp"
#include "support/media_tools.hpp"
#include "support/program_on_screen.hpp"
#include "support/screen_probe.hpp"
#include "support/temp_dir.hpp"
#include "support/ui_map.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

using ui::Rect;

// ImageMagick's geometry of a rectangle of window points (pixels on Xvfb).
std::string crop_of(const Rect& r) {
    return fmt::format("{}x{}+{}+{}", std::lround(r.width()), std::lround(r.height()), std::lround(r.min.x),
                       std::lround(r.min.y));
}

constexpr std::string_view kKey = "k7-Geheim-4711";
constexpr std::string_view kSameLengthKey = "Zz9-wwwW-0000x";

class CloudSettingsE2e : public test::ProgramOnScreen {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(start_session({"import",
                                               "compare",
                                               "tesseract",
                                               "grep"}));
        screen = std::make_unique<test::ProgramScreen>(*session);
        gate = session->root() / "antworten";
        write_settings();

        // The account reply waits for the gate file; later ones do not.
        const std::string mia = R"({"name":"Mia","used":1048576,"quota":1073741824})";
        auto server = test::LoopbackServer::start(
            {{"/api/me", json::array({{{"body", mia}, {"hold_file", gate.string()}}, {{"body", mia}}})},
             {"/api/clips", json::array({{{"body", "[]"}}})}});
        ASSERT_TRUE(server) << server.error();
        cloud = std::move(*server);
    }

    void TearDown() override {
        if (!gate.empty()) test::write_text(gate, "");  // a held reply ends
        stop_program();
    }

    std::map<std::string, Rect> read_map() const { return test::read_ui_map(uimap); }
    std::optional<Rect> wait_for_id(const std::string& id) const { return test::wait_for_ui_map_id(uimap, id); }

    void xdotool(std::vector<std::string> args) { test::run_xdotool(*session, std::move(args)); }
    // The pointer rests on the target for a frame before the button goes down.
    void click_at(ImVec2 at) {
        xdotool({"mousemove", "--sync", screen->screen_x(at.x), screen->screen_y(at.y)});
        xdotool({"sleep", "0.4", "click", "1", "sleep", "0.4"});
    }
    // Characters arrive as text input, which the toolkit queues: none is lost.
    void type(std::string_view text) { xdotool({"type", "--delay", "60", std::string(text)}); }
    // A key held over several frames, so the toolkit sees it go down.
    void key(const std::string& name, const std::string& modifier = "") {
        std::vector<std::string> args;
        if (!modifier.empty()) args.insert(args.end(), {"keydown", modifier, "sleep", "0.1"});
        args.insert(args.end(), {"keydown", name, "sleep", "0.15", "keyup", name});
        if (!modifier.empty()) args.insert(args.end(), {"sleep", "0.1", "keyup", modifier});
        args.insert(args.end(), {"sleep", "0.2"});
        xdotool(args);
    }

    // The text of a part of the picture, enlarged and black on white.
    // threshold: the share of the negated grey below which a pixel is ink.
    std::string ocr(const fs::path& png, const Rect& area, std::string_view threshold, std::string_view scale) {
        const fs::path prepared = session->root() / (png.stem().string() + "-ocr.png");
        const auto c = test::run_tool({"convert", png.string(), "-crop", crop_of(area), "+repage", "-colorspace", "Gray",
                                       "-resize", std::string(scale), "-negate", "-threshold", std::string(threshold),
                                       prepared.string()});
        EXPECT_EQ(c.exit_code, 0) << c.err;
        const auto t = session->run({"tesseract", prepared.string(), "stdout", "-l", "deu", "--psm", "7"}, 300s);
        EXPECT_TRUE(t) << (t ? "" : t.error());
        if (!t) return {};
        EXPECT_EQ(t->exit_code, 0) << t->err << " (tesseract-ocr-deu)";
        // Blanks between words come and go with the rasteriser.
        std::string out;
        for (const char c : t->out)
            if (c != ' ' && c != '\n') out += c;
        return out;
    }

    // The field's part of a fresh picture of the window.
    fs::path field_picture(const Rect& field, const std::string& name) {
        const fs::path png = screen->grab();
        const fs::path out = session->root() / (name + ".png");
        const auto c = test::run_tool({"convert", png.string(), "-crop", crop_of(field), "+repage", out.string()});
        EXPECT_EQ(c.exit_code, 0) << c.err;
        std::error_code ec;
        fs::copy_file(out, test::picture_output_dir("cloud_settings") / (name + ".png"),
                      fs::copy_options::overwrite_existing, ec);
        return out;
    }
    // A busy machine draws late: the field once two pictures in a row agree
    // (the program has caught up with the input) and the predicate holds.
    std::optional<fs::path> settled_field_picture(const Rect& field, const std::string& name,
                                                  const std::function<bool(const fs::path&)>& pred) {
        const fs::path kept = session->root() / (name + "-kept.png");
        std::optional<fs::path> before;
        const bool ok = test::wait_until(
            [&] {
                const fs::path now = field_picture(field, name);
                const bool same = before && differing_pixels(*before, now) == 0;
                fs::copy_file(now, kept, fs::copy_options::overwrite_existing);
                before = kept;
                return same && pred(kept);
            },
            30s, 300ms);
        if (!ok) return std::nullopt;
        return kept;
    }
    double differing_pixels(const fs::path& a, const fs::path& b) {
        const auto r = session->run({"compare", "-metric", "AE", a.string(), b.string(), "null:"}, 30s);
        EXPECT_TRUE(r) << (r ? "" : r.error());
        return r ? std::atof(r->err.c_str()) : -1;
    }

    std::unique_ptr<test::ProgramScreen> screen;
    std::unique_ptr<test::LoopbackServer> cloud;
    fs::path gate;
};

TEST_F(CloudSettingsE2e, TypedServerConnectsOnceAndTheKeyStaysSealed) {
    ASSERT_NO_FATAL_FAILURE(start_program({{"TW_TEST_UPDATE_URL", "http://127.0.0.1:9/latest.json"}}));
    ASSERT_TRUE(screen->find_window()) << "no window";

    ASSERT_NO_FATAL_FAILURE(click("nav_Einstellungen"));
    ASSERT_NO_FATAL_FAILURE(click("stab5"));
    ASSERT_TRUE(wait_for_id("Server-Adresse#0")) << "the section Cloud is not shown";
    const auto field = wait_for_id("Zugangsschlüssel#0");
    const auto key_row = wait_for_id("Zugangsschlüssel");
    ASSERT_TRUE(field && key_row);
    // A spot of the key row's label column: a click there ends the editing.
    const ImVec2 calm{key_row->min.x + 4, key_row->min.y + 4};

    ASSERT_NO_FATAL_FAILURE(click("Server-Adresse#0"));
    ASSERT_NO_FATAL_FAILURE(type(fmt::format("  http://127.0.0.1:{}/ ", cloud->port())));
    ASSERT_NO_FATAL_FAILURE(click("Zugangsschlüssel#0"));
    ASSERT_NO_FATAL_FAILURE(type(kKey));
    ASSERT_NO_FATAL_FAILURE(click("Verbinden"));

    // The server holds the account reply: the check is running. A busy X
    // server now and then loses a click; a click the program took has
    // turned the button into "Verbinde …", so only a lost one is repeated.
    const auto asked = [&] { return cloud->requests("/api/me").size() == 1; };
    for (int attempt = 0; attempt < 2 && !test::wait_until(asked, 10s); ++attempt) {
        if (read_map().contains("Verbinden")) {
            ASSERT_NO_FATAL_FAILURE(click("Verbinden"));
        }
    }
    ASSERT_TRUE(test::wait_until(asked, 10s)) << "no account request";
    const auto pending = wait_for_id("Verbinde_…");
    ASSERT_TRUE(pending) << "the button does not read \"Verbinde …\":\n" << test::read_text(uimap);
    EXPECT_FALSE(read_map().contains("Verbinden"));
    const fs::path waiting = screen->grab();
    fs::copy_file(waiting, test::picture_output_dir("cloud_settings") / "verbinde.png",
                  fs::copy_options::overwrite_existing);
    ASSERT_NO_FATAL_FAILURE(click("Verbinde_…"));
    // Pictures are read only after the reply and the toast were caught: on a
    // busy machine the reading takes seconds, longer than the program's own
    // request time-out and the toast's 3.1 s.
    test::write_text(gate, "");
    const auto dot = wait_for_id("cloud_status");
    ASSERT_TRUE(dot);
    const ImVec2 dot_at = dot->center();
    test::Rgb seen;
    ASSERT_TRUE(screen->wait_for_picture(
        [&](const fs::path& png) { return (seen = test::pixel(png, dot_at.x, dot_at.y)).near(0x3d, 0xdc, 0x97, 3); },
        "cloud_settings", "verbunden"))
        << "the status dot is " << seen << ", not #3ddc97";
    // The toast shows for 3.1 s: pictures first, reading afterwards.
    std::vector<fs::path> toast_pictures;
    for (int i = 0; i < 6; ++i) {
        const fs::path png = session->root() / fmt::format("toast{}.png", i);
        fs::copy_file(screen->grab(), png, fs::copy_options::overwrite_existing);
        toast_pictures.push_back(png);
        std::this_thread::sleep_for(200ms);
    }

    // White on the gradient, at half strength while disabled.
    EXPECT_NE(ocr(waiting, *pending, "35%", "300%").find("Verbinde"), std::string::npos);
    const auto button = wait_for_id("Verbinden");
    ASSERT_TRUE(button) << "the button did not come back";
    // The status text between the dot and the button.
    const Rect status{{dot->max.x, dot->min.y - 9}, {button->min.x - 10, dot->min.y + 29}};
    EXPECT_NE(ocr(toast_pictures.back(), status, "70%", "400%").find("VerbundenalsMia"), std::string::npos);
    const auto size = test::identify_image(toast_pictures.front());
    const Rect toast_area = Rect::from_size({float(size.width - 24 - 460), float(size.height - 82)}, {460, 58});
    bool toast_read = false;
    std::string texts;
    for (const auto& png : toast_pictures) {
        const std::string t = ocr(png, toast_area, "55%", "300%");
        texts += t;
        if (t.find("Serververbunden") != std::string::npos) {
            toast_read = true;
            break;
        }
    }
    EXPECT_TRUE(toast_read) << "no toast \"Server verbunden\" in:\n" << texts;
    EXPECT_EQ(cloud->requests("/api/me").size(), 1u) << "the click while connecting asked again";

    // The file holds the address as the core stores it and the key only sealed.
    const json stored = json::parse(test::read_text(settings_file()));
    EXPECT_EQ(stored.value("server_url", ""), fmt::format("http://127.0.0.1:{}", cloud->port()));
    EXPECT_EQ(stored.value("token", ""), "");
    EXPECT_FALSE(stored.value("token_dpapi", "").empty());
    for (const auto& r : cloud->requests("/api/me")) EXPECT_EQ(r.headers.at("authorization"), "Bearer " + std::string(kKey));
    const auto found = session->run({"grep", "-r", "-l", "-F", "-a", std::string(kKey), session->root().string()}, 30s);
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->exit_code, 1) << "the key in clear text in:\n" << found->out;

    // Two keys of one length look the same in the field.
    click_at(calm);
    const auto first = settled_field_picture(*field, "schluessel-1", [](const fs::path&) { return true; });
    ASSERT_TRUE(first) << "the field did not settle";
    ASSERT_NO_FATAL_FAILURE(click("Zugangsschlüssel#0"));
    ASSERT_NO_FATAL_FAILURE(key("a", "ctrl"));
    ASSERT_NO_FATAL_FAILURE(type(kSameLengthKey));
    click_at(calm);
    EXPECT_TRUE(settled_field_picture(*field, "schluessel-2",
                                      [&](const fs::path& png) { return differing_pixels(*first, png) == 0; }))
        << "the field shows which key of that length it holds";
    ASSERT_NO_FATAL_FAILURE(click("Zugangsschlüssel#0"));
    ASSERT_NO_FATAL_FAILURE(key("End"));
    ASSERT_NO_FATAL_FAILURE(type("x"));
    click_at(calm);
    EXPECT_TRUE(settled_field_picture(*field, "schluessel-3",
                                      [&](const fs::path& png) { return differing_pixels(*first, png) > 0; }))
        << "a longer key looks the same: the pictures do not show the field";
}

}  // namespace
}  // namespace reelvane
