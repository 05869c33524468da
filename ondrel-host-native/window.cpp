#include "ondrel-host-native/window.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <thread>

#include "base/invariant.h"
#include "ondrel-host-native/clock.h"
#include "ondrel-host-native/messages.h"
#include "ondrel-host-native/present.h"
#include "ondrel-host-native/preset_io.h"
#include "ondrel-host-native/translate.h"
#include "ondrel-host-native/zoom.h"
#include "ondrel/editor/editor_state.h"

namespace ondrel_host_native::window {
namespace {

using ondrel_core::input::Cursor;
using EditorShared = base::Shared<ondrel::editor::EditorState>;

// The native preset exchange lives exactly as long as the window: attached for the window as its
// dialogs' parent, dropped (closing an open dialog) when it closes. A window drops only its own:
// when the host re-parents the editor, the new window attaches before the old one closes.
struct Exchange {
    ondrel::presets::SharedPresetIo io;
    std::shared_ptr<const preset_io::DialogShown> dialogs;
};
Exchange attach_exchange(const EditorShared& state, unsigned long window) {
    auto s = state.try_borrow_mut();
    if (!s) return {};
    auto dialogs = preset_io::attach(**s, window);
    return {(*s)->presets().io(), std::move(dialogs)};
}

void detach_exchange(const EditorShared& state, const ondrel::presets::SharedPresetIo& mine) {
    auto s = state.try_borrow_mut();
    if (s && mine && (*s)->presets().io().same_as(mine)) preset_io::detach(**s);
}

constexpr std::uint32_t WINDOW_TIMER = 0;
constexpr std::uint32_t WINDOW_TIMER_MS = 16;
constexpr double MIN_TICK_MS = 8.0;
// Ticks after a dialog closed during which the keyboard is taken back from the host's windows: a
// window manager may hand the focus to the host's window a little after the dialog's end is seen.
constexpr int TAKE_BACK_TICKS = 30;

x11_shell::MouseCursor shell_cursor(Cursor c) {
    switch (c) {
        case Cursor::Arrow: return x11_shell::MouseCursor::Default;
        case Cursor::Hand: return x11_shell::MouseCursor::PointingHand;
        case Cursor::Grabbing: return x11_shell::MouseCursor::Grabbing;
        case Cursor::VerticalDrag: return x11_shell::MouseCursor::NsResize;
        case Cursor::HorizontalDrag: return x11_shell::MouseCursor::EwResize;
        case Cursor::Text: return x11_shell::MouseCursor::Text;
    }
    return x11_shell::MouseCursor::Default;
}

// What the next present covers besides the rectangles the view repainted.
enum class PresentMode : std::uint8_t {
    Damage,         // those rectangles only
    WindowDamaged,  // the window's content was lost: the whole surface, from the buffer that kept it
    WholeFrame,     // every pixel of the frame, converted anew
};

struct Inner {
    Inner(std::unique_ptr<View> v, ::raster::Pixmap f, EditorShared s, ondrel::presets::SharedPresetIo io,
          present::soft::Presenter p, translate::Translator t, float bw, float bh, float z, bool keys)
        : view(std::move(v)),
          frame(std::move(f)),
          state(std::move(s)),
          exchange(std::move(io)),
          presenter(std::move(p)),
          translator(t),
          base_w(bw),
          base_h(bh),
          zoom(z),
          keys_only_with_panel(keys) {}
    Inner(const Inner&) = delete;
    Inner& operator=(const Inner&) = delete;

