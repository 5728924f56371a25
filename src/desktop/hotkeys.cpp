/*
 * Parses and names keyboard shortcuts, and runs the thread that holds them globally and starts
 * their actions. register_hotkeys queues three texts, wakes the thread through an eventfd and
 * waits for its answer; the thread applies them with apply_hotkey_set through one of two grabbers.
 * On Wayland the desktop portal is tried first, and X11 key grabs serve all other cases. Key
 * presses come back as ids and end in run_hotkey_action, on the hotkey thread itself. Grabs and
 * portal are touched by that thread alone; callers reach it only through the queue.
 */
#include "desktop/hotkeys.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "base/crash.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/threads.hpp"
#include "platform/desktop_session.hpp"
#include "platform/shortcuts_portal.hpp"
#include "platform/unique_fd.hpp"
#include "platform/x11_hotkeys.hpp"

namespace reelvane {
namespace {

using namespace std::chrono_literals;

struct KeyName {
    std::string_view name;
    std::uint16_t vk;
};

// Searched in this order; "Up", "Down", "Left" and "Right" are read but
// never written (the arrows are written "ArrowUp" and so on).
constexpr std::array<KeyName, 43> kKeyNames = {{
    {"Space", 0x20},          {"Enter", 0x0D},         {"Tab", 0x09},          {"Backspace", 0x08},
    {"Escape", 0x1B},         {"Insert", 0x2D},        {"Delete", 0x2E},       {"Home", 0x24},
    {"End", 0x23},            {"PageUp", 0x21},        {"PageDown", 0x22},     {"ArrowUp", 0x26},
    {"ArrowDown", 0x28},      {"ArrowLeft", 0x25},     {"ArrowRight", 0x27},   {"Up", 0x26},
    {"Down", 0x28},           {"Left", 0x25},          {"Right", 0x27},        {"PrintScreen", 0x2C},
    {"ScrollLock", 0x91},     {"Pause", 0x13},         {"CapsLock", 0x14},     {"Backquote", 0xC0},
    {"Minus", 0xBD},          {"Equal", 0xBB},         {"BracketLeft", 0xDB},  {"BracketRight", 0xDD},
    {"Backslash", 0xDC},      {"Semicolon", 0xBA},     {"Quote", 0xDE},        {"Comma", 0xBC},
    {"Period", 0xBE},         {"Slash", 0xBF},         {"IntlBackslash", 0xE2}, {"NumpadAdd", 0x6B},
    {"NumpadSubtract", 0x6D}, {"NumpadMultiply", 0x6A}, {"NumpadDivide", 0x6F}, {"NumpadDecimal", 0x6E},
    {"MediaPlayPause", 0xB3}, {"MediaTrackNext", 0xB0}, {"MediaTrackPrevious", 0xB1},
}};

// These names share their codes with the "Arrow…" rows, and hotkey_key_name must not pick them.
bool is_read_only_name(std::string_view name) {
    return name == "Up" || name == "Down" || name == "Left" || name == "Right";
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// A decimal number of ASCII digits, leading zeros allowed; none when empty,
// not all digits or above limit.
std::optional<unsigned> small_decimal(std::string_view digits, unsigned limit) {
    if (digits.empty()) return std::nullopt;
    unsigned value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checked after each digit, so value stays small and cannot overflow however long the text
        // is; "007" still gives 7.
        if (value > limit) return std::nullopt;
    }
    return value;
}

// Tries the forms from the most specific to the least: table names, F keys, numpad digits, then
// single characters. Table names and the F ignore case, while the prefixes "Numpad", "Key" and
// "Digit" must be written exactly so.
std::optional<std::uint16_t> key_code_of(std::string_view piece) {
    for (const auto& row : kKeyNames)
        if (equals_ignoring_ascii_case(piece, row.name)) return row.vk;
    // F1 is 112, so "F9" gives 111 + 9 = 120. A lone "F" has no digits, falls through and is read
    // as the letter; "F0" and "F25" end as no key.
    if (piece.starts_with('F') || piece.starts_with('f'))
        if (const auto n = small_decimal(piece.substr(1), 24); n && *n >= 1) return static_cast<std::uint16_t>(111 + *n);
    if (piece.starts_with("Numpad"))
        if (const auto n = small_decimal(piece.substr(6), 9)) return static_cast<std::uint16_t>(0x60 + *n);
    // "KeyA", "a" and "A" all give 'A', and "Digit5" gives '5': letters and digits use their
    // upper-case ASCII code as key code.
    std::string_view rest = piece;
    if (rest.starts_with("Key")) rest.remove_prefix(3);
    else if (rest.starts_with("Digit")) rest.remove_prefix(5);
    if (rest.size() == 1) {
        const char c = rest.front();
        if (c >= 'a' && c <= 'z') return static_cast<std::uint16_t>(c - 'a' + 'A');
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<std::uint16_t>(c);
    }
    return std::nullopt;
}

// Accepts the German "strg" and several names for the same key, in any case. It is asked before
// key_code_of, so these words can never be a main key.
std::optional<std::uint32_t> modifier_of(std::string_view piece) {
    const std::string word = to_lower(piece);
    if (word == "alt") return MOD_ALT;
    if (word == "ctrl" || word == "strg" || word == "control") return MOD_CONTROL;
    if (word == "shift") return MOD_SHIFT;
    if (word == "win" || word == "super" || word == "meta" || word == "cmd") return MOD_WIN;
    return std::nullopt;
}

// These ids go to the portal and come back with each activation, so both directions must read the
// same table.
constexpr std::array<std::pair<HotkeyAction, std::string_view>, 3> kShortcutIds = {{
    {HotkeyAction::clip, "clip"}, {HotkeyAction::toggle, "toggle"}, {HotkeyAction::temp, "temp"}}};

std::string_view shortcut_description(HotkeyAction id) {
    switch (id) {
        case HotkeyAction::clip: return "Clip speichern";
        case HotkeyAction::toggle: return "Puffer an/aus";
        case HotkeyAction::temp: return "Temp-Clip speichern";
    }
    return {};
}

// ---- The hotkey thread.

// The X server's grabs behind the grabber seam.
class XKeyboardGrabber final : public HotkeyGrabber {
public:
    explicit XKeyboardGrabber(platform::X11KeyGrabs& grabs) : grabs_(grabs) {}

