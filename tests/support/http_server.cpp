/*
 * Gives tests local HTTP endpoints: a scripted Python server, optionally with TLS from a throwaway
 * certificate authority, a port that listens without answering and a port that refuses.
 * TestCa::create makes the certificates, LoopbackServer::start passes them and the routes to the
 * server process, and url() builds addresses from the port it reports. The server and the test
 * share a log file, which requests() parses to show what arrived. Setup errors come back as
 * strings, except that a failing loopback socket throws.
 */
#include "support/http_server.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sodium.h>

#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "support/harness.hpp"

namespace reelvane::test {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The working directory is dir, so the bare file names in the arguments resolve there. args must
// start with the openssl subcommand: once the program name is put in front, argv[1] is that
// subcommand, such as "req", and the error message quotes it.
std::expected<void, std::string> run_openssl(std::vector<std::string> args, const fs::path& dir) {
    args.insert(args.begin(), "openssl");
    platform::SpawnOptions spawn;
    spawn.argv = std::move(args);
    spawn.cwd = dir;
    auto run = platform::run_process(spawn, 60s);
    if (!run) return std::unexpected(run.error());
    if (run->exit_code != 0) return std::unexpected(fmt::format("openssl {} ist fehlgeschlagen: {}", spawn.argv[1], run->err));
    return {};
}

std::pair<platform::UniqueFd, std::uint16_t> loopback_socket(bool listen_on) {
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname then writes the real one back into
    // addr, in network byte order.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        (listen_on && ::listen(fd.get(), 16) != 0) ||
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("loopback socket");
    return {std::move(fd), ntohs(addr.sin_port)};
}

}  // namespace

std::expected<std::string, std::string> python_program() {
    // The fixed path wins over whatever python3 comes first in PATH; the PATH lookup is only the
    // fallback.
    if (fs::exists("/usr/bin/python3")) return std::string("/usr/bin/python3");
    if (auto ok = require_program("python3"); !ok) return std::unexpected(ok.error());
    return std::string("python3");
}

std::expected<TestCa, std::string> TestCa::create(const fs::path& dir) {
    if (auto ok = require_program("openssl"); !ok) return std::unexpected(ok.error());
    fs::create_directories(dir);
    // -nodes leaves the private keys unencrypted, so openssl never stops to ask for a passphrase.
    const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    // Puts the shared key options between head and tail, because the subcommand in head has to
    // come first.
    auto with = [&](std::vector<std::string> head, std::vector<std::string> tail) {
        head.insert(head.end(), ec.begin(), ec.end());
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // Three steps that depend on each other: a self-signed CA, then a server key with its signing
    // request, then the CA's signature on that request. The last step reads files written by the
    // earlier ones.
    if (auto ok = run_openssl(with({"req", "-x509"}, {"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj",
                                                      "/CN=Reelvane Test CA", "-addext",
                                                      "basicConstraints=critical,CA:TRUE", "-addext",
                                                      "keyUsage=critical,keyCertSign,cRLSign"}),
                              dir);
        !ok)
        return std::unexpected(ok.error());
    if (auto ok = run_openssl(with({"req"}, {"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"}), dir);
        !ok)
        return std::unexpected(ok.error());
    write_text(dir / "server.ext",
               "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    if (auto ok = run_openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                               "-out", "server.pem", "-days", "2", "-extfile", "server.ext"},
                              dir);
        !ok)
        return std::unexpected(ok.error());
    return TestCa{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
}

std::expected<std::unique_ptr<LoopbackServer>, std::string> LoopbackServer::start(const nlohmann::json& routes,
                                                                                 const TestCa* tls) {
    auto python = python_program();
    if (!python) return std::unexpected(python.error());
    std::unique_ptr<LoopbackServer> s(new LoopbackServer());
    s->tls_ = tls != nullptr;
    const auto scenario = s->dir_ / "scenario.json";
    write_text(scenario, nlohmann::json{{"routes", routes}}.dump());
    // The empty log exists before the server runs, so requests() finds a file even when nothing
    // has arrived.
    write_text(s->dir_ / "requests.jsonl", "");
    std::vector<std::string> argv = {*python, (fs::path(REELVANE_TEST_DATA) / "http/test_server.py").string(),
                                     "--scenario", scenario.string(), "--log", (s->dir_ / "requests.jsonl").string()};
    if (tls) argv.insert(argv.end(), {"--cert", tls->server_cert.string(), "--key", tls->server_key.string()});
    platform::SpawnOptions spawn;
    spawn.argv = with_death_signal(std::move(argv));
    // The server announces its port on stdout, hence the pipe; stderr is inherited, so its error
    // messages show up in the test's own output.
    spawn.out = platform::Stdio::pipe;
    spawn.err = platform::Stdio::inherit;
    auto child = platform::spawn_process(spawn);
    if (!child) return std::unexpected(child.error());
    s->child_ = std::move(*child);
    // This line is also the start signal: the call blocks until it arrives or 20 seconds pass.
    // "PORT 43121" gives 43121, as the prefix is five characters long.
    const auto line = read_line(s->child_.stdout_fd(), 20s);
    if (!line || !line->starts_with("PORT "))
        return std::unexpected(std::string("Test-Server meldet keinen Port"));
    s->port_ = static_cast<std::uint16_t>(std::stoi(line->substr(5)));
    return s;
}

std::string LoopbackServer::url(std::string_view path) const {
    return fmt::format("{}://127.0.0.1:{}{}", tls_ ? "https" : "http", port_, path);
}

// Reads the whole log again on each call, so the result is a snapshot in file order. A line that
// is not valid JSON or lacks one of the fields throws.
std::vector<LoggedRequest> LoopbackServer::requests() const {
    std::vector<LoggedRequest> out;
    std::ifstream in(dir_ / "requests.jsonl");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        const auto j = nlohmann::json::parse(line);
        LoggedRequest r;
        r.method = j.at("method");
        r.path = j.at("path");
        r.headers = j.at("headers").get<std::map<std::string, std::string>>();
        r.header_names = j.at("header_names").get<std::vector<std::string>>();
        r.body_len = j.at("body_len");
        r.body_sha256 = j.at("body_sha256");
        r.time = j.at("time");
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<LoggedRequest> LoopbackServer::requests(std::string_view path) const {
    auto all = requests();
    // Compares the whole logged path, so "/a" does not match "/a/".
    std::erase_if(all, [&](const LoggedRequest& r) { return r.path != path; });
    return all;
}

SilentListener::SilentListener() {
    // The kernel completes connections for a listening socket without an accept, so a client can
    // connect and then waits for a reply.
    auto [fd, port] = loopback_socket(true);
    fd_ = std::move(fd);
    port_ = port;
}

// The socket is made on the first call and held until the process ends, so every call returns the
// same port.
std::uint16_t closed_port() {
    // The socket is bound but not listening, so connections are refused
    // and no other test can take the port meanwhile.
    static auto held = loopback_socket(false);
    return held.second;
}

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    std::string out;
    // Two digits per byte keep leading zeros: 0x0a becomes "0a", and the result is always 64
    // lowercase characters, also for empty input.
    for (unsigned char b : digest) out += fmt::format("{:02x}", b);
    return out;
}

}  // namespace reelvane::test
