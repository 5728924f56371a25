// Section "Aufnahme": the automatic quality with the benchmark's three
// columns, and the recording values.

#include <algorithm>
#include <array>
#include <chrono>

#include <imgui_internal.h>

#include <fmt/format.h>

#include "app/recorder_setup.hpp"
#include "base/threads.hpp"
#include "ui/pages/settings_page.hpp"
#include "ui/pages/settings_rows.hpp"
#include "ui/pages/settings_texts.hpp"
#include "ui/kit/style.hpp"
#include "ui/state/ui_app.hpp"
#include "ui/kit/widgets.hpp"

namespace reelvane::ui {

namespace {

using namespace std::chrono_literals;

constexpr std::array<std::uint32_t, 5> kClipSeconds = {15, 30, 60, 120, 300};
constexpr std::array<std::string_view, 5> kClipSecondLabels = {"15 s", "30 s", "60 s", "2 min", "5 min"};
constexpr std::array<std::uint32_t, 3> kQualities = {20, 17, 15};
constexpr std::array<std::string_view, 3> kQualityLabels = {"Klein", "Hoch", "Verlustfrei"};

struct RecordingFlags {
    bool toggle_auto = false;
    bool start_test = false;
    std::optional<QualityLevel> chosen;
};

bool bench_running(const RecordingView& v) { return v.bench && !v.bench->finished; }

void separated(Painter& p) { separator_line(p); }

void toggle_control(RowControls& c, bool on, TextureRef gradient, const std::function<void()>& clicked) {
    c.place(toggle_size());
    if (toggle_switch(c.painter(), on, gradient).clicked) clicked();
}

void progress_area(TextureRef grad, RowControls& c, const BenchmarkState& state, Intents& intents) {
    Painter& p = c.painter();
    c.place({220, 34});
    const Rect area = allocate({220, 34}, 0, Sense::Hover).rect;
    paint_text(p, {area.min.x, area.min.y + 7}, kLeftCenter, font_id(12.0f, FontWeight::Semi), palette::kTextSecondary,
               state.status);
    const Rect track{{area.min.x, area.max.y - 8}, {area.max.x, area.max.y - 2}};
    p.rect_filled(track, 3, white_veil(20));
    const float f = std::clamp(float(state.progress), 0.02f, 1.0f);
    paint_image_rect(p, {track.min, {track.min.x + f * track.width(), track.max.y}}, 3, grad, kWhite);
    intents.emplace_back(RepaintAfter{200ms});
}

void measurement(Painter& p, float x, float right, float y, std::string_view label, std::string_view value,
                 Color color) {
    paint_text(p, {x, y}, kLeftTop, font_id(12.0f, FontWeight::Regular), palette::kTextMuted, label);
    paint_text(p, {right, y}, {HAlign::Right, VAlign::Top}, font_id(12.0f, FontWeight::Semi), color, value);
}

void bench_columns(TextureRef grad, Painter& p, const Settings& s, FrameSize source, const std::vector<QualityLevel>& levels,
                   const BenchmarkState& state, RecordingFlags& flags) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const float n = (width - 24) / 3;
    const float top = origin.y;
    const bool game_named = state.game.has_value();
    for (std::size_t v = 0; v < std::min<std::size_t>(levels.size(), 3); ++v) {
        const QualityLevel& level = levels[v];
        const BenchmarkResult* r = v < state.results.size() ? &state.results[v] : nullptr;
        const float x = origin.x + float(v) * (n + 12);
        const float right = x + n;
        const bool recommended = state.finished && state.best == v;
        const bool active = level.fps == s.fps && level.quality == s.quality &&
                            effective_size(source, level.max_height) == effective_size(source, s.max_height);

        const Rect card{{x, top}, {right, top + 244}};
        p.rect_filled(card, 14, recommended ? rgb(0x26, 0x1a, 0x34) : rgb(0x1c, 0x1c, 0x20));
        p.rect_stroke(card, 14, recommended ? color_alpha(palette::kViolet, 0.6f) : palette::card_border(), 1.0f);

        paint_text(p, {x + 16, top + 22}, kLeftCenter, font_id(16.0f, FontWeight::Black), palette::kTextPrimary,
                   level.name);
        if (recommended) {
            const FontId pill_font = font_id(10.0f, FontWeight::Black);
            const float tw = p.text_width("EMPFOHLEN", pill_font);
            const Rect pill{{right - 14 - (tw + 14), top + 12}, {right - 14, top + 32}};
            paint_image_rect(p, pill, 10, grad, kWhite);
            paint_text(p, pill.center(), kCenterCenter, pill_font, kWhite, "EMPFOHLEN");
        }
        paint_text(p, {x + 16, top + 42}, kLeftCenter, font_id(11.5f, FontWeight::Regular), palette::kTextMuted,
                   level.description);
        const std::uint32_t shown_height =
            (r && r->height > 0) ? r->height : effective_size(source, level.max_height).second;
        paint_text(p, {x + 16, top + 62}, kLeftCenter, font_id(12.5f, FontWeight::Semi), palette::kTextSecondary,
                   fmt::format("{}p · {} FPS · {}", shown_height, level.fps, quality_label(std::int32_t(level.quality))));
        p.line({x + 16, top + 76}, {right - 16, top + 76}, palette::card_border(), 1.0f);

        const float u = top + 92;
        if (r && !r->error) {
            const ColouredText rate = frame_rate_text(r->fps, level.fps, r->skipped_percent);
            measurement(p, x + 16, right - 16, u, "Bildrate", rate.text, rate.color);
            measurement(p, x + 16, right - 16, u + 20, "CPU", load_percent_text(r->cpu_load), palette::kTextPrimary);
            measurement(p, x + 16, right - 16, u + 40, "Grafikkarte (Spiel)",
                        r->gpu_load ? load_percent_text(*r->gpu_load) : std::string("–"), palette::kTextPrimary);
            if (const auto chip = video_chip_text(r->encoder_load ? std::optional<double>(*r->encoder_load) : std::nullopt))
                measurement(p, x + 16, right - 16, u + 60, "Video-Chip", chip->text, chip->color);
            measurement(p, x + 16, right - 16, u + 80, "Größe",
                        fmt::format("ca. {} MB/min", megabytes_per_minute(*r, game_named)), palette::kTextPrimary);
        } else if (r) {
            paint_text(p, {x + 16, u}, kLeftTop, font_id(12.0f, FontWeight::Semi), palette::kDangerText,
                       "Läuft nicht auf deinem PC");
            const FontId small = font_id(11.0f, FontWeight::Regular);
            paint_text(p, {x + 16, u + 18}, kLeftTop, small, palette::kTextMuted, elide_text(p, *r->error, small, n - 32));
        } else {
            paint_text(p, {x + 16, u + 20}, kLeftTop, font_id(12.0f, FontWeight::Regular), palette::kTextMuted,
                       state.finished ? "–" : "wird getestet …");
        }

        const Rect bottom{{x + 16, top + 200}, {right - 16, top + 232}};
        if (active) {
            p.rect_filled(bottom, 9, color_alpha(palette::kLevelGreen, 0.1f));
            p.rect_stroke(bottom, 9, color_alpha(palette::kLevelGreen, 0.4f), 1.0f);
            paint_text(p, bottom.center(), kCenterCenter, font_id(12.5f, FontWeight::Semi), palette::kLevelGreen,
                       "✓ Aktiv");
        } else if (r && !r->error && state.finished) {
            ImGui::PushOverrideID(id_from_index("bench_apply", v));
            ImGui::SetCursorScreenPos(bottom.min);
            const StyledButton b{.fixed_width = bottom.width(), .label = "Übernehmen", .height = bottom.height(),
                                 .kind = recommended ? ButtonKind::Image : ButtonKind::Subtle};
            if (ui_map_enabled()) ui_map_add(fmt::format("bench_apply{}", v), bottom);
            if (styled_button(p, b, grad).clicked) flags.chosen = level;
            ImGui::PopID();
        }
    }
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy({width, 244});
    add_space(8);
    const FontId note = font_id(11.5f, FontWeight::Regular);
    if (game_named)
        wrapped_label(note, palette::kTextMuted, fmt::format("Gemessen mit {} im Hintergrund.", *state.game));
    else if (state.finished)
        wrapped_label(note, palette::kTextMuted,
                      "Kein Spiel lief beim Test – Größe ist geschätzt. „Grafikkarte (Spiel)“ = was deinem Spiel an "
                      "Leistung fehlt, der Video-Chip ist ein extra Bauteil und kostet keine FPS.");
    add_space(6);
}

void best_settings_card(const RecordingView& v, Painter& p, float width, FrameSize source, RecordingFlags& flags,
                        Intents& intents) {
    const Settings& s = v.settings;
    settings_card(p, width, "Beste Einstellungen finden", [&](float w) {
        add_space(2);
        settings_row(p, w, 0, true, "Automatisch beste Qualität",
                     s.auto_quality
                         ? "Reelvane testet deinen PC einmal von selbst und nimmt die beste Qualität, die ihn kaum "
                           "belastet. Neuer Test, wenn sich Grafikkarte oder Monitor ändern – nie während du spielst."
                         : "Aus – deine eigenen Werte gelten. Einschalten testet sofort und stellt alles optimal ein.",
                     [&](RowControls& c) {
                         toggle_control(c, s.auto_quality, v.grad, [&] {
                             if (!bench_running(v)) flags.toggle_auto = true;
                         });
                     });
        separated(p);
        add_space(2);
        settings_row(p, w, 0, true, "Leistungstest (ca. 20 s)",
                     "Testet drei Stufen mit deiner echten Aufnahme und zeigt, was sie deinen PC kosten. Am "
                     "genauesten, wenn dein Spiel nebenbei läuft. Der Clip-Puffer pausiert dafür kurz.",
                     [&](RowControls& c) {
                         if (bench_running(v)) {
                             progress_area(v.grad, c, *v.bench, intents);
                             return;
                         }
                         const StyledButton b{.label = v.bench ? "Nochmal testen" : "Test starten",
                                              .icon = "refresh",
                                              .height = 32,
                                              .kind = v.bench ? ButtonKind::Ghost : ButtonKind::Image};
                         c.place(button_size(c.painter(), b));
                         if (styled_button(c.painter(), b, v.grad).clicked) flags.start_test = true;
                     });
        if (v.bench && !v.bench->results.empty()) {
            add_space(6);
            bench_columns(v.grad, p, s, source, v.levels, *v.bench, flags);
        }
    });
    add_space(14);
}

void recording_card(const RecordingView& v, Painter& p, float width, FrameSize source, SettingsEdits& edits) {
    const Settings& s = v.settings;
    const std::vector<video::MonitorInfo>& monitors = v.monitors;
    const TextureRef grad = v.grad;
    settings_card(p, width, "Aufnahme", [&](float w) {
        bool first = true;
        const auto next_row = [&] {
            if (!first) separated(p);
            first = false;
            add_space(2);
        };

        const bool stored_known = std::ranges::any_of(monitors, [&](const auto& m) { return m.device_name == s.monitor; });
        if (monitors.size() > 1 || !s.monitor.empty()) {
            next_row();
            std::vector<DropdownOption> options{{"", "Hauptmonitor (automatisch)"}};
            for (std::size_t i = 0; i < monitors.size(); ++i)
                options.push_back({monitors[i].device_name, video::monitor_label(i, monitors[i])});
            if (!s.monitor.empty() && !stored_known)
                options.push_back({s.monitor, fmt::format("{} (nicht angeschlossen)", s.monitor)});
            settings_row(p, w, 0, true, "Monitor", "Welcher Bildschirm aufgenommen wird", [&](RowControls& c) {
                c.place(dropdown_size(300));
                if (auto id = dropdown_widget(c.painter(), "monitor", s.monitor, options, 300))
                    edits.push_back([v = std::move(*id)](Settings& x) { x.monitor = v; });
            });
        }

        next_row();
        settings_row(p, w, 0, true, "Clip-Länge", "Wie viele Sekunden rückwirkend gespeichert werden",
                     [&](RowControls& c) {
                         std::optional<std::size_t> selected;
                         for (std::size_t i = 0; i < kClipSeconds.size(); ++i)
                             if (kClipSeconds[i] == s.clip_seconds) selected = i;
                         c.place(segmented_size(c.painter(), kClipSecondLabels));
                         if (auto i = segmented_choice(c.painter(), kClipSecondLabels, selected))
                             edits.push_back([v = kClipSeconds[*i]](Settings& x) { x.clip_seconds = v; });
                     });

        next_row();
        settings_row(p, w, 0, true, "Nur das Spiel aufnehmen",
                     "Nur das Fenster des erkannten Spiels – Discord, Benachrichtigungen usw. bleiben draußen",
                     [&](RowControls& c) {
                         toggle_control(c, s.capture_game, grad, [&] {
                             edits.push_back([](Settings& x) { x.capture_game = !x.capture_game; });
                         });
                     });

        next_row();
        settings_row(p, w, 0, true, "Gestreckt aufnehmen", stretch_hint(video::find_monitor(monitors, s.monitor), s.stretch),
                     [&](RowControls& c) {
                         toggle_control(c, s.stretch, grad,
                                        [&] { edits.push_back([](Settings& x) { x.stretch = !x.stretch; }); });
                     });

        const std::vector<ResolutionOption> heights = resolution_options(source.second);
        if (heights.size() >= 2) {
            next_row();
            const FrameSize eff = effective_size(source, s.max_height);
            std::vector<std::string_view> labels;
            for (const auto& o : heights) labels.push_back(o.label);
            settings_row(p, w, 0, true, "Auflösung",
                         fmt::format("Clips in {}×{} · weniger Auflösung = weniger Last und kleinere Dateien", eff.first,
                                     eff.second),
                         [&](RowControls& c) {
                             c.place(segmented_size(c.painter(), labels));
                             if (auto i = segmented_choice(c.painter(), labels,
                                                           selected_resolution(heights, source.second, s.max_height)))
                                 edits.push_back([v = heights[*i].height](Settings& x) {
                                     x.max_height = v;
                                     x.auto_quality = false;
                                 });
                         });
        }

        next_row();
        settings_row(p, w, 0, true, "Bildrate",
                     "Standard für alle Spiele · pro Spiel änderbar unter „Spielprofile“ · mehr FPS = mehr Grafiklast",
                     [&](RowControls& c) {
                         c.place(fps_slider_size(c.painter(), "global", s.fps));
                         const FpsChoice f = fps_slider(c.painter(), "global", s.fps);
                         if (f.changed)
                             edits.push_back([v = f.fps](Settings& x) {
                                 x.fps = v;
                                 x.auto_quality = false;
                             });
                     });

        next_row();
        settings_row(p, w, 0, true, "Qualität",
                     "Ruhige Szenen brauchen fast keinen Platz, Action bekommt so viel wie nötig · „Verlustfrei“ = so "
                     "gut wie früher, deutlich kleiner",
                     [&](RowControls& c) {
                         std::optional<std::size_t> selected;
                         for (std::size_t i = 0; i < kQualities.size(); ++i)
                             if (kQualities[i] == s.quality) selected = i;
                         c.place(segmented_size(c.painter(), kQualityLabels));
                         if (auto i = segmented_choice(c.painter(), kQualityLabels, selected))
                             edits.push_back([v = kQualities[*i]](Settings& x) {
                                 x.quality = v;
                                 x.auto_quality = false;
                             });
                     });

        next_row();
        settings_row(p, w, 0, true, "Encoder",
                     "Wird automatisch gewählt – Grafikkarte zuerst, damit die CPU frei bleibt", [&](RowControls& c) {
                         Painter& cp = c.painter();
                         const FontId font = font_id(12.0f, FontWeight::Semi);
                         const std::string text = elide_text(
                             cp, v.engine_label.empty() ? "wird beim ersten Start ermittelt" : v.engine_label,
                             font, 300);
                         const ImVec2 size{cp.text_width(text, font) + 24, 30};
                         c.place(size);
                         const Rect box = allocate(size, 0, Sense::Hover).rect;
                         cp.rect_filled(box, 15, white_veil(12));
                         cp.rect_stroke(box, 15, white_veil(17), 1.0f);
                         paint_text(cp, box.center(), kCenterCenter, font, palette::kTextSecondary, text);
                     });

        next_row();
        settings_row(p, w, 0, true, "Nur puffern, wenn ein Spiel läuft", "Ohne Spiel läuft keine Aufnahme – 0 % Last",
                     [&](RowControls& c) {
                         toggle_control(c, s.only_in_game, grad,
                                        [&] { edits.push_back([](Settings& x) { x.only_in_game = !x.only_in_game; }); });
                     });

        next_row();
        const std::uint64_t total = v.total_memory;
        const FrameSize eff = effective_size(source, s.max_height);
        const double estimate = ram_buffer_estimate_gb(s.fps, s.quality, eff, s.clip_seconds);
        settings_row(p, w, 0, true, "Puffer im RAM", ram_hint(s.buffer_ram, estimate, total, v.clip_mount),
                     [&](RowControls& c) {
                         toggle_control(c, s.buffer_ram, grad,
                                        [&] { edits.push_back([](Settings& x) { x.buffer_ram = !x.buffer_ram; }); });
                         if (low_ram(total) && !s.buffer_ram) {
                             const FontId font = font_id(11.5f, FontWeight::Regular);
                             const ImVec2 size{c.painter().text_width("wenig RAM", font), font.size};
                             c.place(size);
                             const Rect r = allocate(size, 0, Sense::Hover).rect;
                             paint_text(c.painter(), r.min, kLeftTop, font, palette::kTextMuted, "wenig RAM");
                         }
                     });
    });
    add_space(14);
}

}  // namespace

