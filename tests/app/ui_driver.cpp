/*
 * Runs ImGui without a window or a graphics card and reads back what it drew. Input helpers write
 * to ImGuiIO and run frames themselves; each frame draws the screen, renders it and turns the
 * vertex lists into texts and single-coloured triangles. The queries answer from the last frame
 * alone, so a pointer from find or find_containing is valid only until the next frame. Letters are
 * recognised by their place in the font atlas, so the glyph map has to be remade whenever the
 * atlas is built.
 */
#include "ui_driver.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>

#include "app/desktop/stop_key.hpp"
#include "app/run/run_controller.hpp"
#include "app/screens/fonts.hpp"
#include "app/shell/frame_update.hpp"
#include "common/utf8.hpp"

namespace penwright::testing {

namespace {

constexpr float FRAME_SECONDS = 1.0f / 60.0f;
// Slack in pixels when a glyph's position is compared with where the text before it ended.
constexpr float EPSILON = 0.05f;
// A wider gap is taken as a separate text, so that columns on one row are not joined.
constexpr int MAX_SPACES_IN_RUN = 8;

using UvKey = UiDriver::UvKey;
using GlyphRef = UiDriver::GlyphRef;

// Uses the exact bits as the key, which works because ImGui copies a glyph's coordinates into its
// vertices without further arithmetic.
UvKey uv_key(ImVec2 uv) { return {std::bit_cast<std::uint32_t>(uv.x), std::bit_cast<std::uint32_t>(uv.y)}; }

// Each glyph has its own rectangle in the atlas, so the top-left texture
// coordinate of a quad names the glyph.
std::map<UvKey, GlyphRef> glyphs_by_uv(const ImFontAtlas& atlas) {
    std::map<UvKey, GlyphRef> map;
    for (const ImFont* font : atlas.Fonts) {
        for (const ImFontGlyph& g : font->Glyphs) {
            // Blank glyphs such as the space draw no quad and are left out; read_draw_data infers
            // spaces from gaps instead.
            if (g.Visible) map.emplace(uv_key(ImVec2(g.U0, g.V0)), GlyphRef{font, &g});
        }
    }
    return map;
}

bool same(ImVec2 a, ImVec2 b) { return a.x == b.x && a.y == b.y; }

// Glyphs may overhang their pen box by a fraction of a pixel; a cut that small
// hides nothing.
constexpr float CLIP_TOLERANCE = 1.0f;

// The clip holds left, top, right and bottom in x, y, z and w. With a right edge of 100, a point
// at 100.8 counts as inside and one at 101.2 does not.
bool inside(ImVec2 p, const ImVec4& clip) {
    return p.x >= clip.x - CLIP_TOLERANCE && p.x <= clip.z + CLIP_TOLERANCE && p.y >= clip.y - CLIP_TOLERANCE &&
           p.y <= clip.w + CLIP_TOLERANCE;
}

std::string collapse_space(std::string_view text) {
    std::string out;
    bool space = false;
    for (const char c : text) {
        if (c == ' ' || c == '\n' || c == '\t') {
            // A space is only noted here and written before the next visible character, so blanks
            // at either end vanish: " a \n b " becomes "a b".
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

}  // namespace

// ImGui works the style's alpha into the result, as it does when drawing, so the value can be
// compared with vertex colours. It needs a current context, hence a living driver.
ImU32 colour_u32(const ImVec4& colour) { return ImGui::GetColorU32(colour); }
ImU32 style_colour(ImGuiCol which) { return ImGui::GetColorU32(which); }

// A stop key always free to take and never pressed, which says `hint`.
class ScreenStopKey final : public StopKey {
public:
    bool take() override { return true; }
    void release() override {}
    bool pressed() override { return false; }
    std::string hint() const override { return hint_; }
    std::string hint_ = PRESS_ESC_HINT;
};

UiDriver::UiDriver(ImVec2 display_size) : UiDriver(display_size, FontAtlas{}) {}

UiDriver::UiDriver(ImVec2 display_size, FontAtlas fonts)
    : fonts_(std::move(fonts)), stop_key_(std::make_shared<ScreenStopKey>()) {
    // The context must exist and be current before the style, the IO settings and the fonts are
    // touched, since those calls act on the current one.
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    apply_style(fonts_.scale());  // as the window's scale helper sets it
    ImGuiIO& io = ImGui::GetIO();
    // Without file names ImGui keeps no window layout on disk, so one test cannot influence the
    // next.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = display_size;
    io.DeltaTime = FRAME_SECONDS;
    // Lets large draw lists use a vertex offset per command, which read_draw_data adds to each
    // index.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    // Maps each key to itself, so press can index KeysDown directly with an ImGuiKey.
    for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
    rebuild_fonts();
}

void UiDriver::rebuild_fonts() {
    fonts_.build();
    ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    // The map points into the atlas's glyphs, so entries from before a build must not be used
    // after it. The pixels fetched above are not needed themselves; asking for them makes sure the
    // atlas is built.
    glyphs_ = glyphs_by_uv(*io.Fonts);
}

// Only the style changes at once; the atlas waits for the next frame(), which rebuilds it before
// NewFrame.
void UiDriver::set_scale(float scale) {
    fonts_.set_scale(scale);
    apply_style(fonts_.scale());
}

UiDriver::~UiDriver() { ImGui::DestroyContext(context_); }

// Addresses the current context, which is that of the driver built last, so use one driver at a
// time.
ImGuiIO& UiDriver::io() const { return ImGui::GetIO(); }

// Keeps a pointer and a reference to the state, which must outlive the frames drawn from it. The
// key is shared with the lambda, so a hint set later still shows.
void UiDriver::show(AppState& state) {
    state_ = &state;
    // The stop key is watched before each frame, as the window does it.
    draw_ = [&state, key = stop_key_] {
        watch_stop_key(state, *key);
        update_frame(state);
    };
}

void UiDriver::set_stop_key_hint(std::string hint) { stop_key_->hint_ = std::move(hint); }

void UiDriver::show(std::function<void()> draw) {
    state_ = nullptr;
    draw_ = std::move(draw);
}

void UiDriver::frame() {
    // Between frames, as the window does it.
    if (fonts_.needs_build()) rebuild_fonts();
    ImGui::NewFrame();
    if (draw_) draw_();
    ImGui::Render();
    if (state_ != nullptr) note_texts(fonts_, *state_);
    read_draw_data();
    // Put back last, so a longer step set by a caller lasts for exactly one frame.
    io().DeltaTime = FRAME_SECONDS;
}

void UiDriver::frames(int count) {
    for (int i = 0; i < count; ++i) frame();
}

void UiDriver::move_mouse(ImVec2 to) {
    io().MousePos = to;
    frame();
}

void UiDriver::click(ImVec2 at) {
    // Let time pass first so two clicks in a row never count as a double click.
    io().DeltaTime = io().MouseDoubleClickTime + 0.1f;
    move_mouse(at);
    // ImGui samples the buttons once a frame, so press and release each need their own frame; set
    // and cleared within one, the click would go unseen.
    io().MouseDown[ImGuiMouseButton_Left] = true;
    frame();
    io().MouseDown[ImGuiMouseButton_Left] = false;
    frame();
}

void UiDriver::double_click(ImVec2 at) {
    click(at);
    // The second press comes about 0.07 s after the first: one release frame of 1/60 s plus this
    // step. That is well under ImGui's default limit of 0.3 s.
    io().DeltaTime = 0.05f;
    io().MouseDown[ImGuiMouseButton_Left] = true;
    frame();
    io().MouseDown[ImGuiMouseButton_Left] = false;
    frame();
}

bool UiDriver::click_text(std::string_view text) {
    const DrawnText* found = find(text);
    if (found == nullptr) return false;
    // The centre is worked out before click runs its frames, which clear the texts that found
    // points into.
    click(found->box.centre());
    return true;
}

void UiDriver::type(std::string_view utf8) {
    // The copy supplies the terminating zero that ImGui expects and a string_view need not have.
    io().AddInputCharactersUTF8(std::string(utf8).c_str());
    frame();
}

void UiDriver::press(ImGuiKey key, bool ctrl, bool shift) {
    ImGuiIO& io = this->io();
    io.KeyCtrl = ctrl;
    io.KeyShift = shift;
    io.KeysDown[key] = true;
    frame();
    io.KeysDown[key] = false;
    // The modifiers go up together with the key, so the release frame no longer sees them.
    io.KeyCtrl = false;
    io.KeyShift = false;
    frame();
}

const DrawnText* UiDriver::find(std::string_view text) const {
    for (const DrawnText& t : texts_) {
        // The whole drawn text must match, and text that is cut off or transparent does not count
        // as found.
        if (t.visible && t.text == text) return &t;
    }
    return nullptr;
}

const DrawnText* UiDriver::find_containing(std::string_view fragment) const {
    for (const DrawnText& t : texts_) {
        if (t.visible && t.text.find(fragment) != std::string::npos) return &t;
    }
    return nullptr;
}

bool UiDriver::shows(std::string_view text) const {
    // Line breaks become spaces on both sides, so a sentence is found even where it wraps over
    // several lines.
    return collapse_space(screen_text()).find(collapse_space(text)) != std::string::npos;
}

std::string UiDriver::screen_text() const {
    std::vector<const DrawnText*> visible;
    for (const DrawnText& t : texts_) {
        if (t.visible) visible.push_back(&t);
    }
    std::stable_sort(visible.begin(), visible.end(), [](const DrawnText* a, const DrawnText* b) {
        // Tops within half a pixel count as one row. Texts at (200, 10.0) and (50, 10.3) come out
        // with the second first and a space between them; one at y 28 starts a new line.
        if (std::abs(a->box.min.y - b->box.min.y) > 0.5f) return a->box.min.y < b->box.min.y;
        return a->box.min.x < b->box.min.x;
    });
    std::string out;
    const DrawnText* previous = nullptr;
    for (const DrawnText* t : visible) {
        if (previous != nullptr) out += std::abs(previous->box.min.y - t->box.min.y) > 0.5f ? '\n' : ' ';
        out += t->text;
        previous = t;
    }
    return out;
}

// Gives the smallest box around the triangles of this colour, or nothing if there are none. A
// triangle belongs to the region if its centre does and then counts whole, so the box may reach
// past the region. Clipping is not considered.
std::optional<Box> UiDriver::filled(ImU32 colour, std::optional<Box> region) const {
    std::optional<Box> box;
    for (const SolidTriangle& t : solids_) {
        if (t.colour != colour) continue;
        const ImVec2 centre{(t.a.x + t.b.x + t.c.x) / 3.0f, (t.a.y + t.b.y + t.c.y) / 3.0f};
        if (region && !region->contains(centre)) continue;
        for (const ImVec2 p : {t.a, t.b, t.c}) {
            // Starts from a real corner; an empty box at the origin would stretch the result to
            // (0, 0).
            if (!box) box = Box{p, p};
            box->min = ImVec2(std::min(box->min.x, p.x), std::min(box->min.y, p.y));
            box->max = ImVec2(std::max(box->max.x, p.x), std::max(box->max.y, p.y));
        }
    }
    return box;
}

void UiDriver::read_draw_data() {
    texts_.clear();
    solids_.clear();
    const ImDrawData* data = ImGui::GetDrawData();
    if (data == nullptr) return;
    const ImFontAtlas& atlas = *io().Fonts;
    const ImVec2 white = atlas.TexUvWhitePixel;
    const ImVec4 display{data->DisplayPos.x, data->DisplayPos.y, data->DisplayPos.x + data->DisplaySize.x,
                         data->DisplayPos.y + data->DisplaySize.y};

    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList& list = *data->CmdLists[l];
        const ImDrawVert* vtx = list.VtxBuffer.Data;
        const ImDrawIdx* idx = list.IdxBuffer.Data;
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            if (cmd.UserCallback != nullptr || cmd.ElemCount == 0) continue;
            unsigned first = ~0u, last = 0;
            for (unsigned i = 0; i < cmd.ElemCount; i += 3) {
                const ImDrawVert& a = vtx[cmd.VtxOffset + idx[cmd.IdxOffset + i]];
                const ImDrawVert& b = vtx[cmd.VtxOffset + idx[cmd.IdxOffset + i + 1]];
                const ImDrawVert& c = vtx[cmd.VtxOffset + idx[cmd.IdxOffset + i + 2]];
                // Filled shapes sample the atlas's white pixel. Asking for one colour at all three
                // corners leaves out gradients and the soft edges of shapes, which fade to
                // transparent.
                if (same(a.uv, white) && same(b.uv, white) && same(c.uv, white) && a.col == b.col && b.col == c.col) {
                    solids_.push_back({a.pos, b.pos, c.pos, a.col});
                }
                for (unsigned k = 0; k < 3; ++k) {
                    const unsigned v = cmd.VtxOffset + idx[cmd.IdxOffset + i + k];
                    first = std::min(first, v);
                    last = std::max(last, v);
                }
            }

            // Starts afresh for each draw command, so a text split over two commands is reported
            // as two.
            DrawnText* run = nullptr;
            float pen_x = 0.0f, line_y = 0.0f;
            // Walks the vertices rather than the indices, because ImGui writes a glyph as four in
            // a row: top left, top right, bottom right, bottom left. A vertex that starts no glyph
            // is passed over singly.
            for (unsigned v = first; v + 3 <= last; ++v) {
                const auto it = glyphs_.find(uv_key(vtx[v].uv));
                if (it == glyphs_.end()) continue;
                const ImFont& font = *it->second.font;
                const ImFontGlyph& g = *it->second.glyph;
                // Glyphs cut at their right or bottom edge keep their top-left corner.
                if (vtx[v + 1].uv.y != g.V0 || vtx[v + 3].uv.x != g.U0) continue;
                // A glyph trimmed at the right or bottom has other texture coordinates in this
                // corner; it is still recorded, but as not visible.
                const bool whole = same(vtx[v + 2].uv, ImVec2(g.U1, g.V1));
                const ImVec2 quad_min = vtx[v].pos;
                const ImVec2 quad_max = vtx[v + 2].pos;
                const bool glyph_visible = whole && inside(quad_min, cmd.ClipRect) && inside(quad_max, cmd.ClipRect) &&
                                           inside(quad_min, display) && inside(quad_max, display) &&
                                           (vtx[v].col >> IM_COL32_A_SHIFT) != 0;
                // Takes the glyph's own offset back out to get the pen position: a quad at x 101
                // with X0 of 1 was drawn from 100. This holds for text drawn at the font's own
                // size.
                const float origin_x = quad_min.x - g.X0;
                const float origin_y = quad_min.y - g.Y0;
                const ImU32 colour = vtx[v].col;

                bool continues = false;
                int spaces = 0;
                if (run != nullptr && run->font_size == font.FontSize && run->colour == colour &&
                    run->visible == glyph_visible && std::abs(origin_y - line_y) < EPSILON) {
                    // Spaces leave no vertices and show only as a gap. With spaces 4 pixels wide,
                    // a pen at 50 and the next glyph at 58, the gap of 8 gives two spaces; a gap
                    // of 6 fits no whole number and starts a new text.
                    const float gap = origin_x - pen_x;
                    const float space = font.FindGlyph(U' ')->AdvanceX;
                    const float n = std::round(gap / space);
                    if (std::abs(gap) < EPSILON) {
                        continues = true;
                    } else if (n >= 1.0f && n <= MAX_SPACES_IN_RUN && std::abs(gap - n * space) < EPSILON) {
                        continues = true;
                        spaces = static_cast<int>(n);
                    }
                }
                if (!continues) {
                    texts_.push_back(
                        DrawnText{{}, Box{ImVec2(origin_x, origin_y), {}}, colour, font.FontSize, glyph_visible});
                    run = &texts_.back();
                    line_y = origin_y;
                }
                run->text.append(static_cast<std::size_t>(spaces), ' ');
                append_utf8(run->text, static_cast<char32_t>(g.Codepoint));
                pen_x = origin_x + g.AdvanceX;
                // The box spans pen positions and the font's height, not the ink, so texts of one
                // size on one line share top and bottom whatever their letters.
                run->box.max = ImVec2(pen_x, origin_y + font.FontSize);
                // Together with the loop's own step this moves past all four corners of the glyph.
                v += 3;
            }
        }
    }
}

}  // namespace penwright::testing
