#pragma once
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ondrel-bridge/testing/null_link.h"
#include "ondrel-host-native/window.h"
#include "ondrel/editor/editor_state.h"

// A window shell, a surface and a view that record what the editor window asks of them.
namespace fakes {

namespace xs = x11_shell;
namespace in = ondrel_core::input;

struct Surface final : xs::Surface {
    struct Log {
        std::vector<std::vector<xs::Damage>> presents;
        std::vector<std::uint32_t> pixels;
        std::uint32_t width = 0, height = 0, age = 0;
    };
    explicit Surface(Log& log) : log(log) {}
    xs::Error resize(std::uint32_t w, std::uint32_t h) override {
        log.pixels.assign(std::size_t{w} * h, 0xdeadbeef);
        log.width = w;
        log.height = h;
        log.age = 0;
        return std::nullopt;
    }
    std::variant<xs::Buffer, std::string> buffer() override {
        return xs::Buffer{{log.pixels.data(), log.pixels.size()}, log.width, log.height, log.age};
    }
    xs::Error present(std::span<const xs::Damage> d) override {
        log.presents.emplace_back(d.begin(), d.end());
        log.age = 1;
        return std::nullopt;
    }
    Log& log;
};

struct View final : ondrel_host_native::window::View {
    struct Log {
        int ticks = 0, renders = 0, cancels = 0;
        std::vector<in::RawKind> handled;
        double scale = 0;
        bool wants_keys = false;
        in::Cursor cursor = in::Cursor::Arrow;
        std::string badge;
        bool damage = true;
        std::function<void()> on_handle;  // runs inside handle (re-entrant callbacks)
        bool alive = false;
    };
    explicit View(Log& log) : log(log) { log.alive = true; }
    ~View() override { log.alive = false; }
    void tick(double) override { ++log.ticks; }
    void handle(const in::RawKind& e, double) override {
        log.handled.push_back(e);
        if (log.on_handle) log.on_handle();
    }
    in::Cursor cursor() override { return log.cursor; }
    bool wants_keys() const override { return log.wants_keys; }
    std::vector<ondrel_core::geom::IRect> render(::raster::PixmapMut frame) override {
        ++log.renders;
        if (!log.damage) return {};
        log.damage = false;
        frame.fill(::raster::Color::from_rgba8(0x12, 0x34, 0x56, 0xff));
        return {{0, 0, 4, 4}};
    }
    void set_scale(double s) override {
        log.scale = s;
        log.damage = true;
    }
    std::pair<std::uint32_t, std::uint32_t> frame_size() const override {
        return {static_cast<std::uint32_t>(std::round(1060 * log.scale)),
                static_cast<std::uint32_t>(std::round(586 * log.scale))};
    }
    bool has_damage() const override { return log.damage; }
    void set_badge(std::string_view t) override {
        log.badge = t;
        log.damage = true;
    }
    void cancel() override { ++log.cancels; }
    Log& log;
};

struct Shell;

struct Window final : xs::Window, xs::Context {
    explicit Window(Shell& s) : shell(s) {}
    ~Window() override;
    xs::Error show() override;
    xs::Error hide() override;
    xs::Error resize(std::uint32_t w, std::uint32_t h) override;
    xs::Error resize(double, double) override { return "the editor window sizes in pixels"; }
    void set_scale(double s) override;
    void pump() override {}
    int fd() const override { return -1; }
    bool alive() const override { return true; }
    std::pair<std::uint32_t, std::uint32_t> parent_size() const override { return {2300, 1300}; }
    void request_redraw() override;
    xs::Error set_cursor(xs::MouseCursor c) override;
    xs::WindowInfo size() const override { return {1060, 586, 1.0}; }
    std::optional<double> scale_factor() const override;
    xs::Error add_timer(std::uint32_t id, std::uint32_t period) override;
    xs::Handles handles() const override { return {}; }
    void want_keyboard(bool on) override;
    void take_keyboard_back(bool any_top_level) override;
    bool handed_on_key() override;
    Shell& shell;
    std::unique_ptr<xs::Handler> handler;
};

// One per test; the free functions the editor window is given find it here.
struct Shell {
    static inline Shell* current = nullptr;
    Shell() { current = this; }
    ~Shell() { current = nullptr; }

