/*
 * Starts a private session bus as a dbus-daemon child and serves a desktop portal of its own on
 * it, for tests of the portal back end. PrivateBus writes a bus config into a directory, spawns
 * the daemon in a new process group and reads the address it prints; stop() kills that whole
 * group. FakePortal connects to the address, takes the portal's well-known name and, on its own
 * thread, records each FileChooser call and each Request.Close, then answers with a request path
 * and, if told to, a Response signal. A second connection, the forger, sends competing replies and
 * Response signals around the portal's own, as set by Answer. calls() is read from the test's
 * thread while the serving thread appends under a mutex.
 */
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/testing/process_group.h"
#include "platform/dialogs/dbus_api.h"
#include "platform/dialogs/tests/support.h"

// Declared so posix_spawnp can hand the test process's own environment to the daemon.
extern char** environ;

// A private session bus (a dbus-daemon child, in a process group with the services it starts) and a
// fake desktop portal whose file chooser records every call and answers as told.
namespace dialogs_test {

// Owns at most one dbus-daemon; pid_ of zero means none is running (the pipe or spawn failed, or
// it was stopped), and address_ then stays empty.
class PrivateBus {
public:
    // `start_wait`: how long the bus waits for a service it starts (its own default when zero).
    explicit PrivateBus(const fs::path& dir, std::chrono::milliseconds start_wait = {}) {
        // Created before the config is written so the servicedir entry names a directory that
        // exists, even with no service files in it.
        const fs::path services = dir / "services";
        fs::create_directories(services);
        const fs::path config = dir / "bus.conf";
        // The service_start_timeout limit is written only for a positive start_wait, e.g. 500 ms
        // gives a limit of 500; the policy lets any peer own any name, send to any destination and
        // eavesdrop.
        std::ofstream(config) << "<busconfig><type>session</type><listen>unix:dir=" << dir.string()
                              << "</listen><auth>EXTERNAL</auth><servicedir>" << services.string() << "</servicedir>"
                              << (start_wait.count() > 0
                                      ? fmt::format("<limit name=\"service_start_timeout\">{}</limit>",
                                                    start_wait.count())
                                      : "")
                              << "<policy context=\"default\"><allow send_destination=\"*\" "
                                 "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                                 "</busconfig>\n";
        int out[2];
        // O_CLOEXEC keeps both pipe ends out of the daemon except the write end dup2'd onto its
        // stdout, since dup2 clears that flag on the new descriptor; on failure pid_ stays zero.
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // A group of its own, which the services it starts join: stop() ends them all with it.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        // Group id 0 with POSIX_SPAWN_SETPGROUP gives the child a new group whose id equals its
        // pid, which is why stop() can signal -pid_.
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        const std::string config_arg = "--config-file=" + config.string();
        // --nofork keeps the daemon as the spawned child, so pid_ is the daemon itself;
        // --print-address=1 writes its address to the pipe.
        const char* argv[] = {"dbus-daemon", config_arg.c_str(), "--nofork", "--print-address=1", nullptr};
        // Resetting pid_ on failure skips the read loop below and makes stop() do nothing.
        if (::posix_spawnp(&pid_, "dbus-daemon", &actions, &attr, const_cast<char**>(argv), environ) != 0) pid_ = 0;
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // The parent's write end is already closed, so read reaches end of file if the daemon
        // exits silently; the address is the first line, read byte by byte, without its newline.
        char c;
        while (pid_ != 0 && ::read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
        ::close(out[0]);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    ~PrivateBus() { stop(); }
    // Ends the bus and every service it started, and waits until they have all ended; its clients
    // lose their connections.
    void stop() {
        // Zero after a first stop(), so the destructor's call after an explicit stop() does
        // nothing.
        if (pid_ == 0) return;
        ::kill(-pid_, SIGKILL);
        base::testing::end_group(pid_);
        pid_ = 0;
    }
    const std::string& address() const noexcept { return address_; }

private:
    pid_t pid_ = 0;
    std::string address_;
};

class FakePortal {
public:
    // How another peer answers the portal's call before the portal does.
    enum class Forgery : std::uint8_t { None, Return, Error };
    struct Answer {
        bool respond = true;  // false: the dialog stays open until closed
        // Sent as the first argument of every Response signal, the portal's and the forger's
        // alike.
        std::uint32_t code = 0;
        std::vector<std::string> uris;
        // Not empty: another peer on the bus answers first with this URI, before and after the
        // portal's reply, both to the caller alone and to everyone; the portal answers after it.
        std::string forged;
        // How long the portal takes to answer the call itself (a portal busy elsewhere).
        int reply_delay_ms = 0;
        // Not None: that peer also answers the call itself, first: with a request path of its own
        // (where it then sends a Response with the forged URI), or with an error.
        Forgery forge_call = Forgery::None;
    };

    // If the D-Bus API cannot be loaded, no connection or thread exists and calls() stays empty;
    // errors from registering or taking the name are freed without stopping, and serve() returns
    // at once if conn_ never opened.
    FakePortal(const std::string& address, Answer answer) : answer_(std::move(answer)) {
        d_ = file_dialogs::dbus::api();
        if (d_ == nullptr) return;
        DBusError err;
        d_->dbus_error_init(&err);
        conn_ = d_->dbus_connection_open_private(address.c_str(), &err);
        if (conn_ != nullptr) {
            // Keeps losing the bus, as after PrivateBus::stop(), from ending the test process.
            d_->dbus_connection_set_exit_on_disconnect(conn_, false);
            d_->dbus_bus_register(conn_, &err);
            d_->dbus_bus_request_name(conn_, "org.freedesktop.portal.Desktop", 0, &err);
        }
        d_->dbus_error_free(&err);
        d_->dbus_error_init(&err);
        // The forger registers and so gets a unique name of its own, but owns no well-known name,
        // so its messages carry a different sender from the portal's.
        if (!answer_.forged.empty() || answer_.forge_call != Forgery::None) {
            forger_ = d_->dbus_connection_open_private(address.c_str(), &err);
            if (forger_ != nullptr) {
                d_->dbus_connection_set_exit_on_disconnect(forger_, false);
                d_->dbus_bus_register(forger_, &err);
            }
        }
        d_->dbus_error_free(&err);
        // Started last because serve() and handle() read conn_, forger_ and answer_ without
        // locking.
        thread_ = std::thread([this] { serve(); });
    }
    FakePortal(const FakePortal&) = delete;
    FakePortal& operator=(const FakePortal&) = delete;
    // The flag is set and the thread joined before the connections are closed, as the serving
    // thread still uses them; join can wait for a full handle() with its sleeps.
    ~FakePortal() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (DBusConnection* c : {conn_, forger_}) {
            if (c == nullptr) continue;
            d_->dbus_connection_close(c);
            d_->dbus_connection_unref(c);
        }
    }

    // A copy taken under the lock: "Close <path>" for each Request.Close and "<member>(<args>)"
    // for each FileChooser call, with args as rendered by text().
    std::vector<std::string> calls() {
        const std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    // A readable form of any value: strings quoted, containers bracketed, dict entries as k: v.
    std::string text(DBusMessageIter* it) {
        std::vector<std::string> parts;
        for (int t; (t = d_->dbus_message_iter_get_arg_type(it)) != DBUS_TYPE_INVALID; d_->dbus_message_iter_next(it)) {
            DBusMessageIter sub;
            switch (t) {
                case DBUS_TYPE_STRING:
                case DBUS_TYPE_OBJECT_PATH: {
                    const char* s = nullptr;
                    d_->dbus_message_iter_get_basic(it, &s);
                    parts.push_back(fmt::format("'{}'", s));
                    break;
                }
                case DBUS_TYPE_BOOLEAN: {
                    dbus_bool_t b = 0;
                    d_->dbus_message_iter_get_basic(it, &b);
                    parts.push_back(b ? "true" : "false");
                    break;
                }
                case DBUS_TYPE_UINT32: {
                    dbus_uint32_t u = 0;
                    d_->dbus_message_iter_get_basic(it, &u);
                    parts.push_back(std::to_string(u));
                    break;
                }
                case DBUS_TYPE_ARRAY:
                    d_->dbus_message_iter_recurse(it, &sub);
                    parts.push_back("[" + text(&sub) + "]");
                    break;
                case DBUS_TYPE_STRUCT:
                    d_->dbus_message_iter_recurse(it, &sub);
                    parts.push_back("(" + text(&sub) + ")");
                    break;
                case DBUS_TYPE_VARIANT:
                    d_->dbus_message_iter_recurse(it, &sub);
                    parts.push_back(text(&sub));
                    break;
                case DBUS_TYPE_DICT_ENTRY: {
                    d_->dbus_message_iter_recurse(it, &sub);
                    const std::string both = text(&sub);
                    const auto comma = both.find(", ");
                    parts.push_back(both.substr(0, comma) + ": " + both.substr(comma + 2));
                    break;
                }
                default: parts.push_back("?");
            }
        }
        std::string out;
        for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? ", " : "") + parts[i];
        return out;
    }

    // Pulls the token out of text()'s rendering: from "['handle_token': 'abc']" it returns "abc",
    // and "none" when the options carry no token.
    static std::string token_of(const std::string& options) {
        const std::string key = "'handle_token': '";
        const auto at = options.find(key);
        if (at == std::string::npos) return "none";
        return options.substr(at + key.size(), options.find('\'', at + key.size()) - at - key.size());
    }

    // Polls with a 10 ms timeout so stop_ is seen soon while idle, and drains every queued message
    // each pass; handle() runs on this thread and blocks it during its sleeps.
    void serve() {
        if (conn_ == nullptr) return;
        while (!stop_) {
            d_->dbus_connection_read_write(conn_, 10);
            while (DBusMessage* msg = d_->dbus_connection_pop_message(conn_)) {
                handle(msg);
                d_->dbus_message_unref(msg);
            }
        }
    }

    void handle(DBusMessage* msg) {
        const char* member = d_->dbus_message_get_member(msg);
        if (member == nullptr) return;  // an error for a reply whose caller has gone
        // Close is recorded by its object path and gets no reply.
        if (d_->dbus_message_is_method_call(msg, "org.freedesktop.portal.Request", "Close")) {
            const std::lock_guard lock(mutex_);
            calls_.push_back(fmt::format("Close {}", d_->dbus_message_get_path(msg)));
            return;
        }
        // Any member of the FileChooser interface is recorded and answered the same way; all other
        // calls are dropped.
        if (!d_->dbus_message_is_method_call(msg, "org.freedesktop.portal.FileChooser", member)) return;
        DBusMessageIter it;
        d_->dbus_message_iter_init(msg, &it);
        const std::string args = text(&it);
        // The handle path follows the portal's pattern: the sender's unique name without its
        // leading ':' and with dots as underscores, then the token; ":1.42" with token "t1" gives
        // .../request/1_42/t1.
        std::string sender = d_->dbus_message_get_sender(msg) + 1;
        for (char& c : sender)
            if (c == '.') c = '_';
        const std::string handle = fmt::format("/org/freedesktop/portal/desktop/request/{}/{}", sender, token_of(args));
        {
            const std::lock_guard lock(mutex_);
            calls_.push_back(fmt::format("{}({})", member, args));
        }
        const char* caller = d_->dbus_message_get_sender(msg);
        // Order of what the caller sees: a forged reply and Response, forged Responses on the real
        // handle, the portal's reply after any delay, the forged Responses again, then after a 100
        // ms pause the portal's own Response.
        forge_answer(msg, caller);
        forge(handle, caller);
        std::this_thread::sleep_for(std::chrono::milliseconds(answer_.reply_delay_ms));
        DBusMessage* reply = d_->dbus_message_new_method_return(msg);
        DBusMessageIter rit;
        d_->dbus_message_iter_init_append(reply, &rit);
        const char* path = handle.c_str();
        d_->dbus_message_iter_append_basic(&rit, DBUS_TYPE_OBJECT_PATH, &path);
        d_->dbus_connection_send(conn_, reply, nullptr);
        d_->dbus_message_unref(reply);
        // Flushed here so the portal's reply is on its way before the next forged signals are
        // sent.
        d_->dbus_connection_flush(conn_);
        forge(handle, caller);
        if (!answer_.forged.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // With respond false no Response is sent, and only a Close from the caller ends the
        // request.
        if (answer_.respond) respond(conn_, handle, answer_.uris, nullptr);
        d_->dbus_connection_flush(conn_);
    }

    // A method return (or error) for the caller's call, sent by another peer: the bus passes on
    // replies nobody asked it for.
    void forge_answer(DBusMessage* call, const char* caller) {
        // The return built from the call carries the call's serial and goes to its sender, so the
        // bus passes it on as a reply; its Response goes to the caller alone on a path that
        // differs from the real handle, and the 50 ms pause lets both arrive before the portal
        // works further.
        if (forger_ == nullptr || answer_.forge_call == Forgery::None) return;
        const std::string path = "/org/freedesktop/portal/desktop/request/forged";
        DBusMessage* reply = nullptr;
        if (answer_.forge_call == Forgery::Error) {
            reply = d_->dbus_message_new_error(call, "org.freedesktop.DBus.Error.Failed", "forged");
        } else {
            reply = d_->dbus_message_new_method_return(call);
            DBusMessageIter it;
            d_->dbus_message_iter_init_append(reply, &it);
            const char* p = path.c_str();
            d_->dbus_message_iter_append_basic(&it, DBUS_TYPE_OBJECT_PATH, &p);
        }
        d_->dbus_connection_send(forger_, reply, nullptr);
        d_->dbus_message_unref(reply);
        respond(forger_, path, {answer_.forged}, caller);
        d_->dbus_connection_flush(forger_);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    // Sends the forged URI twice on the real handle: once addressed to the caller, once with no
    // destination so every listener may receive it.
    void forge(const std::string& handle, const char* caller) {
        if (forger_ == nullptr || answer_.forged.empty()) return;
        respond(forger_, handle, {answer_.forged}, caller);
        respond(forger_, handle, {answer_.forged}, nullptr);
        d_->dbus_connection_flush(forger_);
    }

    // Builds Response(u code, a{sv} {"uris": as uris}); a null destination leaves the signal
    // broadcast, otherwise it goes to that peer only.
    void respond(DBusConnection* conn, const std::string& handle, const std::vector<std::string>& uris,
                 const char* destination) {
        DBusMessage* signal = d_->dbus_message_new_signal(handle.c_str(), "org.freedesktop.portal.Request", "Response");
        DBusMessageIter it, dict, entry, variant, array;
        d_->dbus_message_iter_init_append(signal, &it);
        d_->dbus_message_iter_append_basic(&it, DBUS_TYPE_UINT32, &answer_.code);
        d_->dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &dict);
        d_->dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        const char* key = "uris";
        d_->dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
        d_->dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "as", &variant);
        d_->dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "s", &array);
        // A header field, so setting it between the appends does not alter the body being built.
        if (destination != nullptr) d_->dbus_message_set_destination(signal, destination);
        for (const auto& u : uris) {
            const char* s = u.c_str();
            d_->dbus_message_iter_append_basic(&array, DBUS_TYPE_STRING, &s);
        }
        d_->dbus_message_iter_close_container(&variant, &array);
        d_->dbus_message_iter_close_container(&entry, &variant);
        d_->dbus_message_iter_close_container(&dict, &entry);
        d_->dbus_message_iter_close_container(&it, &dict);
        d_->dbus_connection_send(conn, signal, nullptr);
        d_->dbus_message_unref(signal);
    }

    // Null when the D-Bus API is unavailable, in which case nothing else is set up.
    const file_dialogs::dbus::Api* d_ = nullptr;
    DBusConnection* conn_ = nullptr;
    // Stays null unless Answer asks for a forged URI or a forged call answer.
    DBusConnection* forger_ = nullptr;
    Answer answer_;
    // Set by the destructor on the owning thread and read by serve() on the serving thread.
    std::atomic<bool> stop_{false};
    // Guards calls_ only; every other field is set before the thread starts.
    std::mutex mutex_;
    std::vector<std::string> calls_;
    std::thread thread_;
};

}  // namespace dialogs_test
