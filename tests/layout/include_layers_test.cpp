// The folders of src/ are layers. A file includes only from its own folder or
// a lower layer; folders of one rank may include each other as long as no
// circle forms; the media engine knows nothing of the window (no ImGui, no
// ui/). Every quoted include of src/ is read and checked against one table.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// The layer order, bottom to top (the same list stands in the top-level
// CMakeLists.txt). "" is the folder of main.cpp.
struct Layer {
    std::string_view folder;
    int rank;
};
constexpr Layer kLayers[] = {
    {"base", 0},     {"platform", 1}, {"core", 2},     {"video", 3},    {"games", 3},
    {"desktop", 3},  {"media", 3},    {"recorder", 3}, {"app", 4},      {"ui/kit", 5},
    {"ui/state", 6}, {"ui/pages", 7}, {"ui", 8},       {"", 9},
};

std::optional<int> rank_of(std::string_view folder) {
    for (const Layer& layer : kLayers)
        if (layer.folder == folder) return layer.rank;
    return std::nullopt;
}

struct Include {
    std::string file;    // relative to src/
    int line = 0;
    std::string target;  // as written between the quotes or brackets
    bool quoted = false;
};

std::string folder_of(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

// A quoted name without a folder is a file beside the includer.
std::string target_folder(const Include& inc) {
    return inc.target.find('/') == std::string::npos ? folder_of(inc.file) : folder_of(inc.target);
}

std::string where(const Include& inc) {
    return inc.quoted ? fmt::format("{}:{} includes \"{}\"", inc.file, inc.line, inc.target)
                      : fmt::format("{}:{} includes <{}>", inc.file, inc.line, inc.target);
}

// The name of an "#include" line, with whether it was quoted; none for any
// other line.
std::optional<std::pair<std::string, bool>> include_of(std::string_view line) {
    auto skip_blanks = [&line] {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    };
    skip_blanks();
    if (!line.starts_with('#')) return std::nullopt;
    line.remove_prefix(1);
    skip_blanks();
    if (!line.starts_with("include")) return std::nullopt;
    line.remove_prefix(7);
    skip_blanks();
    if (line.empty() || (line.front() != '"' && line.front() != '<')) return std::nullopt;
    const bool quoted = line.front() == '"';
    const auto end = line.find(quoted ? '"' : '>', 1);
    if (end == std::string_view::npos) return std::nullopt;
    return std::pair{std::string(line.substr(1, end - 1)), quoted};
}

std::vector<Include> read_includes(const std::string& file, std::istream& text) {
    std::vector<Include> out;
    std::string line;
    for (int n = 1; std::getline(text, line); ++n)
        if (auto inc = include_of(line)) out.push_back({file, n, std::move(inc->first), inc->second});
    return out;
}

// The folder circles of the include graph, each as its folders in order and
// one include per step.
std::vector<std::string> folder_circles(const std::vector<Include>& includes) {
    std::map<std::string, std::map<std::string, const Include*>> edges;
    for (const Include& inc : includes) {
        if (!inc.quoted) continue;
        const std::string from = folder_of(inc.file);
        const std::string to = target_folder(inc);
        if (from != to) edges[from].try_emplace(to, &inc);
    }
    std::vector<std::string> circles;
    std::map<std::string, int> state;  // 1 = on the path, 2 = done
    std::vector<std::string> path;
    auto visit = [&](auto& self, const std::string& node) -> void {
        state[node] = 1;
        path.push_back(node);
        for (const auto& [next, inc] : edges[node]) {
            if (state[next] == 1) {
                const auto start = std::find(path.begin(), path.end(), next);
                std::string text = "folder circle:";
                for (auto it = start; it != path.end(); ++it) {
                    const auto& to = std::next(it) == path.end() ? next : *std::next(it);
                    text += fmt::format("\n  {} -> {} ({})", it->empty() ? "src" : *it, to.empty() ? "src" : to,
                                        where(*edges[*it][to]));
                }
                circles.push_back(text);
            } else if (state[next] == 0) {
                self(self, next);
            }
        }
        path.pop_back();
        state[node] = 2;
    };
    for (const auto& [node, unused] : edges)
        if (state[node] == 0) visit(visit, node);
    return circles;
}

// Every breach of the layer rules, one text each naming file and line.
std::vector<std::string> layer_faults(const std::vector<Include>& includes) {
    std::vector<std::string> faults;
    std::set<std::string> unplaced;
    for (const Include& inc : includes) {
        const std::string from = folder_of(inc.file);
        const auto from_rank = rank_of(from);
        if (!from_rank) {
            if (unplaced.insert(from).second) faults.push_back(fmt::format("{}: folder \"{}\" has no layer", inc.file, from));
            continue;
        }
        if (from == "media" && (inc.target.find("imgui") != std::string::npos || (inc.quoted && inc.target.starts_with("ui/"))))
            faults.push_back(fmt::format("{}: the media engine must not know the window", where(inc)));
        if (!inc.quoted) continue;
        const std::string to = target_folder(inc);
        const auto to_rank = rank_of(to);
        if (!to_rank)
            faults.push_back(fmt::format("{}: folder \"{}\" has no layer", where(inc), to));
        else if (*to_rank > *from_rank)
            faults.push_back(fmt::format("{}: {} (layer {}) reaches up to {} (layer {})", where(inc),
                                         from.empty() ? "src" : from, *from_rank, to, *to_rank));
    }
    for (auto& circle : folder_circles(includes)) faults.push_back(std::move(circle));
    return faults;
}

std::vector<Include> includes_of(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<Include> out;
    for (const auto& [name, text] : files) {
        std::istringstream in(text);
        auto found = read_includes(name, in);
        out.insert(out.end(), found.begin(), found.end());
    }
    return out;
}

TEST(IncludeLayers, TheSourceTreeKeepsItsLayers) {
    const fs::path src = fs::path(REELVANE_SOURCE_DIR) / "src";
    std::vector<Include> includes;
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = fs::relative(entry.path(), src).generic_string();
        std::ifstream in(entry.path());
        ASSERT_TRUE(in) << name;
        auto found = read_includes(name, in);
        includes.insert(includes.end(), found.begin(), found.end());
        ++files;
    }
    ASSERT_GT(files, 100u);  // the walk found the tree
    std::string report;
    for (const auto& fault : layer_faults(includes)) report += fault + "\n";
    EXPECT_EQ(report, "");
}

