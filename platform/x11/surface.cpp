/*
 * Backs the Surface interface with an X11 window. make_surface first checks that the window's
 * visual stores 32-bit little-endian 0x00RRGGBB pixels and whether the server answers the MIT-SHM
 * query, then builds an XSurface. resize must come first: it drops the old storage, then either
 * attaches a new System V shared segment and prefaults it, or allocates a private vector when the
 * attach is refused or shared memory is off. buffer hands out that storage, and present sends each
 * clipped damage rectangle as one shared-memory put or as bands of plain put-image requests. A
 * pending shared put is waited out by a round trip before the pixels are handed out or the segment
 * is detached.
 */
#include "platform/x11/surface.h"

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/x11/libs.h"
#include "platform/x11/messages.h"

namespace x11_shell {
namespace {

// Makes a fresh segment's pages before the first frame is copied in, where one fault per page
// cost far more than this: the kernel makes them all at once where it has the advice (else the
// touches do), and one write to each page settles its mapping for this process, which on some
// virtual machines costs as much again on first access.
void prefault(void* addr, std::size_t bytes) noexcept {
    (void)madvise(addr, bytes, MADV_POPULATE_WRITE);
    // A failed sysconf falls back to a 4096-byte stride. With 8294400 bytes and 4096-byte pages,
    // the loop below writes 2026 single bytes, one per page.
    const long page = sysconf(_SC_PAGESIZE);
    const std::size_t step = page > 0 ? static_cast<std::size_t>(page) : 4096;
    // volatile keeps the writes from being dropped, since the zeros are never read back here.
    auto* p = static_cast<volatile std::uint8_t*>(addr);
    for (std::size_t at = 0; at < bytes; at += step) p[at] = 0;
}

// Owns one graphics context on the window and, after resize, either a shared segment (segment_
// nonzero, shm_addr_ mapped) or the plain_ vector; release empties both, and width_ zero means no
// buffer has been sized yet.
class XSurface final : public Surface {
public:
    XSurface(const libs::Xcb& x, const libs::Shm* shm, xcb_connection_t* c, xcb_window_t w, std::uint8_t depth)
        : x_(x), shm_(shm), c_(c), window_(w), depth_(depth) {
        // The graphics context is created with no values; it only names the window as the drawable
        // for the put requests.
        gc_ = x_.xcb_generate_id(c_);
        x_.xcb_create_gc(c_, gc_, window_, 0, nullptr);
    }
    // The segment is released first. The GC is freed and flushed only while the connection reports
    // no error.
    ~XSurface() override {
        release();
        if (x_.xcb_connection_has_error(c_) == 0) {
            x_.xcb_free_gc(c_, gc_);
            x_.xcb_flush(c_);
        }
    }

    Error resize(std::uint32_t width, std::uint32_t height) override;
    std::variant<Buffer, std::string> buffer() override;
    Error present(std::span<const Damage> damage) override;
    // True only between a successful attach and the next release.
    bool shared() const noexcept { return segment_ != 0; }

private:
    void release();
    bool attach(std::size_t bytes);
    void wait_for_server();