    std::unique_ptr<View> view;
    ::raster::Pixmap frame;
    EditorShared state;
    ondrel::presets::SharedPresetIo exchange;  // the one this window attached
    present::soft::Presenter presenter;
    translate::Translator translator;
    float base_w, base_h;
    float zoom;
    double scale = 1.0;
    double applied_ui = 0.0;  // the UI scale the frame was last made for (0: none yet)
    bool keys_only_with_panel;
    PresentMode present_mode = PresentMode::WholeFrame;
    Cursor cursor = Cursor::Arrow;
    std::optional<double> last_tick;
    bool keyboard = false;  // the keyboard focus was asked for
    std::shared_ptr<const preset_io::DialogShown> dialogs;
    bool dialog_open = false;
    int take_back_ticks = 0;  // ticks left to take the keyboard back from any of the host's windows

    ~Inner() {
        // A drag cut short by closing still ends its parameter gesture.
        if (!state.is_borrowed()) view->cancel();
        detach_exchange(state, exchange);
    }

    x11_shell::Error apply_scale(double s) {
        const double ui = static_cast<double>(zoom) * s;
        // A scale the window already took directly comes back with the shell's resize.
        if (ui == applied_ui && s == scale) return std::nullopt;
        scale = s;
        translator.set_scales(ui, s);
        view->set_scale(ui);
        const auto [w, h] = view->frame_size();
        if (w == 0 || h == 0) base::stop(messages::NON_EMPTY_EDITOR);
        auto next = ::raster::Pixmap::make(w, h);
        if (!next) base::stop(messages::NON_EMPTY_EDITOR);
        frame = std::move(*next);
        if (auto err = presenter.resize(w, h)) return err;
        present_mode = PresentMode::WholeFrame;
        applied_ui = ui;
        return std::nullopt;
    }

    x11_shell::Error draw() {
        std::vector<ondrel_core::geom::IRect> rects;
        if (!state.is_borrowed()) rects = view->render(frame.as_mut());
        auto done = presenter.present(frame.as_ref(), rects, present_mode == PresentMode::WholeFrame,
                                      present_mode == PresentMode::WindowDamaged);
        if (auto* err = std::get_if<std::string>(&done)) return std::move(*err);
        if (std::get<bool>(done) || present_mode == PresentMode::WindowDamaged) present_mode = PresentMode::Damage;
        return std::nullopt;
    }

    void tick() {
        const double now = clock_ms::now();
        if (last_tick && now - *last_tick < MIN_TICK_MS) return;
        last_tick = now;
        if (!state.is_borrowed()) view->tick(now);
    }