void recording_settings(const RecordingView& view, Painter& p, float width, Intents& intents) {
    const Settings& s = view.settings;
    const FrameSize source = capture_source_size(view.monitors, s);
    RecordingFlags flags;
    SettingsEdits edits;

    best_settings_card(view, p, width, source, flags, intents);
    recording_card(view, p, width, source, edits);
    push_settings_edits(intents, edits);

    if (flags.toggle_auto) {
        const bool on = !s.auto_quality;
        intents.emplace_back(SettingsIntent{settings_edit_intent([on](Settings& x) { x.auto_quality = on; })});
        if (on) flags.start_test = true;
    }
    if (flags.start_test) intents.emplace_back(SettingsIntent{StartBenchmark{}});
    if (flags.chosen) {
        const QualityLevel level = *flags.chosen;
        ToastText t = level_applied_toast(level, !s.profiles.empty());
        intents.emplace_back(SettingsIntent{settings_edit_intent(
            [level](Settings& x) {
                x.fps = level.fps;
                x.quality = level.quality;
                x.max_height = level.max_height;
                x.auto_quality = false;
            },
            EditSetting::Toast{std::move(t.title), std::move(t.detail)})});
    }
}

void recording_settings(UiApp& app, Painter& p, float width) {
    UiServices& sv = app.services();
    const std::vector<video::MonitorInfo> monitors = sv.monitors();
    RecordingView view{.settings = app.settings,
                       .grad = app.grad_texture(),
                       .monitors = monitors,
                       .engine_label = app.status.engine_label,
                       .total_memory = sv.total_memory()};
    if (const BenchmarkProgressRef ref = app.benchmark ? app.benchmark : app.core().benchmark.progress())
        view.bench = *ref->state.lock();
    if (view.bench && !view.bench->results.empty()) view.levels = sv.quality_levels(app.settings);
    if (const PathResult dir = settings_clip_dir(app)) {
        const auto m = sv.mount_point(*dir);
        view.clip_mount = m ? *m : dir->string();
    }
    recording_settings(view, p, width, app.intents);
}

}  // namespace reelvane::ui
