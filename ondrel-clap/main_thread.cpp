#include "ondrel-clap/main_thread.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "base/numbers.h"
#include "base/text.h"
#include "ondrel-bridge/native.h"
#include "ondrel-clap/host_events.h"
#include "ondrel-clap/messages.h"
#include "ondrel-clap/state.h"
#include "ondrel-core/raster.h"
#include "ondrel-host-native/zoom.h"
#include "ondrel/presets/dir_store.h"
#include "ondrel/presets/store_thread.h"
#include "platform/clap/events.h"
#include "platform/clap/host.h"
#include "platform/clap/streams.h"
#include "platform/clap/strings.h"

#ifndef QEL7D_BUILD_STAMP
#define QEL7D_BUILD_STAMP "0000000 00:00"
#endif

namespace ondrel_clap {

using namespace clap_abi;
using ondrel::editor::EditorState;

namespace {

constexpr std::size_t RING_CAPACITY = 1024;
constexpr std::uint32_t TIMER_MS = 16;
// Timer ticks a size must hold, with no pointer button down, to count as the one the user let go at.
constexpr int SETTLE_TICKS = 8;

[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

std::uint32_t clamp_u32(double v) { return base::sat_cast<std::uint32_t>(std::round(v)); }

}  // namespace

std::unique_ptr<Shared> new_shared(const ondrel::plugin::PluginUi& ui) {
    auto made = params::ParamIds::make(ui.params);
    if (auto* text = std::get_if<std::string>(&made)) {
        std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(ui.id.size()), ui.id.data(), text->c_str());
        fail(messages::INVALID_PARAM_TABLE);
    }
    return std::make_unique<Shared>(std::move(std::get<params::ParamIds>(made)));
}

MainThread::MainThread(const ondrel::plugin::PluginUi& ui, const clap_host* host, Shared& shared,
                       std::unique_ptr<ondrel::presets::PresetStore> user_store)
    : ui_(ui), host_(host), shared_(shared) {
    std::vector<float> defaults;
    defaults.reserve(ui.params.size());
    for (const auto& spec : ui.params) defaults.push_back(spec.default_value);
    auto bridge = ondrel_bridge::native::bridge_with_frame(defaults, defaults.size(), RING_CAPACITY, ui.frame);
    auto editor_link = std::make_unique<ondrel_bridge::native::UiLink>(std::move(bridge.ui));
    if (!user_store) {
        user_store = ondrel::presets::user_store(ui.vendor, ui.product);
        // A store on a disk makes its calls on the store thread, never on the host's; one in memory
        // has none to make.
        if (dynamic_cast<ondrel::presets::MemoryStore*>(user_store.get()) == nullptr)
            user_store = ondrel::presets::on_store_thread(std::move(user_store));
    }
    editor_ = base::Shared<EditorState>::make(
        ui.state(std::move(editor_link), ondrel::editor::SharedPresetStore::make(std::move(user_store))));
    link_.emplace(std::move(bridge.engine));
}

MainThread::~MainThread() {
    // The host lets go of what it watches before the window closes the descriptor under it.
    if (timer_ && timer_->ext->unregister_timer != nullptr) timer_->ext->unregister_timer(host_, timer_->id);
    unwatch_fd();
    window_.reset();
}

void MainThread::stderr_line(std::string_view text) const {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(ui_.id.size()), ui_.id.data(), static_cast<int>(text.size()),
                 text.data());
}

void MainThread::pump_if_free() {
    if (auto state = editor_.try_borrow_mut()) (*state)->pump();
}

std::pair<float, float> MainThread::layout_size() const {
    auto state = editor_.try_borrow();
    if (!state) base::stop("the editor state is borrowed while the layout size is read");
    return {(*state)->layout().width, (*state)->layout().height};
}

// ---- params ------------------------------------------------------------------------------------

bool MainThread::param_info(std::uint32_t index, clap_param_info* out) const {
    if (out == nullptr || index >= ui_.params.size()) return false;
    const auto& spec = ui_.params[index];
    *out = clap_param_info{};
    out->id = spec.id;
    out->flags = spec.kind.is_continuous() ? 0u : (CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM);
    out->flags |= spec.automatable ? CLAP_PARAM_IS_AUTOMATABLE : CLAP_PARAM_IS_HIDDEN;
    out->cookie = nullptr;
    (void)write_cstr(spec.name, out->name, sizeof out->name);
    out->module[0] = '\0';
    out->min_value = spec.min;
    out->max_value = spec.max;
    out->default_value = spec.default_value;
    return true;
}

