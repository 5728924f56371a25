// The encoder's derived values, texts and settings sequence, the QP that
// follows the bit rate, the AMD path's property table, and that every
// libavcodec option a backend names exists in this libavcodec.

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <map>

#include "video/encoder_internal.hpp"
#include "video/encoder_profile.hpp"

namespace reelvane::video {
namespace {

using namespace std::chrono_literals;

TEST(EncoderDerived, QualityRatesGopAndSpeedFollowTheirRules) {
    // The expected values fit 100 − 2 × input, held at 1 or more: 23 gives 100 − 46 = 54, while 51
    // would give −2 and therefore ends at 1.
    EXPECT_EQ(common_quality_default(23), 54u);
    EXPECT_EQ(common_quality_default(51), 1u);
    EXPECT_EQ(common_quality_default(60), 1u);
    EXPECT_EQ(common_quality_default(0), 100u);
    // These fit input − 4 with a floor of 8: 23 gives 19 and 51 gives 47, but 10 would give 6 and
    // 2 would go negative, so both end at 8. The 19 returns in the settings texts and in the AMD
    // properties further down.
    EXPECT_EQ(qp_default(23), 19u);
    EXPECT_EQ(qp_default(10), 8u);
    EXPECT_EQ(qp_default(2), 8u);
    EXPECT_EQ(qp_default(51), 47u);
    // The mean is a third of the ceiling in whole Mbit/s, rounded down: 12 / 3 = 4 and 8 / 3 = 2.
    // With the flag set, the expected rate is that same third in bit/s; without it, it is a
    // quarter, 12 / 4 = 3 Mbit/s, the figure defaults_settings_text also shows.
    EXPECT_EQ(mean_bitrate_mbps(12), 4u);
    EXPECT_EQ(mean_bitrate_mbps(8), 2u);
    EXPECT_EQ(expected_bitrate_bps(12, true), 4'000'000u);
    EXPECT_EQ(expected_bitrate_bps(12, false), 3'000'000u);
    // Four seconds of pictures lie between keyframes: 4 × 60 = 240.
    EXPECT_EQ(gop_default(60), 240u);

    // The rates sit on both sides of each step, 90 against 91 and 144 against 145, so a comparison
    // changed from "up to" to "below" fails here. The last row shows that the CPU encoder gets 0
    // even at a rate where hardware gets 70.
    const struct {
        std::uint32_t fps;
        bool cpu;
        std::uint32_t want;
    } speed[] = {{60, false, 70}, {90, false, 70}, {91, false, 33}, {120, false, 33}, {144, false, 33},
                 {145, false, 0}, {240, false, 0}, {60, true, 0}};
    for (const auto& c : speed) {
        SCOPED_TRACE(c.fps);
        EXPECT_EQ(quality_vs_speed_default(c.fps, c.cpu), c.want);
    }
    // The first three inputs are the values that quality_vs_speed_default returns above, so the
    // CPU path at its default of 0 lands on superfast.
    EXPECT_EQ(x264_preset_for(0), "superfast");
    EXPECT_EQ(x264_preset_for(33), "veryfast");
    EXPECT_EQ(x264_preset_for(70), "fast");
    EXPECT_EQ(x264_preset_for(100), "medium");
}

// Row numbers matter beyond this test: others here pick rows 0, 1 and 6 by index and rely on what
// those rows mean.
TEST(EncoderProfileTable, RowsKeepTheirOrderAndTexts) {
    const char* want[] = {
        "B-Frames, eigene Qualität, direkt GPU, normal",
        "ohne B-Frames, eigene Qualität, direkt GPU, normal",
        "ohne B-Frames, eigene Qualität, direkt GPU, Low-Latency",
        "ohne B-Frames, ohne Einstellungen, direkt GPU, Low-Latency",
        "ohne B-Frames, eigene Qualität, über Arbeitsspeicher, Low-Latency",
        "ohne B-Frames, ohne Einstellungen, über Arbeitsspeicher, Low-Latency",
        "ohne B-Frames, eigene Qualität, über Arbeitsspeicher, Low-Latency, CPU (libx264)",
    };
    // The loop runs to the size of the profile table, so a row added there needs its text at the
    // same position in want.
    for (std::size_t i = 0; i < kEncoderProfiles.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(encoder_profile_text(kEncoderProfiles[i]), want[i]);
    }
}

TEST(EncoderProfileTable, BFramesAreReadFromTheSettingsText) {
    // The plural, the singular and a count in front all have to be recognised, because the
    // settings text says "1 B-Frame" when the encoder has refused two. "keine B-Frames" holds the
    // same word and must still give false.
    EXPECT_TRUE(text_says_b_frames("QP 19, 2 B-Frames, Low-Latency"));
    EXPECT_TRUE(text_says_b_frames("1 B-Frame"));
    EXPECT_FALSE(text_says_b_frames("QP 19, keine B-Frames"));
    EXPECT_FALSE(text_says_b_frames("ohne Einstellungen, Ø 3 Mbit/s"));
    // The profile text's "ohne B-Frames" mentions B-frames but does not say there are none.
    EXPECT_TRUE(text_says_b_frames(encoder_profile_text(kEncoderProfiles[1])));
}

// Takes every setting except those it is told to refuse.
class RecordingSink final : public SettingSink {
public:
    // Each refusal is a setting with one exact value, or with kAny for whatever value comes.
    // Refusing b_frames with 2 therefore still lets a second try with 1 through.
    explicit RecordingSink(std::vector<std::pair<CodecSetting, std::uint64_t>> refuse = {}) : refuse_(std::move(refuse)) {}
    Status set(CodecSetting s, std::uint64_t v) override {
        for (const auto& [rs, rv] : refuse_)
            if (rs == s && (rv == kAny || rv == v)) return std::unexpected(std::string("abgelehnt"));
        // Reached after the refusal check has passed, so applied holds accepted settings alone, in
        // call order and with repeats kept.
        applied.emplace_back(s, v);
        return {};
    }
    // All 64 bits set serves as the wildcard, so this one number cannot be refused as a value of
    // its own.
    static constexpr std::uint64_t kAny = ~std::uint64_t{0};
    std::vector<std::pair<CodecSetting, std::uint64_t>> applied;

private:
    std::vector<std::pair<CodecSetting, std::uint64_t>> refuse_;
};

// Joins the texts into one string so that a single comparison covers their wording, their order
// and any that are missing or surplus.
std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) out += (out.empty() ? "" : ", ") + s;
    return out;
}

