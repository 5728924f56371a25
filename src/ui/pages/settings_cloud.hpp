#pragma once
// Section "Cloud": the address and access key of the user's own clip server
// and the connect check. What the two fields store is a pure rule, so a
// test can hold it to the typed text.

#include <string>
#include <string_view>

#include "core/settings.hpp"

namespace reelvane::ui {

// The two fields as they are stored: the address trimmed and without its
// trailing "/", the key trimmed.
struct CloudInput {
    std::string server_url;
    std::string token;
    friend bool operator==(const CloudInput&, const CloudInput&) = default;
};
CloudInput cloud_input(std::string_view server_buffer, std::string_view token_buffer);

// The settings hold exactly the fields' connection afterwards: a key that
// was kept sealed because the keyring was locked goes too, so an emptied key
// field disconnects for good and a new key replaces the old one.
void set_cloud_connection(Settings& settings, const CloudInput& input);

// The hint of the address field: an example of a clip server's address.
inline constexpr std::string_view kCloudServerHint = "https://clips.example.org";
// The hint of the key field: a word, since dots would look like a stored key.
inline constexpr std::string_view kCloudKeyHint = "Schlüssel";

}  // namespace reelvane::ui