bool MainThread::param_value(clap_id id, double* out) {
    const auto index = shared_.ids.index(id);
    if (out == nullptr || !index) return false;
    pump_if_free();
    auto state = editor_.try_borrow();
    if (!state) return false;
    *out = (*state)->values()[*index];
    return true;
}

bool MainThread::value_to_text(clap_id id, double value, char* buffer, std::uint32_t capacity) const {
    const auto index = shared_.ids.index(id);
    if (!index) return false;
    return write_cstr(ui_.params[*index].format(static_cast<float>(value)), buffer, capacity);
}

bool MainThread::text_to_value(clap_id id, const char* text, double* out) const {
    const auto index = shared_.ids.index(id);
    if (!index || text == nullptr || out == nullptr) return false;
    const std::string_view s(text);
    if (!base::is_valid_utf8(s)) return false;
    const auto v = ui_.params[*index].parse(s);
    if (!v) return false;
    *out = *v;
    return true;
}

void MainThread::flush(const clap_input_events* in, const clap_output_events* out) {
    if (link_) {
        ClapHostEvents host(out, ui_.params);
        link_->ui_to_host(host);
        for (const Event e : InputEvents(in)) {
            if (const auto pv = ondrel_clap::param_value(e.header, shared_.ids, ui_.params))
                link_->end().publish_host(pv->first, pv->second);
        }
    }
    pump_if_free();
}

// ---- state -------------------------------------------------------------------------------------

void MainThread::save(const clap_ostream* stream) {
    pump_if_free();
    auto state = editor_.try_borrow();
    if (!state) fail(messages::EDITOR_BUSY);
    const auto blob = state::encode(ui_.params, (*state)->values(), (*state)->ui_state(), zoom_);
    if (!write_all(stream, blob)) fail(messages::COULD_NOT_WRITE_STATE);
}

void MainThread::load(const clap_istream* stream) {
    std::vector<std::uint8_t> bytes;
    if (read_all(stream, bytes) != ReadStatus::Ok) fail(messages::COULD_NOT_READ_STATE);
    auto decoded = state::decode(bytes, shared_.ids);
    if (const auto* error = std::get_if<state::DecodeError>(&decoded)) {
        stderr_line(error->text());
        fail(messages::INVALID_STATE);
    }
    auto& s = std::get<state::DecodedState>(decoded);
    {
        auto editor = editor_.try_borrow_mut();
        if (!editor) fail(messages::EDITOR_BUSY);
        (*editor)->pump();
        (*editor)->handle_host(ondrel_model::controller::host::Snapshot{std::move(s.values)});
        // Older blobs carry no UI pairs: the editor keeps its pages and preset identity.
        if (s.ui) (*editor)->restore_ui_state(*s.ui);
    }
    if (const auto* params = host_extension<clap_host_params>(host_, CLAP_EXT_PARAMS); params && params->rescan)
        params->rescan(host_, CLAP_PARAM_RESCAN_VALUES);
    if (s.zoom && *s.zoom != zoom_) {
        if (!window_) {
            zoom_ = *s.zoom;
        } else {
            const auto [w, h] = layout_size();
            if (ask_host_for(ondrel_host_native::zoom::physical_size(w, h, *s.zoom, scale()))) {
                zoom_ = *s.zoom;
                window_->set_zoom(zoom_);
            }
        }
    }
    flush_rule();
}

// ---- gui ---------------------------------------------------------------------------------------

bool MainThread::api_supported(const char* api, bool floating) noexcept {
    return !floating && id_equals(api, CLAP_WINDOW_API_X11);
}

bool MainThread::set_scale(double scale) {
    if (!ondrel_host_native::zoom::usable_scale(scale)) return false;
    if (host_scale_ != scale) forget_requests();  // sizes at another factor
    host_scale_ = scale;
    if (window_) window_->set_scale(scale);
    return true;
}

double MainThread::scale() const {
    if (host_scale_) return *host_scale_;
    if (!desktop_scale_) desktop_scale_ = ondrel_host_native::window::desktop_scale();
    return *desktop_scale_;
}

std::pair<std::uint32_t, std::uint32_t> MainThread::size() const {
    const auto [w, h] = layout_size();
    return ondrel_host_native::zoom::physical_size(w, h, zoom_, scale());
}