TEST(EncoderSettings, SequenceTextsByWhatTheEncoderTakes) {
    // The numbers are picture rate, quality value and ceiling in Mbit/s; from them come the 240
    // pictures, the QP 19 and the "max 12" expected below. Row 0 allows B-frames and is not low
    // latency, whereas row 6 is the CPU row with neither B-frames nor a speed value above 0.
    const EncoderInputs hw{60, 23, 12, kEncoderProfiles[0]};
    const EncoderInputs cpu{60, 23, 12, kEncoderProfiles[6]};
    NativeSwitches none;
    NativeSwitches bad_q;
    // Text that is no number skips the QP attempt: the case below expects common quality 54 at
    // once and an empty log, since nothing was refused.
    bad_q.q = "abc";
    // Every switch set here replaces a default or adds a step, yet the QP 19 and the quality mode
    // are still applied first. The later "RC-Modus 2" comes after the QP limits, not in place of
    // the first mode.
    NativeSwitches overrides;
    overrides.ftqp = 20;
    overrides.minqp = 10;
    overrides.maxqp = 40;
    overrides.rc = 2;
    overrides.mean = 5;
    overrides.gop = 30;
    overrides.qvs = 50;
    // Each case names what the encoder refuses, then the texts of what was applied and the lines
    // logged for the refusals. Refusing the quality mode leaves its text out; refusing both QP and
    // common quality keeps it, because the mode had been accepted before the fallback to capped
    // VBR began.
    const struct {
        const char* name;
        EncoderInputs in;
        NativeSwitches sw;
        std::vector<std::pair<CodecSetting, std::uint64_t>> refuse;
        std::string want;
        std::string log;
    } cases[] = {
        {"all taken, CPU row", cpu, none, {},
         "Qualitäts-Modus, QP 19, max 12 Mbit/s, Keyframe alle 240 Bilder, keine B-Frames, Qualität vor Tempo 0, Low-Latency", ""},
        {"QP refused: common quality", hw, none, {{CodecSetting::qp, RecordingSink::kAny}},
         "Qualitäts-Modus, Qualität 54, max 12 Mbit/s, Keyframe alle 240 Bilder, 2 B-Frames, Qualität vor Tempo 70, kein Low-Latency",
         "  QP 19: nicht unterstützt (abgelehnt)\n"},
        {"TW_NATIVE_Q unparsable still takes the quality path", cpu, bad_q, {},
         "Qualitäts-Modus, Qualität 54, max 12 Mbit/s, Keyframe alle 240 Bilder, keine B-Frames, Qualität vor Tempo 0, Low-Latency", ""},
        {"quality mode refused: capped VBR", hw, none, {{CodecSetting::rate_control_mode, kRateControlQuality}},
         "VBR mit Obergrenze, Ø 4 Mbit/s, max 12 Mbit/s, Keyframe alle 240 Bilder, 2 B-Frames, Qualität vor Tempo 70, kein Low-Latency",
         "  Qualitäts-Modus: nicht unterstützt (abgelehnt)\n"},
        {"neither QP nor quality: capped VBR", hw, none,
         {{CodecSetting::qp, RecordingSink::kAny}, {CodecSetting::common_quality, RecordingSink::kAny}},
         "Qualitäts-Modus, VBR mit Obergrenze, Ø 4 Mbit/s, max 12 Mbit/s, Keyframe alle 240 Bilder, 2 B-Frames, Qualität vor Tempo 70, kein Low-Latency",
         "  QP 19: nicht unterstützt (abgelehnt)\n  Qualität 54: nicht unterstützt (abgelehnt)\n"},
        {"two B-frames refused: one", hw, none, {{CodecSetting::b_frames, 2}},
         "Qualitäts-Modus, QP 19, max 12 Mbit/s, Keyframe alle 240 Bilder, 1 B-Frame, Qualität vor Tempo 70, kein Low-Latency",
         "  2 B-Frames: nicht unterstützt (abgelehnt)\n"},
        {"overrides in their order", cpu, overrides, {},
         "Qualitäts-Modus, QP 19, Bildtyp-QP 20, min QP 10, max QP 40, RC-Modus 2, Ø 5 Mbit/s, max 12 Mbit/s, Keyframe alle 30 Bilder, keine B-Frames, Qualität vor Tempo 50, Low-Latency",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new sink per case keeps the refusals and the recorded settings of one case out of the
        // next.
        RecordingSink sink(c.refuse);
        std::string log;
        // The callback gets lines without a line end and adds it here, which is why the expected
        // logs end each refusal with one.
        const auto texts = apply_own_quality(sink, c.in, c.sw, [&](const std::string& line) { log += line + "\n"; });
        EXPECT_EQ(joined(texts), c.want);
        EXPECT_EQ(log, c.log);
    }
}

TEST(EncoderSettings, FrameTypeQpPacksOneQpForEveryPictureType) {
    RecordingSink sink;
    NativeSwitches sw;
    sw.ftqp = 20;
    apply_own_quality(sink, EncoderInputs{60, 23, 12, kEncoderProfiles[6]}, sw, [](const std::string&) {});
    // A setting may be applied more than once, so the map keeps the last value, the one that would
    // stay in force. A setting that was never applied reads as 0 here and fails against the
    // expected numbers.
    std::map<CodecSetting, std::uint64_t> last;
    for (const auto& [s, v] : sink.applied) last[s] = v;
    // Three 16-bit steps each hold the same QP: 20 + 1,310,720 + 85,899,345,920 = 85,900,656,660.
    // The last 20 has to be 64 bits wide before the shift, as shifting a 32-bit value by 32 is
    // undefined.
    EXPECT_EQ(last[CodecSetting::frame_type_qp], 20u + (20u << 16) + (std::uint64_t{20} << 32));
    // The ceiling is given in Mbit/s and reaches the encoder in bit/s.
    EXPECT_EQ(last[CodecSetting::max_bitrate], 12'000'000u);
    EXPECT_EQ(defaults_settings_text(12, true), "ohne Einstellungen, Ø 3 Mbit/s, Low-Latency");
    EXPECT_EQ(defaults_settings_text(12, false), "ohne Einstellungen, Ø 3 Mbit/s");
}

TEST(AdaptiveQp, OnlyAnAcceptedQpTurnsItOn) {
    // The QP is read back from texts like those apply_own_quality returns, so a refused QP, which
    // leaves no "QP 19" among them, gives nullopt. The entry must start with "QP " and go on with
    // digits: "min QP 10", "Bildtyp-QP 20" and a signed "+5" do not count.
    EXPECT_EQ(accepted_qp({"Qualitäts-Modus", "QP 19", "max 12 Mbit/s"}), 19u);
    EXPECT_EQ(accepted_qp({"Qualitäts-Modus", "Qualität 54", "min QP 10", "Bildtyp-QP 20"}), std::nullopt);
    EXPECT_EQ(accepted_qp({"QP +5"}), std::nullopt);
}

TEST(AdaptiveQp, RisesWithTheOverrunAndFallsSlowly) {
    const auto t0 = std::chrono::steady_clock::now();
    // The first two numbers are the base and the current QP, followed by the times of the last
    // raise and the last lowering. next_qp leaves current_qp alone, which is why the second call
    // below again starts from 19 and the test sets new values by hand, but it does note the times
    // of its changes.
    QpControl qp{19, 19, t0, t0};
    // Twice the target: 6 × log2(2) = 6, at most 3.
    EXPECT_EQ(next_qp(qp, 20'000'000, 10'000'000, t0 + 1s), 22u);
    // 10 % over: ceil(6 × 0.1375) = 1.
    EXPECT_EQ(next_qp(qp, 11'000'000, 10'000'000, t0 + 1s), 20u);
    // Never above base + 16 …
    qp.current_qp = 34;
    // Four times the target would ask for 6 × log2(4) = 12, cut to 3, so 37; the limit 19 + 16 =
    // 35 wins.
    EXPECT_EQ(next_qp(qp, 40'000'000, 10'000'000, t0 + 1s), 35u);
    qp.current_qp = 35;
    // At the limit the answer is nullopt rather than the same QP again, so a result always means a
    // change.
    EXPECT_EQ(next_qp(qp, 40'000'000, 10'000'000, t0 + 1s), std::nullopt);
    // … nor above 45.
    QpControl high{40, 44, t0, t0};
    // Here base + 16 would be 56, so the fixed limit decides: 44 + 3 = 47 becomes 45.
    EXPECT_EQ(next_qp(high, 40'000'000, 10'000'000, t0 + 1s), 45u);

    // Lower only below 0.7 × target, 1.5 s after the last raise, 0.5 s after the last lower.
    qp.current_qp = 25;
    // The raise to 35 above happened at this time and was noted, so the waits below count from it
    // and not from t0.
    const auto raised = t0 + 1s;
    EXPECT_EQ(next_qp(qp, 6'900'000, 10'000'000, raised + 1s), std::nullopt);  // too soon after the raise
    EXPECT_EQ(next_qp(qp, 7'000'000, 10'000'000, raised + 2s), std::nullopt);  // not below 70 %
    EXPECT_EQ(next_qp(qp, 6'900'000, 10'000'000, raised + 2s), 24u);
    qp.current_qp = 24;
    // The lowering at raised + 2s was noted as well, so 400 ms later is too early and 600 ms later
    // is enough.
    EXPECT_EQ(next_qp(qp, 6'900'000, 10'000'000, raised + 2s + 400ms), std::nullopt);
    EXPECT_EQ(next_qp(qp, 6'900'000, 10'000'000, raised + 2s + 600ms), 23u);
    // Neither a tenth of the target nor a long wait takes the QP below its base.
    QpControl at_base{19, 19, t0, t0};
    EXPECT_EQ(next_qp(at_base, 1'000'000, 10'000'000, t0 + 10s), std::nullopt);
}

TEST(EncoderStats, LinesOfBothKinds) {
    detail::LadderStats s;
    s.need_input = 12;
    s.have_output = 11;
    s.submitted = 12;
    // With no other events the brackets stay empty, and with no error the line ends in a space.
    // The AMD line below differs: it prints a dash for an empty error.
    EXPECT_EQ(detail::ladder_stats_line(s),
              "Encoder-Meldungen: 12× will Bild, 11× hat Ausgabe, andere [], Bilder übergeben 12, Eingabe-Fehler ");
    s.other_events = {-11, -22};
    s.last_input_error = "Invalid argument";
    EXPECT_EQ(detail::ladder_stats_line(s),
              "Encoder-Meldungen: 12× will Bild, 11× hat Ausgabe, andere [-11, -22], Bilder übergeben 12, Eingabe-Fehler Invalid argument");
    EXPECT_EQ(detail::amd_stats_line(100, 98, 2, ""), "AMD VA-API: 100 Bilder übergeben, 98 Pakete, 2 offen, letzter Fehler –");
    EXPECT_EQ(detail::amd_stats_line(5, 0, 5, "Input/output error"),
              "AMD VA-API: 5 Bilder übergeben, 0 Pakete, 5 offen, letzter Fehler Input/output error");
}

TEST(AmdPath, PropertiesCarryTheQpAndKeyframeInterval) {
    // Without an override the QP follows the same rule as qp_default; an override is taken as it
    // is, with no 4 subtracted.
    EXPECT_EQ(detail::amd_qp(23, std::nullopt), 19u);
    EXPECT_EQ(detail::amd_qp(23, 30), 30u);
    const auto props = detail::amd_properties(EncoderParams{1920, 1080, 60, 23, 12}, 19);
    // The map gives access by name but sorts its keys, so the table's own order is collected
    // separately.
    std::map<std::string, detail::AmdProperty> by_name;
    std::vector<std::string> order;
    for (const auto& p : props) {
        by_name[p.name] = p;
        order.push_back(p.name);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Usage", "Profile", "FrameSize", "FrameRate", "QualityPreset",
                                               "RateControlMethod", "QPI", "QPP", "QPB", "IDRPeriod",
                                               "HeaderInsertionSpacing", "BPicturesPattern", "LowLatencyInternal"}));
    EXPECT_EQ(by_name["IDRPeriod"].value, "240");
    EXPECT_EQ(by_name["HeaderInsertionSpacing"].value, "240");
    // B pictures get 19 × 1 + 2 = 21. libavcodec has no direct B value here, so the factor and
    // offset checked below have to produce the same number.
    EXPECT_EQ(by_name["QPB"].value, "21");
    EXPECT_EQ(by_name["QPP"].options, (std::vector<detail::AvOption>{{"qp", "19"}}));
    EXPECT_EQ(by_name["QPB"].options, (std::vector<detail::AvOption>{{"b_qfactor", "1"}, {"b_qoffset", "2"}}));
    // Properties that cannot be set stay in the table marked as unsupported.
    EXPECT_FALSE(by_name["Usage"].supported);
    EXPECT_FALSE(by_name["LowLatencyInternal"].supported);

    // An empty list drops the "nicht gesetzt" part altogether instead of leaving its label without
    // entries.
    EXPECT_EQ(detail::amd_ready_line("Mesa Gallium driver 22.3.6", 19, 60, {}),
              "AMD VA-API Mesa Gallium driver 22.3.6 · H.264 High, feste Qualität QP 19, Keyframe alle 240 Bilder, direkt GPU");
    EXPECT_EQ(detail::amd_ready_line("d", 19, 60, {"Usage: nicht unterstützt", "LowLatencyInternal: nicht unterstützt"}),
              "AMD VA-API d · H.264 High, feste Qualität QP 19, Keyframe alle 240 Bilder, direkt GPU · nicht gesetzt: "
              "Usage: nicht unterstützt, LowLatencyInternal: nicht unterstützt");
}

