// The desktop portal's file chooser (org.freedesktop.portal.FileChooser) over a connection of our
// own to the session bus.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/fn_ref.h"
#include "base/text.h"
#include "platform/dialogs/bus_socket.h"
#include "platform/dialogs/dbus_api.h"
#include "platform/dialogs/messages.h"
#include "platform/dialogs/runners.h"

namespace file_dialogs::detail {

namespace {

constexpr const char* PORTAL = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* CHOOSER = "org.freedesktop.portal.FileChooser";
constexpr const char* REQUEST = "org.freedesktop.portal.Request";
constexpr const char* BUS = "org.freedesktop.DBus";
constexpr const char* BUS_PATH = "/org/freedesktop/DBus";
// How long a dropped dialog may spend handing its Close to the bus.
constexpr auto CLOSE_GRACE = std::chrono::milliseconds(40);
// Messages kept while a call waits: only the request's Response is ever wanted, and only once.
constexpr std::size_t MAX_KEPT = 4;

// Waits on the bus for the next message, keeping the few wanted ones that arrive while a call
// waits for its answer. Every wait also watches the stop, so a stop is seen at once whatever the
// bus does.
class Waiter {
public:
    using Status = BusSocket::Status;
    struct Answer {
        Status status = Status::Lost;
        std::optional<Message> reply;  // a method return (an error reply counts as none)
        bool too_large = false;        // the answer was too large to read
    };

    Waiter(BusSocket& socket, const Stop& stop) : socket_(socket), stop_(stop) {}

    // The next incoming message, waiting at most until `deadline`.
    Status next(std::optional<Message>& out, std::optional<Clock::time_point> deadline) {
        for (;;) {
            if (stop_.requested()) return Status::Stopped;
            if (!held_.empty()) {
                out.emplace(std::move(held_.front()));
                held_.pop_front();
                return Status::Ok;
            }
            if (auto in = socket_.pop()) {
                out.emplace(std::move(*in));
                return Status::Ok;
            }
            if (const Status s = socket_.wait(deadline); s != Status::Ok) return s;
        }
    }

    // Sends a call and waits for its answer from `from`. Of the other messages that arrive
    // meanwhile, the first few that `keep` wants are kept for later; the rest (a reply someone
    // else sends with the call's serial among them) are dropped as they come.
    Answer call(const Message& msg, const std::string& from, Clock::duration timeout,
                base::FnRef<bool(const Message&)> keep = keep_none) {
        const std::uint32_t serial = socket_.send(msg);
        if (serial == 0) return {};
        const auto deadline = Clock::now() + timeout;
        std::vector<Message> others;
        Answer answer;
        for (;;) {
            std::optional<Message> in;
            answer.status = next(in, deadline);
            if (answer.status != Status::Ok) break;
            if (!answers(*in, serial, from)) {
                if (held_.size() + others.size() < MAX_KEPT && keep(*in)) others.push_back(std::move(*in));
                continue;
            }
            answer.too_large = in->too_large();
            if (in->type() == DBUS_MESSAGE_TYPE_METHOD_RETURN && !answer.too_large)
                answer.reply.emplace(std::move(*in));
            break;
        }
        for (auto& m : others) held_.push_back(std::move(m));
        return answer;
    }

    // Hands what is still queued to the bus, for a short while at most.
    void flush_briefly() { socket_.flush(Clock::now() + CLOSE_GRACE); }

private:
    static constexpr auto keep_none = [](const Message&) { return false; };

    // Whether `m` answers call `serial`: a method return from `from`, or an error from `from` or
    // from the bus itself (the bus names every sender, so neither can be forged by a peer).
    static bool answers(const Message& m, std::uint32_t serial, const std::string& from) {
        const char* sender = m.sender();
        if (sender == nullptr || m.reply_serial() != serial) return false;
        const int type = m.type();
        if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN) return from == sender;
        return type == DBUS_MESSAGE_TYPE_ERROR && (from == sender || std::string_view(sender) == BUS);
    }

    BusSocket& socket_;
    const Stop& stop_;
    std::deque<Message> held_;
};

// Appends values to a message; every text is cleaned to valid UTF-8 without NUL first.
class Writer {
public:
    Writer(const dbus::Api& d, DBusMessageIter* it) : d_(d), it_(it) {}

