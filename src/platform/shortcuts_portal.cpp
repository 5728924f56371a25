/*
 * Registers global shortcuts with the desktop portal and collects their presses for a caller that
 * polls. open connects and installs the signal handler, bind creates a portal session and puts the
 * shortcuts into it, and from then on the caller waits on fd() with poll_events() and fetches
 * presses with read_activations. Handler and methods meet in Impl, whose session path decides
 * which presses count.
 */
#include "platform/shortcuts_portal.hpp"

#include <fmt/format.h>

#include "platform/portal_request.hpp"

namespace reelvane::platform {
namespace {

using namespace std::chrono_literals;

constexpr const char* kShortcuts = "org.freedesktop.portal.GlobalShortcuts";
constexpr auto kAnswerWait = 15s;
// BindShortcuts may show the desktop's dialog for the user to confirm.
constexpr auto kBindWait = 120s;

using ShortcutEntry = sdbus::Struct<std::string, VarDict>;

}  // namespace

struct ShortcutsPortal::Impl {
    std::unique_ptr<PortalConnection> bus;
    std::string session;  // the current session's path; empty before the first bind
    std::vector<std::string> activated;
};

ShortcutsPortal::~ShortcutsPortal() {
    if (impl_ && impl_->bus) impl_->bus->close_session(impl_->session);
}

Result<std::unique_ptr<ShortcutsPortal>> ShortcutsPortal::open() {
    auto bus = PortalConnection::open("Tastenkürzel (Portal)");
    if (!bus) return std::unexpected(bus.error());
    if (auto version = (*bus)->interface_version(kShortcuts, 5s); !version) return std::unexpected(version.error());
    std::unique_ptr<ShortcutsPortal> p(new ShortcutsPortal());
    p->impl_ = std::make_unique<Impl>();
    p->impl_->bus = std::move(*bus);
    // The handler keeps the plain Impl pointer, which stays valid when p is moved to the caller,
    // since Impl itself does not move on the heap. The bus that holds the handler belongs to the
    // same Impl.
    Impl* impl = p->impl_.get();
    impl->bus->on_signal(kShortcuts, "Activated", [impl](sdbus::Message& message) {
        sdbus::ObjectPath session;
        std::string id;
        try {
            // A signal of another shape throws here and is dropped. The arguments after the id are
            // left unread.
            message >> session >> id;
        } catch (const std::exception&) {
            return;
        }
        // Presses of an earlier session may still be on their way.
        if (session == impl->session) impl->activated.push_back(id);
    });
    return p;
}

Status ShortcutsPortal::bind(const std::vector<PortalShortcut>& shortcuts) {
    PortalConnection& bus = *impl_->bus;
    bus.close_session(impl_->session);
    // With the path empty, presses from the closed session no longer match, and they stay ignored
    // if CreateSession fails below.
    impl_->session.clear();

    const std::string session_token = bus.new_token();
    const std::string token = bus.new_token();
    auto created = bus.request(
        kShortcuts, "CreateSession",
        [&](sdbus::MethodCall& c) {
            VarDict options;
            options["handle_token"] = sdbus::Variant(token);
            options["session_handle_token"] = sdbus::Variant(session_token);
            c << options;
        },
        token, kAnswerWait, {}, "Tastenkürzel: Sitzung vom Desktop abgebrochen", "Tastenkürzel: Sitzung vom Desktop abgelehnt");
    if (!created) return std::unexpected(created.error());
    std::string session = bus.session_path(session_token);
    if (auto handle = dict_value<std::string>(*created, "session_handle")) session = *handle;
    // Set before BindShortcuts, so presses match as soon as the binding takes effect. If the bind
    // fails, the path stays for the next bind or the destructor to close.
    impl_->session = session;

    std::vector<ShortcutEntry> entries;
    for (const auto& s : shortcuts) {
        VarDict props;
        props["description"] = sdbus::Variant(s.description);
        // Left out when empty, so that no trigger is suggested to the desktop.
        if (!s.preferred_trigger.empty()) props["preferred_trigger"] = sdbus::Variant(s.preferred_trigger);
        entries.emplace_back(s.id, props);
    }
    const std::string bind_token = bus.new_token();
    auto bound = bus.request(
        kShortcuts, "BindShortcuts",
        [&](sdbus::MethodCall& c) {
            VarDict options;
            options["handle_token"] = sdbus::Variant(bind_token);
            c << sdbus::ObjectPath(session) << entries << std::string() << options;
        },
        bind_token, kBindWait, {}, "Tastenkürzel im Dialog des Desktops abgelehnt", "Tastenkürzel vom Desktop abgelehnt");
    // Success means the request was granted; which triggers the desktop assigned is not read from
    // the reply.
    if (!bound) return std::unexpected(bound.error());
    return {};
}

int ShortcutsPortal::fd() const { return impl_->bus->fd(); }

short ShortcutsPortal::poll_events() const { return impl_->bus->poll_events(); }

std::vector<std::string> ShortcutsPortal::read_activations() {
    impl_->bus->dispatch();
    // Takes the list and leaves an empty one, so a press is handed out once. Two presses of the
    // same shortcut give its id twice, in order of arrival.
    return std::exchange(impl_->activated, {});
}

bool ShortcutsPortal::alive() const { return impl_->bus->alive(); }

}  // namespace reelvane::platform