    bool redraw_due() const { return present_mode == PresentMode::WholeFrame || view->has_damage(); }
};

// Inner behind a single-thread shared cell with a borrow flag; the ticker keeps a weak reference.
struct Cell {
    template <class... A>
    explicit Cell(A&&... a) : inner(std::forward<A>(a)...) {}
    Inner inner;
    bool busy = false;
};

class Borrow {
public:
    explicit Borrow(Cell& c) : cell_(c.busy ? nullptr : &c) {
        if (cell_ != nullptr) cell_->busy = true;
    }
    ~Borrow() {
        if (cell_ != nullptr) cell_->busy = false;
    }
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;
    explicit operator bool() const { return cell_ != nullptr; }
    Inner* operator->() const { return &cell_->inner; }

private:
    Cell* cell_;
};

void raise_redraw(Inner& inner, x11_shell::Context& context) {
    if (inner.redraw_due()) context.request_redraw();
}

// The keyboard focus is the host's except while the editor takes keys (any panel open).
void follow_keyboard(Inner& inner, x11_shell::Context& context) {
    if (inner.state.is_borrowed()) return;
    const bool want = inner.view->wants_keys();
    if (want == inner.keyboard) return;
    inner.keyboard = want;
    context.want_keyboard(want);
}

// A file dialog takes the keyboard while it shows; for a while after it closes, the editor takes the
// keyboard back from the host's other top-level windows too, where a window manager may put it.
void follow_dialogs(Inner& inner) {
    const bool open = inner.dialogs && inner.dialogs->open;
    if (open == inner.dialog_open) return;
    inner.dialog_open = open;
    inner.take_back_ticks = open ? 0 : TAKE_BACK_TICKS;
}

// The keyboard after an event or one of the editor's ticks (`tick`): a panel's wish, and, at each
// tick while the editor takes keys and no dialog of its own shows, the focus taken back from the
// host's windows, so that keys reach the editor in hosts that move the focus to their own window.
void follow_focus(Inner& inner, x11_shell::Context& context, bool tick) {
    follow_keyboard(inner, context);
    follow_dialogs(inner);
    if (!tick || !inner.keyboard || inner.dialog_open) return;
    context.take_keyboard_back(inner.take_back_ticks > 0);
    if (inner.take_back_ticks > 0) --inner.take_back_ticks;
}

void log_failure(const char* what, const std::exception& e) {
    std::fprintf(stderr, "ondrel: editor window %s: %s\n", what, e.what());
}

// An event into the editor. Keys go to it only while it takes them; others are Ignored, and stay
// the host's.
x11_shell::EventStatus deliver(Cell& cell, x11_shell::Context& context, const x11_shell::Event& event) {
    try {
        Borrow inner(cell);
        if (!inner) return x11_shell::EventStatus::Ignored;
        if (std::holds_alternative<x11_shell::ev::Key>(event) && inner->keys_only_with_panel &&
            (inner->state.is_borrowed() || !inner->view->wants_keys()))
            return x11_shell::EventStatus::Ignored;
        if (auto raw = inner->translator.translate(event)) {
            const double now = clock_ms::now();
            if (!inner->state.is_borrowed()) {
                inner->view->handle(*raw, now);
                const Cursor c = inner->view->cursor();
                if (c != inner->cursor) {
                    inner->cursor = c;
                    (void)context.set_cursor(shell_cursor(c));
                }
            }
        }
        follow_focus(*inner.operator->(), context, false);
        raise_redraw(*inner.operator->(), context);
    } catch (const std::exception& e) {
        log_failure("event", e);
    }
    if (std::holds_alternative<x11_shell::ev::DragEntered>(event) ||
        std::holds_alternative<x11_shell::ev::DragMoved>(event))
        return x11_shell::EventStatus::AcceptCopy;
    return x11_shell::EventStatus::Captured;
}

class EditorWindow final : public x11_shell::Handler {
public:
    EditorWindow(x11_shell::Context& context, std::shared_ptr<Cell> cell) : context_(context), cell_(std::move(cell)) {}

    const std::shared_ptr<Cell>& cell() const { return cell_; }