    void string(std::string_view s) const {
        const std::string clean = clean_text(s);
        const char* p = clean.c_str();
        d_.dbus_message_iter_append_basic(it_, DBUS_TYPE_STRING, &p);
    }
    void boolean(bool b) const {
        const dbus_bool_t v = b ? 1 : 0;
        d_.dbus_message_iter_append_basic(it_, DBUS_TYPE_BOOLEAN, &v);
    }
    void uint32(std::uint32_t u) const { d_.dbus_message_iter_append_basic(it_, DBUS_TYPE_UINT32, &u); }
    template <class F>
    void container(int type, const char* signature, F&& f) const {
        DBusMessageIter sub;
        d_.dbus_message_iter_open_container(it_, type, signature, &sub);
        f(Writer(d_, &sub));
        d_.dbus_message_iter_close_container(it_, &sub);
    }
    // One "name → variant" entry of an a{sv}.
    template <class F>
    void entry(const char* key, const char* signature, F&& f) const {
        container(DBUS_TYPE_DICT_ENTRY, nullptr, [&](const Writer& e) {
            e.string(key);
            e.container(DBUS_TYPE_VARIANT, signature, f);
        });
    }
    // (sa(us)): a filter name and its glob patterns.
    void filter(const Filter& f) const {
        container(DBUS_TYPE_STRUCT, nullptr, [&](const Writer& s) {
            s.string(f.name);
            s.container(DBUS_TYPE_ARRAY, "(us)", [&](const Writer& a) {
                for (const auto& ext : f.extensions)
                    a.container(DBUS_TYPE_STRUCT, nullptr, [&](const Writer& p) {
                        p.uint32(0);  // a glob
                        p.string("*." + ext);
                    });
            });
        });
    }

private:
    const dbus::Api& d_;
    DBusMessageIter* it_;
};

// A unique connection name as the portal's request paths carry it: ":1.42" → "1_42".
std::string sender_part(const std::string& unique_name) {
    std::string s = unique_name.substr(1);
    for (char& c : s)
        if (c == '.') c = '_';
    return s;
}

// Names and paths from the bus are checked before any message carries them: libdbus aborts the
// process on an invalid one. A unique name must also make a request path, as the portal forms
// one from ours; so no hyphen, which bus names allow and paths do not.
bool valid_unique_name(const dbus::Api& d, const char* name) {
    return name != nullptr && name[0] == ':' && d.dbus_validate_bus_name(name, nullptr) &&
           std::string_view(name).find('-') == std::string_view::npos;
}
bool valid_path(const dbus::Api& d, const char* path) { return path != nullptr && d.dbus_validate_path(path, nullptr); }

// The Response signal's (code, first URI).
struct Response {
    std::uint32_t code = 2;
    std::optional<std::string> uri;
    bool valid = true;  // false: the URI is not valid UTF-8
};

std::optional<Response> read_response(const dbus::Api& d, DBusMessage* msg) {
    DBusMessageIter it;
    if (!d.dbus_message_iter_init(msg, &it) || d.dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_UINT32)
        return std::nullopt;
    Response r;
    d.dbus_message_iter_get_basic(&it, &r.code);
    if (!d.dbus_message_iter_next(&it) || d.dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY) return r;
    DBusMessageIter dict;
    d.dbus_message_iter_recurse(&it, &dict);
    while (d.dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY) {
        DBusMessageIter entry;
        d.dbus_message_iter_recurse(&dict, &entry);
        const char* key = nullptr;
        if (d.dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_STRING) {
            d.dbus_message_iter_get_basic(&entry, &key);
            d.dbus_message_iter_next(&entry);
        }
        if (key != nullptr && std::string_view(key) == "uris" &&
            d.dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_VARIANT) {
            DBusMessageIter variant, uris;
            d.dbus_message_iter_recurse(&entry, &variant);
            if (d.dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_ARRAY) {
                d.dbus_message_iter_recurse(&variant, &uris);
                if (d.dbus_message_iter_get_arg_type(&uris) == DBUS_TYPE_STRING) {
                    const char* uri = nullptr;
                    d.dbus_message_iter_get_basic(&uris, &uri);
                    if (uri != nullptr && !d.dbus_validate_utf8(uri, nullptr)) r.valid = false;
                    if (uri != nullptr && r.valid) r.uri = uri;
                }
            }
        }
        d.dbus_message_iter_next(&dict);
    }
    return r;
}

// The first string argument of a message, or none.
const char* string_arg(const dbus::Api& d, DBusMessage* msg, int type = DBUS_TYPE_STRING) {
    DBusMessageIter it;
    if (!d.dbus_message_iter_init(msg, &it) || d.dbus_message_iter_get_arg_type(&it) != type) return nullptr;
    const char* s = nullptr;
    d.dbus_message_iter_get_basic(&it, &s);
    return s;
}

std::atomic<std::uint64_t> next_token{0};

Outcome dialog_failed() { return Failed{std::string(messages::DIALOG_FAILED)}; }
Outcome no_dialog() { return Failed{std::string(messages::NO_DIALOG)}; }

// What the portal's Response means.
Outcome outcome_of(const std::optional<Response>& response) {
    if (!response) return dialog_failed();
    if (!response->valid) return no_dialog();
    if (response->code == 1) return Cancelled{};
    if (response->code != 0 || !response->uri) return dialog_failed();
    auto local = file_uri_path(*response->uri);
    if (!local)
        return Failed{
            fmt::format(fmt::runtime(messages::NOT_A_LOCAL_FILE), base::shown_name(clean_text(*response->uri)))};
    return Chosen{std::move(*local)};
}

// One file chooser request, step by step. A step that cannot go on leaves the dialog's end in
// `end_`: cancelled when the dialog was dropped, none when there is no portal to ask (then the
// next back end is tried).
class PortalRequest {
public:
    PortalRequest(const dbus::Api& d, const Request& request, const PortalWaits& waits, const Stop& stop)
        : d_(d), request_(request), waits_(waits), socket_(d, stop), bus_(socket_, stop) {}