// The one size rule, for the host's questions (adjust_size, checkSizeConstraint) and the sizes it
// gives or its window takes: the largest step that fits, the smallest when none does. Never larger
// than the size offered where a step fits, so a host that takes the answer as its window's size
// has no more to ask.
float MainThread::zoom_to_fit(std::uint32_t width, std::uint32_t height) const {
    const auto [w, h] = layout_size();
    return ondrel_host_native::zoom::zoom_to_fit(w, h, scale(), width, height);
}

std::pair<std::uint32_t, std::uint32_t> MainThread::snap(std::uint32_t width, std::uint32_t height) const {
    const auto [w, h] = layout_size();
    return ondrel_host_native::zoom::physical_size(w, h, zoom_to_fit(width, height), scale());
}

// A size between steps (a host that sends its container's size as it is) shows the largest step
// that fits, and the host is asked to take that step's size. A host that answers the size asked
// for with another one (a screen too small for it) keeps its size: the editor shows the largest
// step that fits there and asks for that step only when it is not the one just refused, so the
// sizes settle after a step or two instead of bouncing between the two for ever. A host that accepts
// a request and does not carry it out (its window keeps its size, whatever it says) hears it again
// only once its window has another size, so nothing loops.
void MainThread::set_size(std::uint32_t width, std::uint32_t height) {
    const PixelSize given{width, height};
    if (told_ != given) {
        settling_ = true;
        still_ticks_ = 0;
    }
    told_ = given;
    unheard_ = false;
    zoom_ = zoom_to_fit(width, height);
    if (!window_) return;
    window_->set_zoom(zoom_);
    const auto shown = size();
    if (shown == given) {
        asked_.reset();
        return;
    }
    if (shown == asked_ || asked_in_ == std::pair{shown, given}) return;
    asked_in_ = std::pair{shown, given};  // before: the host may give a size from inside the request
    (void)ask_host_for(shown);
}

// The host may answer from inside the request with a size of its own, which sees what was asked.
bool MainThread::ask_host_for(PixelSize size) {
    const auto* gui = host_extension<clap_host_gui>(host_, CLAP_EXT_GUI);
    if (gui == nullptr || gui->request_resize == nullptr) return false;
    asked_ = size;
    const bool taken = gui->request_resize(host_, size.first, size.second);
    if (!taken && asked_ == size) asked_.reset();  // refused outright: no answer will come
    return taken;
}

void MainThread::forget_requests() {
    asked_.reset();
    asked_in_.reset();
    asked_settled_.reset();
}

clap_gui_resize_hints MainThread::resize_hints() const {
    const auto [w, h] = layout_size();
    return {true, true, true, clamp_u32(w), clamp_u32(h)};
}

void MainThread::set_parent(const clap_window* window) {
    if (window == nullptr || !id_equals(window->api, CLAP_WINDOW_API_X11) || window->x11 == 0)
        fail(messages::NO_USABLE_HANDLE);
    const auto [w, h] = layout_size();
    desktop_scale_.reset();  // the desktop's factor as it is now
    ondrel_host_native::window::WindowOptions options{.title = std::string(ui_.product),
                                                      .width = w,
                                                      .height = h,
                                                      .zoom = zoom_,
                                                      .scale = scale(),
                                                      .floating = false,
                                                      .keys_only_with_panel = true};
    std::shared_ptr<ondrel_core::raster::RasterSource> source;
    if (ui_.faceplate != nullptr)
        source = std::make_shared<ondrel_core::raster::EmbeddedRaster>(
            *ui_.faceplate, ::raster::Color{32.0f / 255.0f, 32.0f / 255.0f, 36.0f / 255.0f, 1.0f});
    auto opened = ondrel_host_native::window::open_embedded(window->x11, options, editor_, std::move(source));
    if (auto* error = std::get_if<std::string>(&opened)) {
        stderr_line(std::string(messages::COULD_NOT_OPEN_EDITOR_LINE) + *error);
        fail(messages::COULD_NOT_OPEN_EDITOR);
    }
    auto& next = std::get<std::unique_ptr<ondrel_host_native::window::EmbeddedWindow>>(opened);
    next->set_badge(badge());
    unwatch_fd();
    window_ = std::move(next);
    forget_requests();
    parent_seen_ = window_->parent_size();
    unheard_ = false;
    // A host that watches the display connection lets input through without waiting for the timer.
    const auto* fds = host_extension<clap_host_posix_fd_support>(host_, CLAP_EXT_POSIX_FD_SUPPORT);
    if (const int fd = window_->fd();
        fds && fds->register_fd && fd >= 0 && fds->register_fd(host_, fd, CLAP_POSIX_FD_READ))
        fd_ = WatchedFd{fds, fd};
    if (!timer_) {
        const auto* ext = host_extension<clap_host_timer_support>(host_, CLAP_EXT_TIMER_SUPPORT);
        clap_id id = CLAP_INVALID_ID;
        if (ext && ext->register_timer && ext->register_timer(host_, TIMER_MS, &id)) timer_ = Timer{ext, id};
    }
}