    x11_shell::Error draw() override {
        try {
            Borrow inner(*cell_);
            if (!inner) {
                draw_missed_ = true;
                return std::nullopt;
            }
            return inner->draw();
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
    }

    void damage() override {
        Borrow inner(*cell_);
        if (inner && inner->present_mode == PresentMode::Damage) inner->present_mode = PresentMode::WindowDamaged;
    }

    x11_shell::Error resize(const x11_shell::WindowInfo& info) override {
        try {
            Borrow inner(*cell_);
            if (!inner) {
                deferred_ = info;
                return std::nullopt;
            }
            auto err = inner->apply_scale(info.scale);
            if (!err) raise_redraw(*inner.operator->(), context_);
            return err;
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
    }

    x11_shell::EventStatus event(const x11_shell::Event& event) override { return deliver(*cell_, context_, event); }

    void timer(std::uint32_t) override {
        try {
            Borrow inner(*cell_);
            if (!inner) return;
            if (deferred_) {
                const auto info = *std::exchange(deferred_, std::nullopt);
                if (!inner->apply_scale(info.scale)) raise_redraw(*inner.operator->(), context_);
            }
            if (std::exchange(draw_missed_, false)) inner->present_mode = PresentMode::WholeFrame;
            inner->tick();
            follow_focus(*inner.operator->(), context_, true);
            raise_redraw(*inner.operator->(), context_);
        } catch (const std::exception& e) {
            log_failure("timer", e);
        }
    }

private:
    std::optional<x11_shell::WindowInfo> deferred_;
    x11_shell::Context& context_;
    std::shared_ptr<Cell> cell_;
    bool draw_missed_ = false;
};

struct Ticker {
    x11_shell::Context* context;
    std::weak_ptr<Cell> inner;
};

// What open_embedded hands the builder, and the ticker the builder hands back. The editor state is
// single-threaded, so a builder the shell runs on another thread must leave all of it alone.
struct Opening {
    const Platform& platform;
    const WindowOptions& options;
    const EditorShared& state;
    const RasterSourcePtr& source;
    std::thread::id thread;  // the opener's
    std::optional<Ticker> ticker;
};

x11_shell::BuildResult build(x11_shell::Context& context, Opening& opening) {
    if (std::this_thread::get_id() != opening.thread) return std::string(messages::BUILDER_ON_OTHER_THREAD);
    const Platform& platform = opening.platform;
    const WindowOptions& options = opening.options;
    const EditorShared& state = opening.state;

    std::unique_ptr<View> view;
    {
        auto borrowed = state.try_borrow_mut();
        if (!borrowed) return std::string(messages::STATE_BUSY);
    }
    view = platform.make_view(state, opening.source);

    auto surface = platform.make_surface(context.handles());
    if (auto* err = std::get_if<std::string>(&surface)) return std::move(*err);
    auto exchange = attach_exchange(state, context.handles().window);
    if (auto err = context.add_timer(WINDOW_TIMER, WINDOW_TIMER_MS)) {
        detach_exchange(state, exchange.io);
        return *err;
    }
    const double scale = context.scale_factor().value_or(1.0);
    auto frame = ::raster::Pixmap::make(1, 1);
    if (!frame) base::stop(messages::FRAME_1X1);
    const double ui = static_cast<double>(options.zoom) * scale;
    auto cell = std::make_shared<Cell>(
        std::move(view), std::move(*frame), state, std::move(exchange.io),
        present::soft::Presenter(std::move(std::get<std::unique_ptr<x11_shell::Surface>>(surface))),
        translate::Translator(ui, scale), options.width, options.height, options.zoom, options.keys_only_with_panel);
    {
        Borrow inner(*cell);
        inner->dialogs = std::move(exchange.dialogs);
        if (auto err = inner->apply_scale(scale)) return *err;
        if (auto err = inner->draw()) return *err;
    }
    opening.ticker = Ticker{&context, cell};
    return std::make_unique<EditorWindow>(context, std::move(cell));
}

class Embedded final : public EmbeddedWindow {
public:
    Embedded(std::unique_ptr<x11_shell::Window> window, Ticker ticker, float base_w, float base_h)
        : window_(std::move(window)), ticker_(ticker), base_w_(base_w), base_h_(base_h) {}
    ~Embedded() override {
        ticker_.reset();
        window_.reset();
    }

    void show() override {
        if (window_) (void)window_->show();
    }
    void hide() override {
        if (window_) (void)window_->hide();
    }

    void tick() override {
        if (!window_) return;
        if (auto cell = ticker_ ? ticker_->inner.lock() : nullptr) {
            Borrow inner(*cell);
            if (inner) {
                inner->tick();
                follow_focus(*inner.operator->(), *ticker_->context, true);
                raise_redraw(*inner.operator->(), *ticker_->context);
            }
        }
        // Events wait for the host's timer: the shell never runs a loop of its own.
        window_->pump();
    }

    void set_zoom(float z) override {
        if (!window_) return;
        auto cell = ticker_ ? ticker_->inner.lock() : nullptr;
        if (!cell) return;
        Borrow inner(*cell);
        if (!inner || inner->zoom == z) return;
        inner->zoom = z;
        const auto [w, h] = zoom::physical_size(base_w_, base_h_, z, inner->scale);
        (void)window_->resize(w, h);
        ticker_->context->request_redraw();
    }

    // The view takes the new scale at once: the shell's resize callback may never come when the
    // size in pixels stays the same.
    void set_scale(double s) override {
        if (!window_) return;
        auto cell = ticker_ ? ticker_->inner.lock() : nullptr;
        if (!cell) return;
        Borrow inner(*cell);
        if (!inner || inner->scale == s) return;
        window_->set_scale(s);
        const auto [w, h] = zoom::physical_size(base_w_, base_h_, inner->zoom, s);
        (void)window_->resize(w, h);
        try {
            if (auto err = inner->apply_scale(s)) log_failure("scale", std::runtime_error(*err));
        } catch (const std::exception& e) {
            log_failure("scale", e);
        }
        ticker_->context->request_redraw();
    }

    void set_badge(std::string_view text) override {
        auto cell = ticker_ ? ticker_->inner.lock() : nullptr;
        if (!cell) return;
        Borrow inner(*cell);
        if (!inner) return;
        inner->view->set_badge(text);
        if (inner->view->has_damage()) ticker_->context->request_redraw();
    }

    int fd() const override { return window_ ? window_->fd() : -1; }
    bool alive() const override { return window_ && window_->alive(); }
    std::pair<std::uint32_t, std::uint32_t> parent_size() const override {
        return window_ ? window_->parent_size() : std::pair<std::uint32_t, std::uint32_t>{};
    }
    bool pointer_pressed() override { return window_ && window_->pointer_pressed(); }

    bool key(const x11_shell::ev::Key& key) override {
        if (!window_ || !ticker_) return false;
        auto cell = ticker_->inner.lock();
        if (!cell) return false;
        // The editor saw a key the window's connection delivered and left it to the host; a host
        // that passes keys on hands it back, and it stays the host's.
        if (ticker_->context->handed_on_key()) return false;
        return deliver(*cell, *ticker_->context, x11_shell::Event{key}) == x11_shell::EventStatus::Captured;
    }

private:
    std::unique_ptr<x11_shell::Window> window_;
    std::optional<Ticker> ticker_;
    float base_w_, base_h_;
};

}  // namespace

double desktop_scale() {
    const auto s = x11_shell::desktop_scale();
    return s ? std::clamp(*s, zoom::MIN_SCALE, zoom::MAX_SCALE) : 1.0;
}

OpenResult open_embedded(unsigned long parent, const WindowOptions& options, EditorShared state,
                         RasterSourcePtr source) {
    static const Platform platform{};
    return open_embedded_with(platform, parent, options, std::move(state), std::move(source));
}

OpenResult open_embedded_with(const Platform& platform, unsigned long parent, const WindowOptions& options,
                              EditorShared state, RasterSourcePtr source) {
    const auto [w, h] = zoom::physical_size(options.width, options.height, options.zoom, options.scale);
    const x11_shell::Settings settings{options.title, w, h, options.scale};
    if (parent == 0) return std::string(messages::INVALID_PARENT) + messages::PARENT_ZERO;
    if (parent > 0xffffffffUL) return std::string(messages::INVALID_PARENT) + messages::PARENT_TOO_WIDE;
    Opening opening{.platform = platform,
                    .options = options,
                    .state = state,
                    .source = source,
                    .thread = std::this_thread::get_id(),
                    .ticker = std::nullopt};
    auto opened =
        platform.open_child(parent, settings, [&opening](x11_shell::Context& c) { return build(c, opening); });
    if (auto* err = std::get_if<std::string>(&opened)) return std::move(*err);
    auto& window = std::get<std::unique_ptr<x11_shell::Window>>(opened);
    if (!opening.ticker) return std::string(messages::BUILDER_ON_OTHER_THREAD);
    return std::unique_ptr<EmbeddedWindow>(
        std::make_unique<Embedded>(std::move(window), *opening.ticker, options.width, options.height));
}

}  // namespace ondrel_host_native::window
