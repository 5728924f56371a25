/*
 * Keeps fonts, icon textures and test-map lines per ImGui context, and gives widgets their ids,
 * hit testing and disabled look. install_kit builds the state and hands it to a shutdown hook.
 * Functions that need it look it up through the current context: state() panics when there is
 * none, while callers of find_state() treat a missing kit as nothing to do. A widget hashes an id,
 * passes it to allocate or interact and gets a Response for this frame. With the test map on,
 * lines collect in the state until ui_map_flush writes them out.
 */
#include "ui/kit/kit.hpp"

#include <imgui_internal.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "base/ui_context.hpp"
#include "base/crash.hpp"
#include "base/log.hpp"
#include "platform/fontconfig.hpp"
#include "ui/kit/game_icon.hpp"
#include "ui/kit/icons.hpp"
#include "ui/kit/test_map.hpp"
#include "base/env.hpp"
#include "base/text.hpp"
#include "platform/atomic_file.hpp"

namespace reelvane::ui {
namespace {

// The kit's state rides on the ImGui context as the user data of a shutdown
// hook, so it lives exactly as long as the context and is found from it.
constexpr ImGuiID kKitHookOwner = 0x52564b54;  // "RVKT"

struct KitState {
    // install_kit lets only finite values above zero in here, so sizes can be multiplied by it
    // without a check.
    float scale = 1.0f;
    TextureMaker make_texture;
    std::vector<BakedFont> fonts;
    // (id, width px, height px) -> texture; null: it could not be made. Looked up
    // every frame with a string_view key, so no allocation per icon drawn.
    std::map<std::tuple<std::string, int, int>, std::unique_ptr<OwnedTexture>, std::less<>> icons;
    // The test map's lines of the frame being drawn, and its texts so far.
    std::string map_lines;
    // Shared by texts and buttons, so a number occurs once per frame whatever the kind;
    // ui_map_flush sets it back to zero.
    std::size_t map_texts = 0;
};

// Null for no context, for a context without the kit, and once the shutdown hook has cleared its
// user data.
KitState* find_state(ImGuiContext* ctx) {
    if (!ctx) return nullptr;
    for (ImGuiContextHook& h : ctx->Hooks)
        if (h.Owner == kKitHookOwner && h.Type == ImGuiContextHookType_Shutdown) return static_cast<KitState*>(h.UserData);
    return nullptr;
}

KitState& state() {
    KitState* s = find_state(ImGui::GetCurrentContext());
    if (!s) throw Panic("Stil-Baukasten ohne installierte Schriften benutzt");
    return *s;
}

// The pointer is cleared before anything is freed, so a lookup made during the clean-up finds no
// kit instead of a half-destroyed one. Deleting the state frees the icon textures it owns.
void on_context_shutdown(ImGuiContext*, ImGuiContextHook* hook) {
    auto* s = static_cast<KitState*>(hook->UserData);
    hook->UserData = nullptr;
    GAME_ICON_TEXTURES.clear();
    delete s;
}

}  // namespace

// Calling it again on the same context does nothing, so the first call's options stay in force.
void install_kit(const KitOptions& options) {
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    if (!ctx) throw Panic("Stil-Baukasten ohne ImGui-Kontext installiert");
    if (find_state(ctx)) return;

    auto s = std::make_unique<KitState>();
    // The comparison rejects zero, negative values and NaN, isfinite rejects infinity: 1.5 is
    // kept, 0 becomes 1.
    s->scale = (options.content_scale > 0.0f && std::isfinite(options.content_scale)) ? options.content_scale : 1.0f;
    s->make_texture = options.make_texture ? options.make_texture : gl_texture_maker();

    ImGuiIO& io = ImGui::GetIO();
    FontSet set;
    if (auto library = platform::FontLibrary::load())
        set = load_font_set(*library);
    else
        log_line(library.error());
    // The set is empty when the font library failed to load, which is only logged. Premultiplying
    // changes the built pixels, so it has to follow the build.
    s->fonts = build_font_atlas(*io.Fonts, set, s->scale);
    premultiply_font_atlas(*io.Fonts);
    io.FontDefault = nearest_font(s->fonts, font_id(13.5f, FontWeight::Regular));

    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_Shutdown;
    hook.Owner = kKitHookOwner;
    hook.Callback = on_context_shutdown;
    // Until here the unique_ptr frees the state if a step above throws; from here
    // on_context_shutdown deletes it. ImGui stores a copy of the hook, so the local one may go out
    // of scope.
    hook.UserData = s.release();
    ImGui::AddContextHook(ctx, &hook);
}

bool kit_installed() { return find_state(ImGui::GetCurrentContext()) != nullptr; }

void release_kit_textures() {
    if (KitState* s = find_state(ImGui::GetCurrentContext())) s->icons.clear();
    GAME_ICON_TEXTURES.clear();
}

ImFont* kit_font(FontId id) {
    ImFont* f = nearest_font(state().fonts, id);
    if (!f) throw Panic("Stil-Baukasten: keine Schrift für die Familie gebaut");
    return f;
}

float content_scale() { return state().scale; }

// The pixel size is part of the key, so one icon at 16 and at 24 pixels makes two textures. A
// failure is cached as a null entry, so it is not tried and logged again every frame, only after
// release_kit_textures has emptied the map.
TextureRef icon_texture(std::string_view id, int width_px, int height_px) {
    KitState& s = state();
    auto it = s.icons.find(std::make_tuple(id, width_px, height_px));
    if (it == s.icons.end()) {
        std::unique_ptr<OwnedTexture> texture;
        if (auto pixels = rasterize_icon(id, width_px, height_px))
            texture = s.make_texture({width_px, height_px, *pixels});
        else
            log_line(fmt::format("Symbol \"{}\" nicht gezeichnet: {}", id, pixels.error()));
        it = s.icons.emplace(std::make_tuple(std::string(id), width_px, height_px), std::move(texture)).first;
    }
    return it->second ? it->second->ref() : TextureRef{};
}

std::unique_ptr<OwnedTexture> make_kit_texture(const TextureImage& image) { return state().make_texture(image); }

void premultiply_style_colors(ImGuiStyle& style) {
    auto byte = [](float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    for (ImVec4& c : style.Colors)
        c = from_rgba_unmultiplied(byte(c.x), byte(c.y), byte(c.z), byte(c.w)).to_vec4();
    style.Alpha = 1.0f;
    style.DisabledAlpha = 1.0f;
}

ImGuiID id_from_bytes(std::string_view bytes) {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    return ImHashData(bytes.data(), bytes.size(), w->IDStack.back());
}

// The top of the ID stack seeds the hash of a, which in turn seeds the hash of b.
ImGuiID id_from_bytes(std::string_view a, std::string_view b) {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    return ImHashData(b.data(), b.size(), ImHashData(a.data(), a.size(), w->IDStack.back()));
}

ImGuiID id_from_index(std::string_view salt, std::size_t index) {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    const std::uint64_t i = index;
    return ImHashData(&i, sizeof i, ImHashData(salt.data(), salt.size(), w->IDStack.back()));
}

// With the window at y 100, a cursor at 150 gives 50; scrolled by 20 the cursor is at 130, and 130
// - 100 + 20 is 50 again. A widget the layout moves gets a new id.
ImGuiID id_from_cursor(std::string_view kind) {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    // Window-local and scroll-independent, so the id survives scrolling.
    const ImVec2 local(w->DC.CursorPos.x - w->Pos.x + w->Scroll.x, w->DC.CursorPos.y - w->Pos.y + w->Scroll.y);
    return ImHashData(&local, sizeof local, ImHashData(kind.data(), kind.size(), w->IDStack.back()));
}

Response allocate(ImVec2 size, ImGuiID id, Sense sense) {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    // The cursor is read first because ItemSize moves it on to the next widget.
    const Rect r = Rect::from_size(w->DC.CursorPos, size);
    ImGui::ItemSize(size);
    return interact(r, id, sense);
}

bool add_item(const Rect& rect, ImGuiID id) {
    // Our ids are hashed here, not taken through the window's GetID, which
    // is what keeps an active id alive: without this a press held over more
    // than one frame (a slider's drag, any click slower than a frame) would
    // be dropped after its first and its release never reported.
    if (id != 0) ImGui::KeepAliveID(id);
    return ImGui::ItemAdd(ImRect(rect.min, rect.max), id);
}

// A clipped item comes back with its rectangle and id but every flag false.
Response interact(const Rect& rect, ImGuiID id, Sense sense) {
    Response out;
    out.rect = rect;
    out.id = id;
    const ImRect bb(rect.min, rect.max);
    if (!add_item(rect, id)) return out;
    if (sense == Sense::Hover) {
        out.hovered = ImGui::ItemHoverable(bb, id);
        return out;
    }
    bool hovered = false, held = false;
    out.clicked = ImGui::ButtonBehavior(bb, id, &hovered, &held, ImGuiButtonFlags_MouseButtonLeft);
    out.hovered = hovered;
    out.held = held;
    // Asked after ButtonBehavior, because that is where a release ends the item's active state.
    out.drag_stopped = ImGui::IsItemDeactivated();
    return out;
}

void set_hand_cursor() { ImGui::SetMouseCursor(ImGuiMouseCursor_Hand); }

void request_kit_repaint() { request_repaint(); }

DisabledScope::DisabledScope(bool disabled) {
    if (!disabled) return;
    // Read before BeginDisabled sets the flag; afterwards every scope would look nested.
    const bool already = (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) != 0;
    active_ = true;
    ImGui::PushStyleVar(ImGuiStyleVar_DisabledAlpha, 1.0f);
    ImGui::BeginDisabled(true);
    if (!already) {
        // In a nested scope list_ stays null and the destructor skips the fade, so colours are
        // halved once, not quartered.
        list_ = ImGui::GetWindowDrawList();
        first_vertex_ = list_->VtxBuffer.Size;
    }
}

// Recolours the vertices added since the constructor in place, so the scope has to end after the
// area's drawing.
DisabledScope::~DisabledScope() {
    if (!active_) return;
    if (list_) {
        for (int i = first_vertex_; i < list_->VtxBuffer.Size; ++i) {
            ImU32& c = list_->VtxBuffer[i].col;
            const Color faded =
                scale_channels({std::uint8_t(c), std::uint8_t(c >> 8), std::uint8_t(c >> 16), std::uint8_t(c >> 24)}, kFade);
            c = faded.packed();
        }
    }
    ImGui::EndDisabled();
    ImGui::PopStyleVar();
}

bool ui_map_enabled() {
    const auto path = env_text("TW_TEST_UIMAP");
    return path && !path->empty();
}

void ui_map_add(std::string_view id, const Rect& r) {
    if (!ui_map_enabled()) return;
    KitState* s = find_state(ImGui::GetCurrentContext());
    if (!s) return;
    s->map_lines += fmt::format("{} {:.0f} {:.0f} {:.0f} {:.0f}\n", id, r.min.x, r.min.y, r.width(), r.height());
}

namespace {

// The visible part of a box of the kind, numbered within the frame.
void add_visible_box(std::string_view kind, std::string_view text, const Rect& box, const Rect& clip) {
    if (!ui_map_enabled()) return;
    KitState* s = find_state(ImGui::GetCurrentContext());
    if (!s) return;
    const Rect seen{{std::max(box.min.x, clip.min.x), std::max(box.min.y, clip.min.y)},
                    {std::min(box.max.x, clip.max.x), std::min(box.max.y, clip.max.y)}};
    // A box clipped away entirely takes no number.
    if (seen.width() <= 0 || seen.height() <= 0) return;
    std::string key(cut_to_code_points(text, 40));
    for (char& c : key)
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') c = '_';
    // Fields of a map line are separated by spaces, hence the underscores: a first visible text
    // "Neues Spiel" becomes "text#0:Neues_Spiel".
    ui_map_add(fmt::format("{}#{}:{}", kind, s->map_texts++, key), seen);
}

}  // namespace

void ui_map_add_text(std::string_view text, const Rect& box, const Rect& clip) {
    if (!text.empty()) add_visible_box("text", text, box, clip);
}

void ui_map_add_button(std::string_view label, const Rect& box, const Rect& clip) {
    add_visible_box("button", label, box, clip);
}

void ui_map_add_item_text(std::string_view text) {
    if (!ui_map_enabled()) return;
    const ImDrawList* list = ImGui::GetWindowDrawList();
    ui_map_add_text(text, {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}, {list->GetClipRectMin(), list->GetClipRectMax()});
}

void ui_map_flush() {
    const auto path = env_text("TW_TEST_UIMAP");
    if (!path || path->empty()) return;
    KitState* s = find_state(ImGui::GetCurrentContext());
    if (!s) return;
    std::string lines;
    // Lines and count are reset before the write, whose result is ignored, so a failed write never
    // carries old lines into the next frame.
    lines.swap(s->map_lines);
    s->map_texts = 0;
    (void)write_file_atomic(*path, lines, 0600);
}

}  // namespace reelvane::ui