    void release(HotkeyAction id) override { grabs_.release(static_cast<int>(id)); }

    GrabOutcome grab(HotkeyAction id, const Hotkey& key) override {
        // One key code may stand for several keysyms; an empty list means that the key is unknown
        // here, which is reported as no_key before the X server is asked.
        const auto keysyms = platform::keysyms_for_key_code(key.vk);
        if (keysyms.empty()) return GrabOutcome::no_key;
        const platform::KeyModifiers mods{.shift = (key.modifiers & MOD_SHIFT) != 0,
                                          .control = (key.modifiers & MOD_CONTROL) != 0,
                                          .alt = (key.modifiers & MOD_ALT) != 0,
                                          .super = (key.modifiers & MOD_WIN) != 0};
        switch (grabs_.grab(static_cast<int>(id), keysyms, mods)) {
            case platform::KeyGrab::grabbed: return GrabOutcome::grabbed;
            case platform::KeyGrab::no_key: return GrabOutcome::no_key;
            case platform::KeyGrab::taken: break;
        }
        return GrabOutcome::taken;
    }

private:
    platform::X11KeyGrabs& grabs_;
};

// The desktop portal's shortcuts behind the same seam: the chords are
// collected in the order clip, toggle, temp and bound in one go afterwards.
class PortalShortcutSet final : public HotkeyGrabber {
public:
    // Drops the action's earlier entry, so that a set never holds two chords for one action when
    // release comes before grab.
    void release(HotkeyAction id) override {
        std::erase_if(keys_, [id](const auto& k) { return k.first == id; });
    }
    // Only collects, so it never answers taken: whether the desktop accepts the chord shows later,
    // in bind.
    GrabOutcome grab(HotkeyAction id, const Hotkey& key) override {
        if (platform::keysyms_for_key_code(key.vk).empty()) return GrabOutcome::no_key;
        keys_.emplace_back(id, key);
        return GrabOutcome::grabbed;
    }
    std::vector<platform::PortalShortcut> shortcuts() const {
        std::vector<platform::PortalShortcut> out;
        for (const auto& [id, key] : keys_) {
            const auto keysyms = platform::keysyms_for_key_code(key.vk);
            // front() is valid because grab let no key without keysyms into the list.
            out.push_back({std::string(shortcut_id(id)), std::string(shortcut_description(id)),
                           shortcut_trigger(key, platform::keysym_name(keysyms.front()))});
        }
        return out;
    }

private:
    std::vector<std::pair<HotkeyAction, Hotkey>> keys_;
};

// Expects the number of a HotkeyAction, as given to the grabs; anything but 1 and 2 is taken as
// temp.
std::string text_of(const HotkeyTexts& texts, int id) {
    return id == 1 ? texts.clip : id == 2 ? texts.toggle : texts.temp;
}

// One read returns the sum of all wakes and resets it to 0, so three wakes cost one pass. The
// descriptor is non-blocking, so a read with nothing pending returns at once.
std::uint64_t drain_wake(const platform::UniqueFd& wake) {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto n = ::read(wake.get(), &count, sizeof count);
    return count;
}

// On a Wayland session with the portal's shortcuts: the requester hears at
// once whether the texts are valid; binding may wait for the desktop's
// dialog, and its failure is logged.
void portal_hotkey_loop(std::stop_token stop, platform::ShortcutsPortal& portal, Receiver<HotkeySet>& requests,
                        const platform::UniqueFd& wake, HotkeyActions& actions) {
    // Set once the portal connection is gone. The loop then goes on only to answer each new
    // request with this text, so that no requester has to wait for its time-out.
    std::optional<std::string> lost;
    while (!stop.stop_requested()) {
        // poll skips an entry with descriptor -1. The timeout of one second makes the loop look at
        // the portal's state even when nothing arrives.
        std::array<pollfd, 2> fds{{{wake.get(), POLLIN, 0}, {lost ? -1 : portal.fd(), portal.poll_events(), 0}}};
        if (::poll(fds.data(), fds.size(), 1000) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents & POLLIN) {
            drain_wake(wake);
            for (auto& request : requests.drain()) {
                // A new set per request, so nothing is left over from an earlier one. An invalid
                // request never reaches bind.
                PortalShortcutSet set;
                Status reply = lost ? Status(std::unexpected(*lost)) : apply_hotkey_set(set, request.texts);
                const bool valid = reply.has_value();
                // Answered before bind, which may wait for a dialog far longer than the 3 s the
                // requester allows.
                request.reply.try_send(std::move(reply));
                if (!valid) continue;
                if (auto bound = portal.bind(set.shortcuts()); !bound)
                    log_line(fmt::format("Tastenkürzel nicht aktiv: {}", bound.error()));
            }
        }
        if (lost) continue;
        for (const std::string& id : portal.read_activations())
            if (const auto action = action_of_shortcut(id)) run_hotkey_action(static_cast<int>(*action), actions);
        if (!portal.alive()) {
            lost = "Verbindung zum Desktop-Portal verloren";
            log_line(fmt::format("Tastenkürzel nicht aktiv: {}", *lost));
        }
    }
}

}  // namespace

// Splits at "+" and sorts the pieces into modifiers and exactly one key, in any order and with
// spaces around them. "Strg + Shift+F9" gives MOD_CONTROL | MOD_SHIFT and key 120. An empty text
// is not an error but means no shortcut. As "+" always separates, the plus key itself must be
// written by name, such as "NumpadAdd".
HotkeyParse parse_hotkey(std::string_view text) {
    const std::string trimmed = trim_white_space(text);
    if (trimmed.empty()) return std::nullopt;
    const auto invalid = [&] { return std::unexpected(fmt::format("„{}“ ist kein gültiges Tastenkürzel", trimmed)); };
    Hotkey key;
    bool have_key = false;
    std::string_view rest = trimmed;
    while (true) {
        const auto plus = rest.find('+');
        const std::string piece = trim_white_space(rest.substr(0, plus));
        if (const auto mod = modifier_of(piece)) {
            // Naming a modifier twice changes nothing.
            key.modifiers |= *mod;
        } else {
            const auto vk = key_code_of(piece);
            // Refuses a second key as in "A+B", and the empty piece that a trailing "+" leaves
            // behind.
            if (!vk || have_key) return invalid();
            key.vk = *vk;
            have_key = true;
        }
        if (plus == std::string_view::npos) break;
        rest.remove_prefix(plus + 1);
    }
    // Modifiers alone, such as "Ctrl+Shift", are no shortcut.
    if (!have_key) return invalid();
    return key;
}

// The reverse of key_code_of: each name returned here is read back as the same code. 0x7B gives
// "F12" (123 - 111) and 0x65 gives "Numpad5"; a code outside the table and ranges has no name.
std::optional<std::string> hotkey_key_name(std::uint16_t vk) {
    for (const auto& row : kKeyNames)
        if (row.vk == vk && !is_read_only_name(row.name)) return std::string(row.name);
    if (vk >= 0x70 && vk <= 0x87) return fmt::format("F{}", vk - 111);
    if (vk >= 0x60 && vk <= 0x69) return fmt::format("Numpad{}", vk - 0x60);
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return std::string(1, static_cast<char>(vk));
    return std::nullopt;
}

Status apply_hotkey_set(HotkeyGrabber& grabber, const HotkeyTexts& texts) {
    constexpr std::array ids = {HotkeyAction::clip, HotkeyAction::toggle, HotkeyAction::temp};
    // All old shortcuts go first, so that one which moves from one action to another does not
    // collide with itself. It also means that a rejected set does not bring the old one back.
    for (const auto id : ids) grabber.release(id);

    const std::array<const std::string*, 3> raw = {&texts.clip, &texts.toggle, &texts.temp};
    std::array<std::optional<Hotkey>, 3> keys;
    for (std::size_t i = 0; i < 3; ++i) {
        auto parsed = parse_hotkey(*raw[i]);
        if (!parsed) return std::unexpected(parsed.error());
        keys[i] = *parsed;
    }
    // Compares the parsed keys, not the texts, so "Ctrl+F9" and "strg + f9" count as the same.
    // Actions without a shortcut are left out, so several may be empty.
    for (std::size_t a = 0; a < 3; ++a)
        for (std::size_t b = a + 1; b < 3; ++b)
            if (keys[a] && keys[b] && *keys[a] == *keys[b])
                return std::unexpected(std::string("Zwei Aktionen haben dasselbe Kürzel."));

    // Reached only when all texts are valid and distinct. A failure stops here: earlier actions
    // stay grabbed, later ones are not tried. The messages quote the user's own spelling.
    for (std::size_t i = 0; i < 3; ++i) {
        if (!keys[i]) continue;
        switch (grabber.grab(ids[i], *keys[i])) {
            case GrabOutcome::grabbed: break;
            case GrabOutcome::taken:
                return std::unexpected(fmt::format("{} ist schon von einem anderen Programm belegt.", *raw[i]));
            case GrabOutcome::no_key:
                return std::unexpected(fmt::format("{} gibt es auf der aktuellen Tastaturbelegung nicht.", *raw[i]));
        }
    }
    return {};
}

// Any id other than clip and temp toggles the buffer, so a new action needs its own branch here.
void run_hotkey_action(int id, HotkeyActions& actions) {
    if (id == static_cast<int>(HotkeyAction::clip) || id == static_cast<int>(HotkeyAction::temp)) {
        actions.save_clip(id == static_cast<int>(HotkeyAction::temp));
        return;
    }
    actions.toggle_buffer();
}

// Returns only after the thread has reported ready, so a register_hotkeys call right afterwards
// finds it alive. The actions are kept by reference and must outlive this object.
HotkeyThread::HotkeyThread(HotkeyActions& actions)
    : actions_(actions), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    // Without the eventfd the thread could be neither given work nor stopped.
    if (!wake_) throw Panic("Kürzel-Thread");
    auto [requests, queue] = make_channel<HotkeySet>();
    requests_ = std::move(requests);
    queue_ = std::move(queue);
    auto [ready, started] = make_channel<bool>(1);
    try {
        thread_ = start_jthread("hotkeys", [this, ready = std::move(ready)](std::stop_token stop) mutable {
            run(stop, std::move(ready));
        });
    } catch (const std::system_error&) {
        throw Panic("Kürzel-Thread");
    }
    (void)started.recv();
}