    std::optional<Outcome> run(const std::string& address) {
        if (!connect(address) || !find_portal() || !open_dialog()) return end_;
        return await_response();
    }

private:
    using Status = Waiter::Status;

    // Joins the bus and learns our own unique name.
    bool connect(const std::string& address) {
        const Status opened = socket_.open(address, Clock::now() + waits_.call);
        if (opened != Status::Ok) return give_up(opened);
        const auto hello = bus_.call(to_bus("Hello", [](const Writer&) {}), BUS, waits_.call);
        if (hello.too_large) return refuse();
        const char* me = hello.reply ? string_arg(d_, hello.reply->get()) : nullptr;
        if (me == nullptr) return give_up(hello.status);
        if (!valid_unique_name(d_, me)) return refuse();
        me_ = me;
        return true;
    }

    // The portal's unique name, asked of the bus: only what that name sends counts. A portal that
    // is not running is started first; a name nobody can start means no portal.
    bool find_portal() {
        const auto owner_call = [&] {
            return bus_.call(to_bus("GetNameOwner", [](const Writer& w) { w.string(PORTAL); }), BUS, waits_.call);
        };
        auto owner = owner_call();
        if (owner.too_large) return refuse();
        if (!owner.reply) {
            const auto started = bus_.call(to_bus("StartServiceByName",
                                                  [](const Writer& w) {
                                                      w.string(PORTAL);
                                                      w.uint32(0);
                                                  }),
                                           BUS, waits_.start);
            if (started.too_large) return refuse();
            if (!started.reply) return give_up(started.status);
            owner = owner_call();
            if (owner.too_large) return refuse();
        }
        const char* name = owner.reply ? string_arg(d_, owner.reply->get()) : nullptr;
        if (name == nullptr) return give_up(owner.status);
        if (!valid_unique_name(d_, name)) return refuse();
        owner_ = name;
        return true;
    }

    // Asks the portal for the dialog and learns the path its Response will come from.
    bool open_dialog() {
        const std::string token = fmt::format("qel{}", next_token.fetch_add(1) + 1);
        handle_ = fmt::format("{}/request/{}/{}", PORTAL_PATH, sender_part(me_), token);
        if (!valid_path(d_, handle_.c_str())) return refuse();
        watch();
        const auto opened =
            bus_.call(chooser_call(token), owner_, waits_.call, [this](const Message& m) { return is_response(m); });
        if (opened.status == Status::Stopped) {
            end_ = close_request();
            return false;
        }
        if (opened.too_large) return refuse();
        if (!opened.reply) return false;  // no file chooser behind the name
        if (const char* path = string_arg(d_, opened.reply->get(), DBUS_TYPE_OBJECT_PATH);
            path != nullptr && handle_ != path) {
            if (!valid_path(d_, path)) return refuse();
            handle_ = path;
            watch();
        }
        return true;
    }

