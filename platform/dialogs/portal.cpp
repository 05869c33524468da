// The desktop portal's file chooser (org.freedesktop.portal.FileChooser) over a private
// connection to the session bus.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/dialogs/dbus_api.h"
#include "platform/dialogs/messages.h"
#include "platform/dialogs/runners.h"

namespace file_dialogs::detail {

namespace {

constexpr const char* PORTAL = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* CHOOSER = "org.freedesktop.portal.FileChooser";
constexpr const char* REQUEST = "org.freedesktop.portal.Request";
constexpr int CALL_TIMEOUT_MS = 5000;
constexpr int WAIT_SLICE_MS = 20;

class Connection {
public:
    Connection(const dbus::Api& d, const std::string& address) : d_(d) {
        DBusError err;
        d_.dbus_error_init(&err);
        conn_ = d_.dbus_connection_open_private(address.c_str(), &err);
        d_.dbus_error_free(&err);
        if (conn_ == nullptr) return;
        // A lost bus must never end the host's process.
        d_.dbus_connection_set_exit_on_disconnect(conn_, false);
        d_.dbus_error_init(&err);
        const bool registered = d_.dbus_bus_register(conn_, &err) != 0;
        d_.dbus_error_free(&err);
        if (!registered) {
            d_.dbus_connection_close(conn_);
            d_.dbus_connection_unref(conn_);
            conn_ = nullptr;
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        if (conn_ == nullptr) return;
        d_.dbus_connection_close(conn_);
        d_.dbus_connection_unref(conn_);
    }
    DBusConnection* get() const noexcept { return conn_; }

private:
    const dbus::Api& d_;
    DBusConnection* conn_ = nullptr;
};

class Message {
public:
    Message(const dbus::Api& d, DBusMessage* m) : d_(d), m_(m) {}
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
    ~Message() {
        if (m_ != nullptr) d_.dbus_message_unref(m_);
    }
    DBusMessage* get() const noexcept { return m_; }

private:
    const dbus::Api& d_;
    DBusMessage* m_;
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

std::string sender_part(const char* unique_name) {
    std::string s = unique_name != nullptr && *unique_name == ':' ? unique_name + 1 : (unique_name ? unique_name : "");
    for (char& c : s)
        if (c == '.') c = '_';
    return s;
}

bool service_present(const dbus::Api& d, DBusConnection* conn) {
    DBusError err;
    d.dbus_error_init(&err);
    bool present = d.dbus_bus_name_has_owner(conn, PORTAL, &err) != 0;
    d.dbus_error_free(&err);
    if (present) return true;
    d.dbus_error_init(&err);
    dbus_uint32_t result = 0;
    present = d.dbus_bus_start_service_by_name(conn, PORTAL, 0, &result, &err) != 0;
    d.dbus_error_free(&err);
    return present;
}

// The Response signal's (code, first URI).
struct Response {
    std::uint32_t code = 2;
    std::optional<std::string> uri;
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
                    if (uri != nullptr) r.uri = uri;
                }
            }
        }
        d.dbus_message_iter_next(&dict);
    }
    return r;
}

void close_request(const dbus::Api& d, DBusConnection* conn, const std::string& handle) {
    Message close(d, d.dbus_message_new_method_call(PORTAL, handle.c_str(), REQUEST, "Close"));
    if (close.get() == nullptr) return;
    d.dbus_connection_send(conn, close.get(), nullptr);
    d.dbus_connection_flush(conn);
}

std::atomic<std::uint64_t> next_token{0};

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

std::optional<Outcome> run_portal(const Request& request, const std::string& bus_address, const Stop& stop) {
    const dbus::Api* api = dbus::api();
    if (api == nullptr) return std::nullopt;
    const dbus::Api& d = *api;
    Connection conn(d, bus_address);
    if (conn.get() == nullptr || !service_present(d, conn.get())) return std::nullopt;

    const std::string token = fmt::format("qel{}", next_token.fetch_add(1) + 1);
    std::string handle =
        fmt::format("{}/request/{}/{}", PORTAL_PATH, sender_part(d.dbus_bus_get_unique_name(conn.get())), token);
    const auto watch = [&](const std::string& path) {
        const std::string rule = fmt::format("type='signal',interface='{}',member='Response',path='{}'", REQUEST, path);
        d.dbus_bus_add_match(conn.get(), rule.c_str(), nullptr);
    };
    watch(handle);

    Message call(d, d.dbus_message_new_method_call(PORTAL, PORTAL_PATH, CHOOSER,
                                                   request.mode == Mode::Save ? "SaveFile" : "OpenFile"));
    if (call.get() == nullptr) return std::nullopt;
    DBusMessageIter args;
    d.dbus_message_iter_init_append(call.get(), &args);
    const Writer w(d, &args);
    w.string(portal_parent(request.parent));
    w.string(request.title);
    w.container(DBUS_TYPE_ARRAY, "{sv}", [&](const Writer& o) {
        o.entry("handle_token", "s", [&](const Writer& v) { v.string(token); });
        o.entry("modal", "b", [&](const Writer& v) { v.boolean(true); });
        if (request.mode == Mode::Open) o.entry("multiple", "b", [&](const Writer& v) { v.boolean(false); });
        o.entry("filters", "a(sa(us))", [&](const Writer& v) {
            v.container(DBUS_TYPE_ARRAY, "(sa(us))", [&](const Writer& a) { a.filter(request.filter); });
        });
        o.entry("current_filter", "(sa(us))", [&](const Writer& v) { v.filter(request.filter); });
        if (request.mode == Mode::Save && request.suggested_name)
            o.entry("current_name", "s", [&](const Writer& v) { v.string(*request.suggested_name); });
    });

    DBusError err;
    d.dbus_error_init(&err);
    Message reply(d, d.dbus_connection_send_with_reply_and_block(conn.get(), call.get(), CALL_TIMEOUT_MS, &err));
    const bool refused = d.dbus_error_is_set(&err) != 0;
    d.dbus_error_free(&err);
    if (refused || reply.get() == nullptr) return std::nullopt;  // no file chooser behind the name
    DBusMessageIter rit;
    if (d.dbus_message_iter_init(reply.get(), &rit) &&
        d.dbus_message_iter_get_arg_type(&rit) == DBUS_TYPE_OBJECT_PATH) {
        const char* path = nullptr;
        d.dbus_message_iter_get_basic(&rit, &path);
        if (path != nullptr && handle != path) {
            handle = path;
            watch(handle);
        }
    }

    for (;;) {
        if (stop.requested()) {
            close_request(d, conn.get(), handle);
            return Cancelled{};
        }
        if (!d.dbus_connection_read_write(conn.get(), WAIT_SLICE_MS))
            return Failed{std::string(messages::DIALOG_FAILED)};
        while (DBusMessage* raw = d.dbus_connection_pop_message(conn.get())) {
            const Message msg(d, raw);
            const char* path = d.dbus_message_get_path(raw);
            if (!d.dbus_message_is_signal(raw, REQUEST, "Response") || path == nullptr || handle != path) continue;
            const auto response = read_response(d, raw);
            if (!response) return Failed{std::string(messages::DIALOG_FAILED)};
            if (response->code == 1) return Cancelled{};
            if (response->code != 0 || !response->uri) return Failed{std::string(messages::DIALOG_FAILED)};
            auto local = file_uri_path(*response->uri);
            if (!local)
                return Failed{fmt::format(fmt::runtime(messages::NOT_A_LOCAL_FILE), clean_text(*response->uri))};
            return Chosen{std::move(*local)};
        }
    }
}

}  // namespace file_dialogs::detail
