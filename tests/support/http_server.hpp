#pragma once
// Loopback servers for the network tests: a scripted HTTP(S) server in
// Python (tests/data/http/test_server.py) with a test CA made by openssl,
// a listener that never speaks, and a port where nothing listens.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/process.hpp"
#include "platform/unique_fd.hpp"
#include "support/temp_dir.hpp"

namespace reelvane::test {

// A CA and a server certificate for 127.0.0.1 and localhost signed by it.
struct TestCa {
    std::filesystem::path ca_cert;
    std::filesystem::path server_cert;
    std::filesystem::path server_key;
    static std::expected<TestCa, std::string> create(const std::filesystem::path& dir);
};

struct LoggedRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
    std::vector<std::string> header_names;       // in the order sent
    std::uint64_t body_len = 0;
    std::string body_sha256;
    double time = 0;                              // server's monotonic clock, seconds
    bool has(const std::string& name) const { return headers.contains(name); }
};

class LoopbackServer {
public:
    // routes: {"/path": [response, ...]} as test_server.py describes.
    // With a CA the server speaks TLS with its server certificate.
    static std::expected<std::unique_ptr<LoopbackServer>, std::string> start(const nlohmann::json& routes,
                                                                            const TestCa* tls = nullptr);
    std::string url(std::string_view path) const;
    std::uint16_t port() const { return port_; }
    std::vector<LoggedRequest> requests() const;
    std::vector<LoggedRequest> requests(std::string_view path) const;

private:
    LoopbackServer() = default;
    TempDir dir_{"reelvane-http"};
    platform::ChildProcess child_;
    std::uint16_t port_ = 0;
    bool tls_ = false;
};

// Accepts TCP connections (the kernel does) but never reads or answers.
class SilentListener {
public:
    SilentListener();
    std::uint16_t port() const { return port_; }

private:
    platform::UniqueFd fd_;
    std::uint16_t port_ = 0;
};

// A loopback port on which nothing listens.
std::uint16_t closed_port();

std::string sha256_hex(std::string_view bytes);

// Debian's python3 when present (the one scripts/deps installs), else PATH's.
std::expected<std::string, std::string> python_program();

}  // namespace reelvane::test
