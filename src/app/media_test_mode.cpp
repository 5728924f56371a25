/*
 * Runs one media operation chosen by its name, times it and writes a single result line beside the
 * output file. Success and failure both become text in debug notation, so the report is the only
 * place where a failed operation shows.
 */
#include "app/media_test_mode.hpp"

#include <charconv>
#include <chrono>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "media/lossless_cut.hpp"
#include "media/sound_import.hpp"
#include "media/thumbnails.hpp"
#include "media/waveform.hpp"

namespace reelvane {

namespace fs = std::filesystem;

std::optional<double> parse_fraction(std::string_view text) {
    // from_chars takes a minus but no plus, so the plus is cut off here. Without the second check
    // "+-5" would be read as -5.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('+') || text.starts_with('-')) return std::nullopt;
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing stops at the first character that does not fit: "1.5x" ends before the "x" and is
    // refused.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string debug_float(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    std::string s = fmt::format("{}", value);
    // "5" becomes "5.0", while "1e+20" already shows it is a float and stays.
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

fs::path media_test_report_path(const fs::path& out) {
    // A path such as "dir/" has no file name to build on; "dir/x.jpg" gives "dir/x.result.txt".
    if (!out.has_filename()) return {};
    fs::path report = out;
    report.replace_extension("result.txt");
    return report;
}

namespace {

std::string run_operation(const std::string& op, const fs::path& in, const fs::path& out, const Arguments& args,
                          std::size_t pos) {
    auto ok_empty = [](const Status& s) { return s ? debug_ok_empty() : debug_err(s.error()); };
    if (op == "wave") {
        auto w = waveform_peaks(in);
        if (!w) return debug_err(w.error());
        std::string values;
        for (std::size_t i = 0; i < w->size(); ++i) {
            if (i) values.push_back(' ');
            values += std::to_string((*w)[i]);
        }
        // The peaks go to OUT as one line separated by spaces; the report only gets their number.
        write_report(out, {values});
        return "Ok(" + debug_text(fmt::format("ok, {} Werte", w->size())) + ")";
    }
    if (op == "trim") {
        // A missing or unreadable bound falls back to 0.0 or 5.0 without an error.
        const double start = parse_fraction(arg_or_empty(args, pos, 4)).value_or(0.0);
        const double end = parse_fraction(arg_or_empty(args, pos, 5)).value_or(5.0);
        auto r = cut_clip_remux(in, start, end, out);
        return r ? "Ok(" + debug_float(r->duration_s) + ")" : debug_err(r.error());
    }
    if (op == "thumb") return ok_empty(snapshot_jpg(in, out));
    if (op == "sound") return ok_empty(sound_file_to_wav(in, out));
    return debug_err("?");
}

}  // namespace

int run_media_test_mode(const Arguments& args, std::size_t pos) {
    const std::string op = arg_or_empty(args, pos, 1);
    const fs::path in = arg_or_empty(args, pos, 2);
    const fs::path out = arg_or_empty(args, pos, 3);
    // A steady clock keeps the duration right when the system time is adjusted.
    const auto t0 = std::chrono::steady_clock::now();
    const std::string result = run_operation(op, in, out, args, pos);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    write_report(media_test_report_path(out), {fmt::format("{} in {} ms", result, ms)});
    return 0;
}

}  // namespace reelvane