    const libs::Xcb& x_;
    const libs::Shm* shm_;  // null: plain requests only
    xcb_connection_t* c_;
    xcb_window_t window_;
    std::uint8_t depth_;
    xcb_gcontext_t gc_ = 0;
    std::uint32_t width_ = 0, height_ = 0;
    // The age handed out with the buffer: 0 after resize, 1 after a present that left the
    // connection intact.
    std::uint32_t age_ = 0;
    // Shared memory, while the server accepts it.
    std::uint32_t segment_ = 0;
    void* shm_addr_ = nullptr;
    // Set by each shared put and cleared by wait_for_server, so the round trip is paid only when
    // the server may still be reading the segment.
    bool in_flight_ = false;
    // Otherwise a private buffer and the rows of one request.
    std::vector<std::uint32_t> plain_;
    // Scratch for one band, reused across presents so it only reallocates when a band is larger
    // than any before.
    std::vector<std::uint32_t> rows_;
};

// The server is waited out and told to detach before the local mapping goes, so it never reads a
// segment this side has already unmapped. On a broken connection only the local side is undone.
// Emptying plain_ means a shared surface keeps no stale private copy.
void XSurface::release() {
    if (segment_ != 0) {
        if (x_.xcb_connection_has_error(c_) == 0) {
            wait_for_server();
            shm_->xcb_shm_detach(c_, segment_);
        }
        segment_ = 0;
    }
    if (shm_addr_ != nullptr) {
        shmdt(shm_addr_);
        shm_addr_ = nullptr;
    }
    plain_ = {};
}

// Creates a private segment of `bytes`, maps it, and asks the server to attach it with a checked
// request, so a refusal shows up here rather than later as an asynchronous error. On any failure
// the segment id is removed and the mapping undone.
bool XSurface::attach(std::size_t bytes) {
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* addr = shmat(id, nullptr, 0);
    // shmat reports failure as (void*)-1, not null.
    if (addr == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    const std::uint32_t seg = x_.xcb_generate_id(c_);
    xcb_generic_error_t* err =
        x_.xcb_request_check(c_, shm_->xcb_shm_attach_checked(c_, seg, static_cast<std::uint32_t>(id), 0));
    // Marked for removal at once: the segment goes away with its last user, even after a crash.
    shmctl(id, IPC_RMID, nullptr);
    if (err != nullptr) {
        std::free(err);
        shmdt(addr);
        return false;
    }
    segment_ = seg;
    shm_addr_ = addr;
    // Pages are made now, at resize, rather than during the first present's copy.
    prefault(addr, bytes);
    return true;
}

Error XSurface::resize(std::uint32_t width, std::uint32_t height) {
    // Each side must fit the signed 16-bit fields of the put requests, hence 32767; a zero side
    // would leave no buffer.
    if (width == 0 || height == 0 || width > 32767 || height > 32767) return std::string(messages::SURFACE_SIZE);
    if (x_.xcb_connection_has_error(c_) != 0) return std::string(messages::CONNECTION_LOST);
    release();
    // Four bytes per pixel: 1920×1080 needs 8294400 bytes.
    const std::size_t bytes = std::size_t{width} * height * 4;
    // A refused attach (a remote server) falls back to plain requests for good.
    if (shm_ != nullptr && !attach(bytes)) shm_ = nullptr;
    // plain_ is sized only when no segment is attached. It is zero-filled, so a fresh plain buffer
    // reads as black.
    if (segment_ == 0) plain_.assign(std::size_t{width} * height, 0);
    width_ = width;
    height_ = height;
    // Age 0 tells the caller the new storage holds nothing of an earlier frame, so all of it must
    // be repainted.
    age_ = 0;
    return std::nullopt;
}

// The server reads shared memory after the request; one round trip makes sure it has.
void XSurface::wait_for_server() {
    if (!in_flight_) return;
    in_flight_ = false;
    // GetInputFocus is a cheap request with a reply. The server answers in order, so its reply
    // means every earlier shared put has been handled. The reply itself is discarded.
    std::free(x_.xcb_get_input_focus_reply(c_, x_.xcb_get_input_focus(c_), nullptr));
}

std::variant<Buffer, std::string> XSurface::buffer() {
    if (width_ == 0) return std::string(messages::NO_BUFFER);
    if (x_.xcb_connection_has_error(c_) != 0) return std::string(messages::CONNECTION_LOST);
    // The caller is about to write into memory the server may still be reading, so pending shared
    // puts are waited out first.
    wait_for_server();
    std::uint32_t* p = segment_ != 0 ? static_cast<std::uint32_t*>(shm_addr_) : plain_.data();
    return Buffer{{p, std::size_t{width_} * height_}, width_, height_, age_};
}

// Each rectangle is clipped and sent, and empty ones are skipped. The flush and the error check
// come once after all rectangles, and age_ becomes 1 only when the connection survived.
Error XSurface::present(std::span<const Damage> damage) {
    if (width_ == 0) return std::string(messages::NO_BUFFER);
    if (x_.xcb_connection_has_error(c_) != 0) return std::string(messages::CONNECTION_LOST);
    // The request limit is given in 4-byte units, and 64 bytes are kept back for the put-image
    // header. With a limit of 65535 units this gives 262076 bytes.
    const std::uint32_t max_bytes = x_.xcb_get_maximum_request_length(c_) * 4u - 64u;
    for (const Damage& d : damage) {
        const std::int32_t x0 = std::clamp<std::int32_t>(d.x, 0, width_);
        const std::int32_t y0 = std::clamp<std::int32_t>(d.y, 0, height_);
        // The far edge is summed in 64 bits so x + w cannot overflow, and it is clamped from x0
        // upward so a negative width gives zero. Example: x = -10 and w = 30 on a 64-wide buffer
        // give x0 = 0 and x1 = 20.
        const std::int32_t x1 = std::clamp<std::int64_t>(std::int64_t{d.x} + d.w, x0, width_);
        const std::int32_t y1 = std::clamp<std::int64_t>(std::int64_t{d.y} + d.h, y0, height_);
        const auto w = static_cast<std::uint32_t>(x1 - x0);
        const auto h = static_cast<std::uint32_t>(y1 - y0);
        if (w == 0 || h == 0) continue;
        if (segment_ != 0) {
            // The whole buffer is named as the source image, with the rectangle inside it, so
            // nothing is copied: the server reads straight from the segment at offset 0.
            shm_->xcb_shm_put_image(c_, window_, gc_, static_cast<std::uint16_t>(width_),
                                    static_cast<std::uint16_t>(height_), static_cast<std::uint16_t>(x0),
                                    static_cast<std::uint16_t>(y0), static_cast<std::uint16_t>(w),
                                    static_cast<std::uint16_t>(h), static_cast<std::int16_t>(x0),
                                    static_cast<std::int16_t>(y0), depth_, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment_, 0);
            in_flight_ = true;
            continue;
        }
        // Bands of whole rows, each within the server's request size.
        const std::uint32_t band = std::max<std::uint32_t>(1, max_bytes / (w * 4));
        for (std::uint32_t row = 0; row < h; row += band) {
            const std::uint32_t n = std::min(band, h - row);
            rows_.resize(std::size_t{w} * n);
            for (std::uint32_t r = 0; r < n; ++r) {
                // Put-image takes no row stride, so each row of the band is copied out of the
                // full-width buffer into a packed w-wide block.
                const std::uint32_t* src = plain_.data() + std::size_t{y0 + row + r} * width_ + x0;
                std::copy(src, src + w, rows_.data() + std::size_t{r} * w);
            }
            // The data length is in bytes, four per pixel.
            x_.xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, static_cast<std::uint16_t>(w),
                             static_cast<std::uint16_t>(n), static_cast<std::int16_t>(x0),
                             static_cast<std::int16_t>(y0 + row), 0, depth_,
                             static_cast<std::uint32_t>(rows_.size() * 4),
                             reinterpret_cast<const std::uint8_t*>(rows_.data()));
        }
    }
    x_.xcb_flush(c_);
    if (x_.xcb_connection_has_error(c_) != 0) return std::string(messages::CONNECTION_LOST);
    age_ = 1;
    return std::nullopt;
}

// The window's depth when its visual stores 0x00RRGGBB in 32-bit little-endian pixels.
std::optional<std::uint8_t> usable_depth(const libs::Xcb& x, xcb_connection_t* c, xcb_window_t w) {
    auto cookie = x.xcb_get_window_attributes(c, w);
    xcb_get_window_attributes_reply_t* attrs = x.xcb_get_window_attributes_reply(c, cookie, nullptr);
    if (attrs == nullptr) return std::nullopt;
    const xcb_visualid_t visual = attrs->visual;
    std::free(attrs);
    const xcb_setup_t* setup = x.xcb_get_setup(c);
    // The buffer's 32-bit pixels go to the server unchanged, so images must be taken
    // least-significant byte first.
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return std::nullopt;
    // Walks every screen's depths and visuals for the window's visual id. The first match decides,
    // and the depth it is listed under is the one returned.
    for (auto s = x.xcb_setup_roots_iterator(setup); s.rem > 0; x.xcb_screen_next(&s))
        for (auto d = x.xcb_screen_allowed_depths_iterator(s.data); d.rem > 0; x.xcb_depth_next(&d))
            for (auto v = x.xcb_depth_visuals_iterator(d.data); v.rem > 0; x.xcb_visualtype_next(&v)) {
                if (v.data->visual_id != visual) continue;
                const bool rgb = v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xff0000 &&
                                 v.data->green_mask == 0xff00 && v.data->blue_mask == 0xff;
                if (!rgb || (d.data->depth != 24 && d.data->depth != 32)) return std::nullopt;
                const xcb_format_t* f = x.xcb_setup_pixmap_formats(setup);
                // Even a 24-bit depth needs a pixmap format of 32 bits per pixel, so that each
                // pixel fills exactly one uint32 of the buffer.
                for (int i = 0; i < x.xcb_setup_pixmap_formats_length(setup); ++i)
                    if (f[i].depth == d.data->depth && f[i].bits_per_pixel == 32) return d.data->depth;
                return std::nullopt;
            }
    return std::nullopt;
}

// The extension answers before any segment is offered; a server without it is a plain one.
bool server_has_shm(const libs::Shm& shm, xcb_connection_t* c) {
    // A null reply means the extension is absent or the query failed; either way shared memory
    // stays off.
    auto* reply = shm.xcb_shm_query_version_reply(c, shm.xcb_shm_query_version(c), nullptr);
    const bool ok = reply != nullptr;
    std::free(reply);
    return ok;
}

}  // namespace

// Every check fails with a message before any XSurface exists. Transport::PlainRequests turns
// shared memory off without asking the server.
std::variant<std::unique_ptr<Surface>, std::string> make_surface(const Handles& handles, Transport transport) {
    const libs::Xcb* x = libs::xcb();
    if (x == nullptr) return std::string(messages::NO_LIBRARIES);
    auto* c = static_cast<xcb_connection_t*>(handles.connection);
    if (c == nullptr || x->xcb_connection_has_error(c) != 0) return std::string(messages::CONNECTION_LOST);
    const auto depth = usable_depth(*x, c, handles.window);
    if (!depth) return std::string(messages::UNSUPPORTED_VISUAL);
    const libs::Shm* shm = transport == Transport::Auto ? libs::shm() : nullptr;
    if (shm != nullptr && !server_has_shm(*shm, c)) shm = nullptr;
    return std::unique_ptr<Surface>(std::make_unique<XSurface>(*x, shm, c, handles.window, *depth));
}

bool uses_shared_memory(const Surface& surface) noexcept {
    // dynamic_cast gives null for a Surface not made here, and such a surface counts as not
    // shared.
    const auto* s = dynamic_cast<const XSurface*>(&surface);
    return s != nullptr && s->shared();
}

}  // namespace x11_shell
