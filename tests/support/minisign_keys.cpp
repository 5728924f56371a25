/*
 * Drives the minisign program to make key pairs and signatures, and encodes bytes with libsodium's
 * base64. generate and sign build an argument list and run_minisign runs it; sign then reads the
 * signature back from the file minisign wrote. Errors come back as text in std::expected.
 */
#include "support/minisign_keys.hpp"

#include <sodium.h>

#include <vector>

#include <fmt/format.h>

#include "platform/process.hpp"
#include "support/harness.hpp"
#include "support/temp_dir.hpp"

namespace reelvane::test {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// args leaves out the program name, which is put in front here. minisign's stdout and stderr both
// go into the error text.
std::expected<void, std::string> run_minisign(std::vector<std::string> args) {
    if (auto ok = require_program("minisign"); !ok) return ok;
    args.insert(args.begin(), "minisign");
    platform::SpawnOptions spawn;
    spawn.argv = std::move(args);
    auto run = platform::run_process(spawn, 60s);
    if (!run) return std::unexpected(run.error());
    if (run->exit_code != 0) return std::unexpected(fmt::format("minisign ist fehlgeschlagen: {}{}", run->out, run->err));
    return {};
}

}  // namespace

std::string base64_standard(std::string_view bytes) {
    // The length libsodium reports includes the terminating NUL: 3 bytes need 4 characters, so 5
    // are reserved and the last is cut off below.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

std::string MinisignKeyPair::public_key_text() const { return base64_standard(read_text(public_key)); }

std::expected<MinisignKeyPair, std::string> MinisignKeyPair::generate(const fs::path& dir, std::string_view name) {
    MinisignKeyPair pair{dir / fmt::format("{}.pub", name), dir / fmt::format("{}.key", name)};
    // -W makes a key without a password, so that signing later does not prompt; -f replaces an
    // existing pair of the same name.
    if (auto ok = run_minisign({"-G", "-f", "-W", "-p", pair.public_key.string(), "-s", pair.secret_key.string()}); !ok)
        return std::unexpected(ok.error());
    return pair;
}

MinisignKeyPair MinisignKeyPair::fixture() {
    const fs::path dir(REELVANE_TESTKEYS_DIR);
    return {dir / "fixture.pub", dir / "fixture.key"};
}

std::expected<std::string, std::string> MinisignKeyPair::sign(const fs::path& file, bool legacy,
                                                              std::string_view trusted_comment) const {
    // The two suffixes let a prehashed and a legacy signature of one file lie side by side.
    const fs::path out = file.string() + (legacy ? ".legacy.minisig" : ".minisig");
    std::vector<std::string> args = {"-S", "-s", secret_key.string(), "-m", file.string(), "-x", out.string()};
    if (legacy) args.push_back("-l");
    if (!trusted_comment.empty()) args.insert(args.end(), {"-t", std::string(trusted_comment)});
    if (auto ok = run_minisign(args); !ok) return std::unexpected(ok.error());
    return read_text(out);
}

}  // namespace reelvane::test