    std::optional<Outcome> await_response() {
        for (;;) {
            std::optional<Message> in;
            const Status status = bus_.next(in, std::nullopt);
            if (status == Status::Stopped) return close_request();
            if (status != Status::Ok) return dialog_failed();
            // A Response too large to read names no file the dialog could use.
            if (is_response(*in)) return in->too_large() ? no_dialog() : outcome_of(read_response(d_, in->get()));
        }
    }

    // The end of a step that cannot go on.
    bool give_up(Status status) {
        if (status == Status::Stopped) end_ = Cancelled{};
        return false;
    }
    // The end when the bus gave a name or path that no message may carry, or an answer too large
    // to read.
    bool refuse() {
        end_ = no_dialog();
        return false;
    }

    template <class F>
    Message to_bus(const char* method, F&& args) const {
        Message m(d_, d_.dbus_message_new_method_call(BUS, BUS_PATH, BUS, method));
        if (m.get() != nullptr) {
            DBusMessageIter it;
            d_.dbus_message_iter_init_append(m.get(), &it);
            args(Writer(d_, &it));
        }
        return m;
    }

    // Has the bus pass on the portal's Response at the request's path; the match asks for no
    // answer, so it never waits.
    void watch() {
        const std::string rule = fmt::format("type='signal',sender='{}',interface='{}',member='Response',path='{}'",
                                             owner_, REQUEST, handle_);
        const Message add = to_bus("AddMatch", [&](const Writer& w) { w.string(rule); });
        if (add.get() == nullptr) return;
        d_.dbus_message_set_no_reply(add.get(), 1);
        socket_.send(add);
    }

    Message chooser_call(const std::string& token) const {
        const bool save = request_.mode == Mode::Save;
        Message call(d_, d_.dbus_message_new_method_call(owner_.c_str(), PORTAL_PATH, CHOOSER,
                                                         save ? "SaveFile" : "OpenFile"));
        if (call.get() == nullptr) return call;
        DBusMessageIter args;
        d_.dbus_message_iter_init_append(call.get(), &args);
        const Writer w(d_, &args);
        w.string(portal_parent(request_.parent));
        w.string(request_.title);
        w.container(DBUS_TYPE_ARRAY, "{sv}", [&](const Writer& o) {
            o.entry("handle_token", "s", [&](const Writer& v) { v.string(token); });
            o.entry("modal", "b", [&](const Writer& v) { v.boolean(true); });
            if (!save) o.entry("multiple", "b", [&](const Writer& v) { v.boolean(false); });
            o.entry("filters", "a(sa(us))", [&](const Writer& v) {
                v.container(DBUS_TYPE_ARRAY, "(sa(us))", [&](const Writer& a) { a.filter(request_.filter); });
            });
            o.entry("current_filter", "(sa(us))", [&](const Writer& v) { v.filter(request_.filter); });
            if (save && request_.suggested_name)
                o.entry("current_name", "s", [&](const Writer& v) { v.string(*request_.suggested_name); });
        });
        return call;
    }

    bool is_response(const Message& m) const {
        const auto is = [](const char* field, std::string_view want) { return field != nullptr && want == field; };
        return m.type() == DBUS_MESSAGE_TYPE_SIGNAL && is(m.interface(), REQUEST) && is(m.member(), "Response") &&
               is(m.path(), handle_) && is(m.sender(), owner_);
    }

    // Closes the portal's request when the dialog is dropped. Stopped before the portal answered
    // the call, the dialog it may already show sits at the path the token names.
    Outcome close_request() {
        const Message close(d_, d_.dbus_message_new_method_call(owner_.c_str(), handle_.c_str(), REQUEST, "Close"));
        if (socket_.send(close) != 0) bus_.flush_briefly();
        return Cancelled{};
    }

    const dbus::Api& d_;
    const Request& request_;
    const PortalWaits waits_;
    BusSocket socket_;
    Waiter bus_;
    std::string me_, owner_, handle_;
    std::optional<Outcome> end_;
};

}  // namespace

std::string session_bus_address() {
    if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a != nullptr && *a != '\0') return a;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && *run == '/') {
        const std::string socket = std::string(run) + "/bus";
        struct stat st {};
        if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return "unix:path=" + socket;
    }
    return {};
}

std::optional<Outcome> run_portal(const Request& request, const std::string& bus_address, const PortalWaits& waits,
                                  const Stop& stop) {
    const dbus::Api* api = dbus::api();
    if (api == nullptr) return std::nullopt;
    return PortalRequest(*api, request, waits, stop).run(bus_address);
}

}  // namespace file_dialogs::detail
