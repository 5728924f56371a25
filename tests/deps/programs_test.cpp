// Every program that the tests, the scripts and the program itself start must
// come from a package that scripts/deps installs, directly or through its
// Depends and PreDepends (setup installs without Recommends). Otherwise the
// suite passes only on a machine where someone installed it by hand.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/process.hpp"
#include "support/test_programs.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string bare_name(std::string name) {
    if (const auto colon = name.find(':'); colon != std::string::npos) name.erase(colon);  // ":amd64", ":any"
    return name;
}

// What installing each package of an `apt-cache depends` listing pulls in
// directly. Of an or-group ("|Depends: a" then "Depends: b") apt installs the
// first; a virtual dependency ("<name>") is met by one of the providers
// listed under it.
std::map<std::string, std::set<std::string>> pulled_in(const std::string& apt_cache_depends) {
    std::map<std::string, std::set<std::string>> by_package;
    std::set<std::string>* out = nullptr;
    std::istringstream in(apt_cache_depends);
    std::string line;
    bool in_alternatives = false;  // the line before was "|…": this one is a fallback
    bool virtual_dep = false;      // providers below belong to a dependency we take
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        if (line[0] != ' ') {
            out = &by_package[bare_name(line)];
            in_alternatives = virtual_dep = false;
            continue;
        }
        if (out == nullptr) continue;
        if (line.starts_with("    ")) {
            if (virtual_dep) out->insert(bare_name(line.substr(4)));
            continue;
        }
        const bool alternative_follows = line[1] == '|';
        const auto colon = line.find(": ");
        const std::string kind = line.substr(2, colon == std::string::npos ? 0 : colon - 2);
        const bool take = (kind == "Depends" || kind == "PreDepends") && !in_alternatives;
        in_alternatives = alternative_follows;
        virtual_dep = false;
        if (!take || colon == std::string::npos) continue;
        const std::string target = line.substr(colon + 2);
        if (target.starts_with('<')) virtual_dep = true;
        else out->insert(bare_name(target));
    }
    return by_package;
}

// Owners by path from `dpkg -S` output ("pkg1, pkg2: /path"); diversions are
// not owners.
std::map<std::string, std::set<std::string>> owners_by_path(const std::string& dpkg_search) {
    std::map<std::string, std::set<std::string>> out;
    std::istringstream in(dpkg_search);
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("diversion by ")) continue;
        const auto sep = line.find(": /");
        if (sep == std::string::npos) continue;
        std::istringstream packages(line.substr(0, sep));
        std::string p;
        while (std::getline(packages, p, ',')) {
            while (!p.empty() && p.front() == ' ') p.erase(0, 1);
            if (!p.empty()) out[line.substr(sep + 2)].insert(bare_name(p));
        }
    }
    return out;
}

TEST(AptCacheDepends, TakesDependsAndPreDependsAndTheFirstOfEachAlternative) {
    const std::string text = "tesseract-ocr-deu\n"
                             "tesseract-ocr:amd64\n"
                             "  PreDepends: init-system-helpers\n"
                             "  Depends: libc6\n"
                             "    libc6-udeb\n"
                             " |Depends: tesseract-ocr-eng\n"
                             "  Depends: tesseract-ocr-osd\n"
                             "  Recommends: tesseract-ocr-extra\n"
                             "  Suggests: tesseract-doc\n"
                             "  Depends: python3:any\n"
                             " |Depends: <default-dbus-session-bus>\n"
                             "    dbus-user-session\n"
                             "  Depends: <dbus-session-bus>\n"
                             "    dbus-x11\n"
                             "  Depends: <gsettings-backend>\n"
                             "    dconf-gsettings-backend\n"
                             "    gconf-gsettings-backend\n";
    const std::set<std::string> want = {"init-system-helpers", "libc6",      "tesseract-ocr-eng",       "python3",
                                        "dbus-user-session",   "dconf-gsettings-backend", "gconf-gsettings-backend"};
    const auto by_package = pulled_in(text);
    EXPECT_EQ(by_package.at("tesseract-ocr"), want);
    EXPECT_TRUE(by_package.at("tesseract-ocr-deu").empty()) << "the data package does not bring the program";
}

TEST(DpkgSearch, ReadsOwnersOfEachPathAndSkipsDiversions) {
    const std::string text = "diversion by dash from: /bin/sh\n"
                             "diversion by dash to: /bin/sh.distrib\n"
                             "dash: /bin/sh\n"
                             "pkgconf:amd64: /usr/bin/pkg-config\n"
                             "libfoo1:amd64, libfoo-dev:amd64: /usr/lib/x86_64-linux-gnu/libfoo.so\n";
    const auto owners = owners_by_path(text);
    EXPECT_EQ(owners.at("/bin/sh"), std::set<std::string>{"dash"});
    EXPECT_EQ(owners.at("/usr/bin/pkg-config"), std::set<std::string>{"pkgconf"});
    EXPECT_EQ(owners.at("/usr/lib/x86_64-linux-gnu/libfoo.so"), (std::set<std::string>{"libfoo1", "libfoo-dev"}));
    EXPECT_FALSE(owners.contains("/bin/sh.distrib"));
}