    bool build_elsewhere = false;
    std::optional<double> scale;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> resizes;  // physical pixels, the first at opening
    std::vector<xs::MouseCursor> cursors;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> timers;
    int redraws = 0, shows = 0, hides = 0, windows = 0;
    std::vector<bool> keyboard_wishes;  // want_keyboard's calls
    std::vector<bool> takes_back;       // take_keyboard_back's calls: whether from any top-level window
    int handed_on = 0;                  // keys the shell handed on to the host, not yet passed back
    xs::Handler* handler = nullptr;
    Surface::Log surface;
    View::Log view;

    static xs::OpenResult open(std::uint64_t, const xs::Settings& settings, const xs::Builder& builder) {
        auto w = std::make_unique<Window>(*current);
        ++current->windows;
        current->resizes.emplace_back(settings.width, settings.height);
        current->scale = settings.scale;
        xs::BuildResult built;
        if (current->build_elsewhere) {
            std::thread([&] { built = builder(*w); }).join();
        } else {
            built = builder(*w);
        }
        if (auto* e = std::get_if<std::string>(&built)) return *e;
        w->handler = std::move(std::get<std::unique_ptr<xs::Handler>>(built));
        current->handler = w->handler.get();
        return std::unique_ptr<xs::Window>(std::move(w));
    }
    static std::variant<std::unique_ptr<xs::Surface>, std::string> surface_maker(const xs::Handles&) {
        return std::unique_ptr<xs::Surface>(std::make_unique<Surface>(current->surface));
    }
    static std::unique_ptr<ondrel_host_native::window::View> view_maker(base::Shared<ondrel::editor::EditorState>,
                                                                        ondrel_host_native::window::RasterSourcePtr) {
        return std::make_unique<View>(current->view);
    }
    static constexpr ondrel_host_native::window::Platform PLATFORM{&open, &surface_maker, &view_maker};
};

inline Window::~Window() {
    handler.reset();
    shell.handler = nullptr;
    --shell.windows;
}
inline xs::Error Window::show() {
    ++shell.shows;
    return std::nullopt;
}
inline xs::Error Window::hide() {
    ++shell.hides;
    return std::nullopt;
}
inline xs::Error Window::resize(std::uint32_t w, std::uint32_t h) {
    shell.resizes.emplace_back(w, h);
    return std::nullopt;
}
inline void Window::set_scale(double s) { shell.scale = s; }
inline void Window::request_redraw() { ++shell.redraws; }
inline xs::Error Window::set_cursor(xs::MouseCursor c) {
    shell.cursors.push_back(c);
    return std::nullopt;
}
inline std::optional<double> Window::scale_factor() const { return shell.scale; }
inline void Window::want_keyboard(bool on) { shell.keyboard_wishes.push_back(on); }
inline void Window::take_keyboard_back(bool any_top_level) { shell.takes_back.push_back(any_top_level); }
inline bool Window::handed_on_key() {
    if (shell.handed_on == 0) return false;
    --shell.handed_on;
    return true;
}
inline xs::Error Window::add_timer(std::uint32_t id, std::uint32_t period) {
    shell.timers.emplace_back(id, period);
    return std::nullopt;
}

inline const ondrel_core::layout::Layout LAYOUT{{}, {}, 1060.0f, 586.0f};

// An editor state over no parameters.
inline base::Shared<ondrel::editor::EditorState> editor_state() {
    return base::Shared<ondrel::editor::EditorState>::make(LAYOUT, ondrel_model::param::ParamTable{},
                                                           std::vector<ondrel_model::binding::BoxedBinding>{},
                                                           std::make_unique<ondrel_bridge::testing::NullLink>());
}

}  // namespace fakes