HotkeyThread::~HotkeyThread() {
    // The stop request must come before the wake: a thread woken first could find no stop, return
    // to its poll without a time limit and never be joined.
    thread_.request_stop();
    wake();
    if (thread_.joinable()) thread_.join();
}

void HotkeyThread::wake() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(wake_.get(), &one, sizeof one);
}

// Thread body. It picks the portal or X11 once and stays with it until the stop.
void HotkeyThread::run(std::stop_token stop, Sender<bool> ready) {
    if (platform::wayland_session()) {
        auto portal = platform::ShortcutsPortal::open();
        if (portal) {
            // Set before the ready signal that the constructor waits for; the other order would
            // let an early registration be turned away.
            alive_.store(true);
            ready.send(true);
            ready = {};
            portal_hotkey_loop(stop, **portal, queue_, wake_, actions_);
            alive_.store(false);
            return;
        }
        // Reached on Wayland without a usable portal; the X11 path below then serves as the
        // fallback.
        x11_focus_only_.store(true, std::memory_order_release);
        log_line(fmt::format("Tastenkürzel: der Desktop bietet keine globalen Kürzel ({}) – sie wirken nur, solange ein "
                             "X11-Programm den Fokus hat",
                             portal.error()));
    }
    auto grabs = platform::X11KeyGrabs::connect();
    // Holds the reason why no grabs are possible. The thread runs on even then and answers each
    // request with this text.
    std::optional<std::string> no_keyboard;
    if (!grabs) no_keyboard = grabs.error();
    std::optional<XKeyboardGrabber> grabber;
    if (grabs) grabber.emplace(**grabs);
    // The texts last requested, kept only to name a lost shortcut in the log.
    HotkeyTexts current;
    alive_.store(true);
    ready.send(true);
    ready = {};

    while (!stop.stop_requested()) {
        // Without a grabber the second entry is -1 and ignored. No timeout is needed, as the stop
        // wakes the eventfd too.
        std::array<pollfd, 2> fds{{{wake_.get(), POLLIN, 0}, {grabber ? (*grabs)->fd() : -1, POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents & POLLIN) {
            drain_wake(wake_);
            for (auto& request : queue_.drain()) {
                // The grabber is used only while no_keyboard is empty; the two are always changed
                // so that exactly one is set.
                Status reply = no_keyboard ? Status(std::unexpected(*no_keyboard)) : apply_hotkey_set(*grabber, request.texts);
                current = request.texts;
                request.reply.try_send(std::move(reply));  // a requester that gave up is no matter
            }
        }
        // Any event counts, not just POLLIN, so that a hang-up of the connection also leads to the
        // broken() check.
        if (grabber && fds[1].revents != 0) {
            const auto events = (*grabs)->read_events();
            for (const int id : events.lost)
                log_line(fmt::format("Tastenkürzel {} nach Wechsel der Tastaturbelegung nicht mehr aktiv", text_of(current, id)));
            // Presses that arrived before a break are still carried out.
            for (const int id : events.pressed) run_hotkey_action(id, actions_);
            if ((*grabs)->broken()) {
                no_keyboard = "Verbindung zum X-Server verloren";
                log_line(fmt::format("Tastenkürzel nicht aktiv: {}", *no_keyboard));
                // Takes the dead connection out of the next poll, which would otherwise return at
                // once again and again.
                grabber.reset();
            }
        }
    }
    alive_.store(false);
}

// Blocks the caller until the thread has answered, for 3 s at most. After a time-out the request
// stays queued and may still take effect; only its answer is lost.
Status HotkeyThread::register_hotkeys(const std::string& clip, const std::string& toggle, const std::string& temp) {
    // One registration at a time, so that each caller's answer belongs to the texts applied last.
    std::lock_guard lock(register_mutex_);
    if (!alive_.load()) return std::unexpected(std::string("Kürzel-Thread läuft nicht"));
    auto [reply, answer] = make_channel<Status>(1);
    if (!requests_.try_send(HotkeySet{HotkeyTexts{clip, toggle, temp}, std::move(reply)}))
        return std::unexpected(std::string("Kürzel-Thread ist beendet"));
    // Must follow the send: a wake before it could be used up on an empty queue, leaving the
    // request there until something else wakes the thread.
    wake();
    Status out;
    if (answer.recv_for(out, 3s) != RecvStatus::value) return std::unexpected(std::string("Kürzel-Thread antwortet nicht"));
    return out;
}

std::string hotkey_warning_text(const std::string& error) { return fmt::format("{} Ändere es in den Einstellungen.", error); }

std::string_view shortcut_id(HotkeyAction id) {
    for (const auto& [action, name] : kShortcutIds)
        if (action == id) return name;
    return {};
}

// An id the table does not know gives none, and the portal loop then ignores the activation.
std::optional<HotkeyAction> action_of_shortcut(std::string_view id) {
    for (const auto& [action, name] : kShortcutIds)
        if (name == id) return action;
    return std::nullopt;
}

// Writes the modifiers in a fixed order, whatever order the user typed: Shift and Ctrl with F9
// give "CTRL+SHIFT+F9". Without a key name the trigger stays empty, since modifiers alone would
// name no key.
std::string shortcut_trigger(const Hotkey& key, std::string_view key_name) {
    if (key_name.empty()) return {};
    std::string out;
    for (const auto& [bit, word] : {std::pair{MOD_CONTROL, "CTRL"}, std::pair{MOD_ALT, "ALT"}, std::pair{MOD_SHIFT, "SHIFT"},
                                    std::pair{MOD_WIN, "LOGO"}})
        if ((key.modifiers & bit) != 0) out += std::string(word) + "+";
    return out + std::string(key_name);
}

}  // namespace reelvane