// A misspelt option would only show on a machine with that hardware: every
// option every backend can set must exist in this libavcodec.
TEST(EncoderBackends, EveryOptionTheyNameExistsInLibavcodec) {
    const detail::Backend* backends[] = {&detail::x264_backend(), &detail::vaapi_backend(), &detail::nvenc_backend(),
                                         &detail::qsv_backend()};
    const std::pair<CodecSetting, std::uint64_t> settings[] = {
        {CodecSetting::rate_control_mode, 0}, {CodecSetting::rate_control_mode, 1}, {CodecSetting::rate_control_mode, 3},
        {CodecSetting::qp, 19},               {CodecSetting::common_quality, 54},   {CodecSetting::mean_bitrate, 4'000'000},
        {CodecSetting::frame_type_qp, 20 + (20 << 16) + (std::uint64_t{20} << 32)},
        {CodecSetting::min_qp, 10},           {CodecSetting::max_qp, 40},           {CodecSetting::max_bitrate, 12'000'000},
        {CodecSetting::gop, 240},             {CodecSetting::b_frames, 2},          {CodecSetting::quality_vs_speed, 70},
        {CodecSetting::low_latency, 1},       {CodecSetting::low_latency, 0},
    };
    for (const auto* b : backends) {
        SCOPED_TRACE(std::string(b->codec));
        // libavcodec wants a terminated C string; the temporary copy lives until the call has
        // returned.
        const AVCodec* codec = avcodec_find_encoder_by_name(std::string(b->codec).c_str());
        ASSERT_NE(codec, nullptr) << "libavcodec without " << b->codec << " (package libavcodec59)";
        // Allocating the context for this codec creates its private options with their defaults.
        // It is never opened, so the test needs no graphics hardware.
        platform::CodecContextPtr ctx(avcodec_alloc_context3(codec));
        ASSERT_TRUE(ctx);
        for (const auto& profile : kEncoderProfiles) {
            auto fixed = detail::set_options(ctx.get(), b->fixed_options(profile, EncoderParams{1920, 1080, 60, 23, 12}));
            // gtest evaluates the streamed text when the check fails, so error() is not read from
            // a result that holds a value.
            EXPECT_TRUE(fixed.has_value()) << fixed.error();
        }
        for (const auto& [setting, value] : settings) {
            auto options = b->options_for(setting, value);
            // This has to be an ASSERT because the next line dereferences options.
            ASSERT_TRUE(options.has_value()) << static_cast<int>(setting) << ": " << options.error();
            auto set = detail::set_options(ctx.get(), *options);
            EXPECT_TRUE(set.has_value()) << set.error();
        }
        // A mode number without a meaning must come back as an error and not as an empty list,
        // which would look like success.
        EXPECT_FALSE(b->options_for(CodecSetting::rate_control_mode, 9).has_value());
        if (b->runtime_qp) {
            // Search flags of 0 look at priv_data itself and nowhere else, so the option has to
            // belong to the encoder. av_opt_set reports an unknown name or a bad value as a
            // negative number.
            EXPECT_GE(av_opt_set(ctx->priv_data, std::string(b->runtime_qp_option).c_str(), "25", 0), 0);
        }
    }
    // libx264's frame threads: each holds a picture of its own, so their
    // number follows the picture rate and is capped.
    const struct {
        std::uint32_t w, h, fps;
        unsigned threads;
    } rates[] = {{1280, 720, 30, 2}, {1920, 1080, 60, 2}, {2560, 1440, 60, 3}, {1920, 1080, 144, 4}, {3840, 2160, 60, 4}};
    // By pixels per second: 1080p60 has about 124 million and gets 2 threads, 1440p60 has 221
    // million and gets 3, 1080p144 has 299 million and gets 4. 4K60 has 498 million and still gets
    // 4.
    for (const auto& r : rates) EXPECT_EQ(detail::x264_frame_threads(r.w, r.h, r.fps), r.threads) << r.w << "x" << r.h << "@" << r.fps;

    platform::CodecContextPtr amd(avcodec_alloc_context3(avcodec_find_encoder_by_name("h264_vaapi")));
    // These options go to libavcodec by another way than the backends above, so their names need a
    // check of their own.
    for (const auto& p : detail::amd_properties(EncoderParams{1920, 1080, 60, 23, 12}, 19)) {
        auto set = detail::set_options(amd.get(), p.options);
        EXPECT_TRUE(set.has_value()) << p.name << ": " << set.error();
    }
}

}  // namespace
}  // namespace reelvane::video