// The checker itself, over small trees: each case must give a fault that
// names the offending line (or none).
TEST(IncludeLayers, TheCheckerFindsEachKindOfBreach) {
    struct Case {
        std::string_view name;
        std::vector<std::pair<std::string, std::string>> files;
        std::string_view expected;  // a part of the one fault; empty: no fault
    };
    const std::vector<Case> cases = {
        {"downward and sideways includes pass",
         {{"ui/pages/home_page.cpp", "#include \"ui/kit/style.hpp\"\n#include \"media/player.hpp\"\n#include <imgui.h>\n"},
          {"media/player.cpp", "#include \"video/h264.hpp\"\n#include \"player_internal.hpp\"\n"},
          {"main.cpp", "#include \"ui/window_shell.hpp\"\n"}},
         ""},
        {"core reaching up into desktop",
         {{"core/ui_msg.hpp", "#pragma once\n\n#include \"desktop/cloud.hpp\"\n"}},
         "core/ui_msg.hpp:3 includes \"desktop/cloud.hpp\": core (layer 2) reaches up to desktop (layer 3)"},
        {"media drawing with ImGui",
         {{"media/waveform.cpp", "// outline\n#include <imgui.h>\n"}},
         "media/waveform.cpp:2 includes <imgui.h>: the media engine must not know the window"},
        {"a circle between two engines",
         {{"video/encoder.hpp", "#include \"recorder/encoded_packet.hpp\"\n"},
          {"recorder/capture_loop.cpp", "#include \"video/encoder.hpp\"\n"}},
         "recorder -> video (recorder/capture_loop.cpp:1 includes \"video/encoder.hpp\")\n"
         "  video -> recorder (video/encoder.hpp:1 includes \"recorder/encoded_packet.hpp\")"},
        {"a folder outside the table",
         {{"library/clip_list.cpp", "#include \"base/text.hpp\"\n"}},
         "library/clip_list.cpp: folder \"library\" has no layer"},
    };
    for (const Case& c : cases) {
        const auto faults = layer_faults(includes_of(c.files));
        if (c.expected.empty()) {
            EXPECT_TRUE(faults.empty()) << c.name << ": " << (faults.empty() ? "" : faults.front());
            continue;
        }
        ASSERT_EQ(faults.size(), 1u) << c.name;
        EXPECT_NE(faults.front().find(c.expected), std::string::npos) << c.name << ": " << faults.front();
    }
}

}  // namespace
