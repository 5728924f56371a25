#pragma once
// The signature check of update files: a minisign signature, carried as
// base64 text in the manifest, against the update key built into the program.

#include <cstddef>
#include <string_view>

#include "base/errors.hpp"
#include "core/report.hpp"

namespace reelvane {

// The largest update file that is downloaded or checked: 512 MiB.
inline constexpr std::size_t kMaxUpdateBytes = std::size_t{512} << 20;

inline constexpr std::string_view kNotSignedText = "Die Update-Datei ist nicht korrekt signiert – wird nicht installiert.";

// Against the key of this build (see update_build.hpp). A build without a
// key refuses every file ("Schlüssel: …").
Status verify_update_signature(std::string_view data, std::string_view signature_text);

// The same against a given key: base64 of a minisign public-key file.
Status verify_update_signature_with(std::string_view data, std::string_view signature_text,
                                    std::string_view public_key_text);

// "--verify-sig FILE SIGFILE REPORT": the result in debug notation in REPORT.
int run_verify_sig_mode(const Arguments& args, std::size_t switch_pos);

}  // namespace reelvane
