/*
 * Flattens a frame's draw data into bytes and compares them with those of the frame on screen.
 * differs() fills latest_ with the new frame. shown() then makes it the reference, so a frame that
 * is built but not shown leaves the reference alone.
 */
#include "app/shell/frame_picture.hpp"

#include <cstring>

#include <imgui.h>

namespace penwright {
namespace {

// T must hold no padding, whose bytes could differ between equal values.
template <typename T>
void append(std::vector<unsigned char>& out, const T* items, std::size_t count) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(items);
    out.insert(out.end(), bytes, bytes + count * sizeof(T));
}

template <typename T>
void append(std::vector<unsigned char>& out, const T& item) {
    append(out, &item, 1);
}

}  // namespace

bool FramePicture::differs(const ImDrawData& data) {
    latest_.clear();
    append(latest_, data.DisplayPos);
    append(latest_, data.DisplaySize);
    append(latest_, data.FramebufferScale);
    for (int i = 0; i < data.CmdListsCount; ++i) {
        const ImDrawList& list = *data.CmdLists[i];
        // Field by field: the commands' padding says nothing about the picture.
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            append(latest_, cmd.ClipRect);
            append(latest_, cmd.GetTexID());
            append(latest_, cmd.VtxOffset);
            append(latest_, cmd.IdxOffset);
            append(latest_, cmd.ElemCount);
        }
        append(latest_, list.VtxBuffer.Data, static_cast<std::size_t>(list.VtxBuffer.Size));
        append(latest_, list.IdxBuffer.Data, static_cast<std::size_t>(list.IdxBuffer.Size));
    }
    return !any_shown_ || latest_ != on_screen_;
}

void FramePicture::shown() {
    // Swapping lets both buffers reuse their memory; a second call without differs() in between
    // would bring the older picture back.
    on_screen_.swap(latest_);
    any_shown_ = true;
}

}  // namespace penwright
