#pragma once
// The style kit inside one Dear ImGui context: its fonts, its textures and
// the small interaction helpers every kit widget shares.
//
// The window installs the kit once per ImGui context, after creating the
// context and before the first frame; it calls release_kit_textures() while
// its OpenGL context is still current, before destroying it. Keyboard
// navigation stays off: arrow keys belong to the player, so a "click" is a
// primary mouse click.

#include <cstdint>
#include <string_view>

#include <imgui.h>

#include "ui/kit/color.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/kit/painter.hpp"
#include "ui/kit/texture.hpp"

namespace reelvane::ui {

struct KitOptions {
    float content_scale = 1.0f;  // pixels per point; fonts and icons are rasterised at it
    TextureMaker make_texture;   // empty: textures of the current OpenGL context
};

// Finds and maps the fonts (fontconfig), builds them into the current
// context's atlas, premultiplies the atlas and makes body text (Regular
// 13.5) the default font. The kit's state lives as long as the context.
void install_kit(const KitOptions& options = {});
bool kit_installed();

// Empties the kit's icon textures and the process-wide game icon cache.
// The window calls it before its OpenGL context is destroyed, so a window
// opened later never draws another context's textures. Destroying the ImGui
// context does the same for whatever is left.
void release_kit_textures();

// The font for an id: the baked font of the family nearest to its size.
// Needs the kit installed (a programming error otherwise).
ImFont* kit_font(FontId id);

float content_scale();

// The icon texture for (id, pixel size), rasterised on first use; empty
// when it could not be made.
TextureRef icon_texture(std::string_view id, int width_px, int height_px);

// Makes a texture through the kit's texture maker.
std::unique_ptr<OwnedTexture> make_kit_texture(const TextureImage& image);

// Style colours are stored premultiplied and the global alpha stays 1:
// ImGui scales only the alpha byte, which would brighten premultiplied
// colours. Converts each straight colour in place.
void premultiply_style_colors(ImGuiStyle& style);

// How a kit widget reacts to the pointer.
enum class Sense : std::uint8_t { Hover, Click };  // Click also reports holding and dragging

struct Response {
    Rect rect;
    ImGuiID id = 0;
    bool hovered = false;
    bool held = false;          // primary button down on it
    bool clicked = false;       // primary click (press and release on it)
    bool drag_stopped = false;  // released this frame after being held
    bool changed = false;       // text fields: edited this frame
    bool lost_focus = false;    // text fields: editing ended this frame
};

// An id from raw bytes under the current ID stack. Outside text goes in as
// data: "##" and "###" mean nothing here, unlike in ImGui labels.
ImGuiID id_from_bytes(std::string_view bytes);
ImGuiID id_from_bytes(std::string_view a, std::string_view b);
ImGuiID id_from_index(std::string_view salt, std::size_t index);
// An id for a widget the caller names nothing for: its place in the window.
ImGuiID id_from_cursor(std::string_view kind);

// Allocates a rectangle of the size at the layout cursor and senses it.
Response allocate(ImVec2 size, ImGuiID id, Sense sense);
// Senses a rectangle the caller has placed itself (no layout).
Response interact(const Rect& rect, ImGuiID id, Sense sense);
// Submits an item under an id of ours (from id_from_bytes) and keeps a press
// on it alive; false when it is clipped. Every item with such an id goes
// through here before its button behaviour.
bool add_item(const Rect& rect, ImGuiID id);

void set_hand_cursor();
// The kit asks the window for another frame (animations).
void request_kit_repaint();

// The disabled look of an area: the toolkit ignores input inside it, and
// everything drawn into the window's draw list inside it is faded by
// scaling all four channels (fading only alpha would brighten premultiplied
// colours). Nests: only the outermost scope fades.
class DisabledScope {
public:
    explicit DisabledScope(bool disabled = true);
    ~DisabledScope();
    DisabledScope(const DisabledScope&) = delete;
    DisabledScope& operator=(const DisabledScope&) = delete;

    static constexpr float kFade = 0.5f;

private:
    bool active_ = false;
    ImDrawList* list_ = nullptr;
    int first_vertex_ = 0;
};

}  // namespace reelvane::ui
