/*
 * Decides whether the bytes of an update carry a valid minisign signature. Key text and signature
 * text each go through base64 decoding and parsing before the data itself is checked, and the
 * first step that fails supplies the error. The command-line mode runs the same check on files and
 * writes the outcome to a report.
 */
#include "desktop/update_signature.hpp"

#include <fmt/format.h>

#include "platform/atomic_file.hpp"
#include "desktop/minisign.hpp"
#include "core/update_build.hpp"

namespace reelvane {

Status verify_update_signature_with(std::string_view data, std::string_view signature_text,
                                    std::string_view public_key_text) {
    const auto key_file = decode_base64_text(public_key_text);
    // The key is settled before the signature is looked at, so a key problem is reported whatever
    // the signature text holds.
    if (!key_file) return std::unexpected(key_file.error());
    const auto key = parse_minisign_public_key(*key_file);
    if (!key) return std::unexpected(fmt::format("Schlüssel: {}", key.error()));
    const auto signature_file = decode_base64_text(signature_text);
    if (!signature_file) return std::unexpected(signature_file.error());
    const auto signature = parse_minisign_signature(*signature_file);
    if (!signature) return std::unexpected(fmt::format("Signatur: {}", signature.error()));
    if (!minisign_verifies(*key, *signature, data)) return std::unexpected(std::string(kNotSignedText));
    return {};
}

Status verify_update_signature(std::string_view data, std::string_view signature_text) {
    return verify_update_signature_with(data, signature_text, update_build().public_key);
}

int run_verify_sig_mode(const Arguments& args, std::size_t switch_pos) {
    const std::string file = arg_or_empty(args, switch_pos, 1);
    const std::string signature_file = arg_or_empty(args, switch_pos, 2);
    const std::string report = arg_or_empty(args, switch_pos, 3);
    Status result;
    if (auto data = read_file_capped(file, kMaxUpdateBytes); !data) {
        result = std::unexpected(data.error());
    } else {
        const auto signature = read_file_capped(signature_file, kMaxUpdateBytes);
        result = verify_update_signature(*data, signature ? *signature : std::string());
    }
    // The outcome is only in the report: the exit code is 0 for a refused file too.
    write_report(report, {result ? debug_ok_empty() : debug_err(result.error())});
    return 0;
}

}  // namespace reelvane