std::string run_for_output(std::vector<std::string> argv) {
    const std::string program = argv.front();
    // Only a hung tool ends here: a machine busy with other test runs can
    // keep apt-cache reading its lists for minutes.
    auto r = platform::run_process({.argv = std::move(argv), .out = platform::Stdio::pipe, .err = platform::Stdio::pipe}, 540s);
    if (!r) throw std::runtime_error(program + ": " + r.error());
    if (r->timed_out) throw std::runtime_error(program + " hat nicht rechtzeitig geantwortet");
    return r->out;  // dpkg -S exits 1 when one path has no owner; the others still count
}

std::vector<std::string> listed_packages() {
    std::ifstream in(fs::path(REELVANE_SOURCE_DIR) / "scripts/deps");
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.pop_back();
        if (!line.empty() && line.front() != '#') out.push_back(line);
    }
    return out;
}

// scripts/deps and everything that installing it pulls in. One recursive
// listing holds every package any alternative could reach; the walk from the
// listed packages then takes only what apt would install.
std::set<std::string> installed_by_deps() {
    const auto listed = listed_packages();
    std::vector<std::string> argv = {"apt-cache",      "depends",     "--recurse",     "--no-recommends", "--no-suggests",
                                     "--no-conflicts", "--no-breaks", "--no-replaces", "--no-enhances"};
    argv.insert(argv.end(), listed.begin(), listed.end());
    const auto by_package = pulled_in(run_for_output(argv));
    std::set<std::string> all(listed.begin(), listed.end());
    std::vector<std::string> todo(listed.begin(), listed.end());
    while (!todo.empty()) {
        const std::string p = std::move(todo.back());
        todo.pop_back();
        const auto it = by_package.find(p);
        if (it == by_package.end()) continue;
        for (const auto& dep : it->second)
            if (all.insert(dep).second) todo.push_back(dep);
    }
    return all;
}

// The program's file as PATH finds it, and each link on the way to the file
// that really runs (through /etc/alternatives as well).
std::vector<fs::path> path_chain(const fs::path& start) {
    std::vector<fs::path> chain = {start};
    std::error_code ec;
    while (chain.size() < 40 && fs::is_symlink(chain.back(), ec)) {
        const fs::path target = fs::read_symlink(chain.back(), ec);
        if (ec) break;
        chain.push_back((target.is_absolute() ? target : chain.back().parent_path() / target).lexically_normal());
    }
    return chain;
}

// With /bin merged into /usr/bin the package database may know a file under
// either name.
std::vector<std::string> database_names(const fs::path& p) {
    const std::string s = p.string();
    std::vector<std::string> out = {s};
    for (const char* dir : {"/bin/", "/sbin/", "/lib/", "/lib64/"}) {
        if (s.starts_with(std::string("/usr") + dir)) out.push_back(s.substr(4));
        else if (s.starts_with(dir)) out.push_back("/usr" + s);
    }
    return out;
}

std::vector<fs::path> on_path(std::string_view program) {
    std::vector<fs::path> out;
    std::istringstream dirs(std::getenv("PATH") ? std::getenv("PATH") : "");
    std::string dir;
    std::error_code ec;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && fs::exists(fs::path(dir) / program, ec)) out.push_back(fs::path(dir) / program);
    return out;
}

TEST(TestPrograms, EachComesFromThePackageNamedForItAndScriptsDepsInstallsThatPackage) {
    const auto installed = installed_by_deps();
    ASSERT_TRUE(installed.contains("tesseract-ocr-deu")) << "scripts/deps was not read";

    // One dpkg run for every path of every program.
    std::map<std::string, std::vector<std::vector<fs::path>>> chains;
    std::vector<std::string> search = {"dpkg", "-S"};
    for (const auto& p : test::known_programs())
        for (const auto& start : on_path(p.program)) {
            chains[std::string(p.program)].push_back(path_chain(start));
            for (const auto& link : chains[std::string(p.program)].back())
                for (auto& name : database_names(link)) search.push_back(std::move(name));
        }
    const auto owners = owners_by_path(run_for_output(search));
    auto owners_of = [&](const fs::path& p) {
        std::set<std::string> out;
        for (const auto& name : database_names(p))
            if (const auto it = owners.find(name); it != owners.end()) out.insert(it->second.begin(), it->second.end());
        return out;
    };

    for (const auto& p : test::known_programs()) {
        SCOPED_TRACE(std::string(p.program));
        // The first copy on PATH that a package holds is the one a fresh
        // machine runs; one in /usr/local or a shim folder is this machine's own.
        const std::vector<fs::path>* chain = nullptr;
        for (const auto& c : chains[std::string(p.program)])
            if (!owners_of(c.back()).empty()) {
                chain = &c;
                break;
            }
        if (chain == nullptr) {
            ADD_FAILURE() << p.program << " is not installed from any package (install " << p.package << ")";
            continue;
        }
        std::set<std::string> holders;
        for (const auto& link : *chain) {
            const auto by = owners_of(link);
            holders.insert(by.begin(), by.end());
            bool brought = by.empty();  // an alternatives link is nobody's file
            for (const auto& o : by) brought = brought || installed.contains(o);
            EXPECT_TRUE(brought) << link << " comes from " << fmt::format("{}", fmt::join(by, ", "))
                                 << ", which scripts/deps does not install";
        }
        EXPECT_TRUE(holders.contains(std::string(p.package)))
            << p.program << " is listed with " << p.package << " but comes from "
            << fmt::format("{}", fmt::join(holders, ", "));
    }
}

}  // namespace
}  // namespace reelvane