bool MainThread::forwarded_key(const gui_key& key) {
    if (!window_) return false;
    const x11_shell::ev::Key k{key.text != nullptr ? key.text : "", key.name != nullptr ? key.name : "", key.down,
                               x11_shell::Modifiers{key.shift, key.alt, key.control, key.meta}};
    return window_->key(k);
}

void MainThread::show() {
    if (window_) window_->show();
}

void MainThread::hide() {
    if (window_) window_->hide();
}

void MainThread::destroy_gui() {
    if (timer_) {
        if (timer_->ext->unregister_timer != nullptr) timer_->ext->unregister_timer(host_, timer_->id);
        timer_.reset();
    }
    unwatch_fd();
    window_.reset();
    forget_requests();
    told_.reset();
    unheard_ = false;
    flush_rule();
}

std::string MainThread::badge() const { return fmt::format("v{} {}", ui_.version, QEL7D_BUILD_STAMP); }

// ---- timer -------------------------------------------------------------------------------------

void MainThread::on_timer() {
    pump_window();
    if (window_) follow_parent();
    flush_rule();
}

void MainThread::pump_window() {
    pump_if_free();
    if (window_) {
        window_->tick();
        if (!window_->alive()) close_lost_window();
    }
}

// A host that resizes its window without calling set_size (it lays the window out itself) gets an
// editor that fits the window as if told. A host that does call it does so right after resizing its
// window, and its word decides: the window's new size is taken only once it has held for a whole
// timer period with none.
void MainThread::follow_parent() {
    const PixelSize parent = window_->parent_size();
    if (parent != parent_seen_) {
        parent_seen_ = parent;
        unheard_ = false;
        settling_ = true;
        still_ticks_ = 0;
        if (parent == size()) {
            forget_requests();  // the host's window took the size asked for
        } else if (parent != told_ && parent.first > 0 && parent.second > 0) {
            unheard_ = true;
        }
        return;
    }
    if (unheard_) set_size(parent.first, parent.second);
    ask_once_settled(parent);
}

// A request the host accepted while its window could not take it (a window manager holds the size
// while the user drags, a host drops sizes during its own resize) leaves the window between steps
// once the user lets go, and nothing asks again at a size already asked from. So once the window's
// size has held for a moment with no pointer button down, a window not at the editor's step asks
// for it once more: once per size the window settles at, so a host that never carries a request
// out hears at most two per size.
void MainThread::ask_once_settled(PixelSize parent) {
    if (!settling_) return;
    if (parent == size() || parent.first == 0 || parent.second == 0 || asked_settled_ == parent) {
        settling_ = false;
        return;
    }
    if (window_->pointer_pressed()) {
        still_ticks_ = 0;
        return;
    }
    if (++still_ticks_ < SETTLE_TICKS) return;
    settling_ = false;
    asked_settled_ = parent;
    (void)ask_host_for(size());
}

// The display connection is gone or the host destroyed our window: a dead connection stays
// readable, so the host stops watching it before the window side closes.
void MainThread::close_lost_window() {
    unwatch_fd();
    window_.reset();
}

void MainThread::on_fd(int fd) {
    if (!fd_ || fd != fd_->fd) return;
    pump_window();
    flush_rule();
}

void MainThread::unwatch_fd() {
    if (fd_ && fd_->ext->unregister_fd != nullptr) fd_->ext->unregister_fd(host_, fd_->fd);
    fd_.reset();
}

// Edits the host has not heard of yet: while processing, the audio callbacks drain the link
// themselves; otherwise the host is asked for a flush.
void MainThread::flush_rule() {
    auto state = editor_.try_borrow_mut();
    if (!state) return;
    if (!(*state)->take_host_pending() || shared_.processing.load(std::memory_order_acquire)) return;
    if (const auto* params = host_extension<clap_host_params>(host_, CLAP_EXT_PARAMS); params && params->request_flush)
        params->request_flush(host_);
}

}  // namespace ondrel_clap
