#pragma once
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "base/testing/process_group.h"
#include "platform/dialogs/dbus_api.h"
#include "platform/dialogs/tests/support.h"

// A session bus of the test's own making on a unix socket, for what a real bus never sends: it
// greets its clients one after another, answers Hello and GetNameOwner with whatever names it is
// given, and plays the portal behind the owner's name. While the chooser call waits it may flood
// the client with messages addressed to it that have nothing to do with the dialog, and its first
// answers to the chooser may be too large to read, in their body or in their header alone.
namespace dialogs_test {

class ScriptedBus {
public:
    struct Script {
        std::string hello = ":1.7";           // the client's own name, as Hello answers it
        std::string owner = ":1.3";           // the portal's name, as GetNameOwner answers it
        bool answer_chooser = true;           // else the chooser call stays unanswered
        std::size_t small_messages = 0;       // unrelated unicast messages sent while the chooser call waits
        std::size_t huge_bytes = 0;           // the text size of one unrelated signal sent then (0: none)
        bool ready_midway = false;            // ready once half the small messages are sent, not at the end
        std::size_t huge_reply = 0;           // the first chooser call's return carries a text this large too
        std::size_t huge_uri = 0;             // the first Response's URI is this large (0: CHOSEN_URI)
        bool respond_first = false;           // the Response comes before the chooser call's return
        std::size_t huge_field = 0;           // an unrelated signal sent while the chooser call waits has a
                                              // header field this large (0: none)
        std::size_t huge_reply_field = 0;     // so has the first chooser call's return
        std::size_t huge_response_field = 0;  // so has the first Response
    };
    static constexpr const char* CHOSEN_URI = "file:///tmp/portal.preset";

    // Listens at once; serves only after start(), so a child may be forked first.
    ScriptedBus(const fs::path& socket_path, Script script) : script_(std::move(script)), path_(socket_path) {
        d_ = file_dialogs::dbus::api();
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
        if (::bind(listener_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, 4) != 0) {
            ::close(listener_);
            listener_ = -1;
        }
        if (::pipe2(ready_, O_CLOEXEC) != 0) ready_[0] = ready_[1] = -1;
    }
    ScriptedBus(const ScriptedBus&) = delete;
    ScriptedBus& operator=(const ScriptedBus&) = delete;
    ~ScriptedBus() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (const int fd : {listener_, client_, ready_[0], ready_[1]})
            if (fd >= 0) ::close(fd);
    }

    bool listening() const { return d_ != nullptr && listener_ >= 0 && ready_[0] >= 0; }
    std::string address() const { return "unix:path=" + path_.string(); }
    // Becomes readable once the chooser call has arrived and any flood has been read by the client
    // (or is half sent).
    int ready_fd() const { return ready_[0]; }
    void start() {
        thread_ = std::thread([this] { serve(); });
    }

private:
    void serve() {
        for (pollfd p{listener_, POLLIN, 0}; !stop_;) {
            if (::poll(&p, 1, 20) != 1) continue;
            if ((client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) < 0) return;
            serve_client();
            ::close(client_);
            client_ = -1;
            in_.clear();
        }
    }

    // Until the client goes away or sends what is not a message.
    void serve_client() {
        std::string line;
        if (!read_line(line) || line.rfind(std::string("\0AUTH EXTERNAL ", 15), 0) != 0) return;
        if (!send_all("OK 0123456789abcdef0123456789abcdef\r\n") || !read_line(line) || line != "BEGIN") return;
        for (;;) {
            const int have = static_cast<int>(in_.size());
            const int needed = d_->dbus_message_demarshal_bytes_needed(in_.data(), have);
            if (needed < 0) return;
            if (needed == 0 || needed > have) {
                if (!read_more()) return;
                continue;
            }
            DBusError err;
            d_->dbus_error_init(&err);
            DBusMessage* m = d_->dbus_message_demarshal(in_.data(), needed, &err);
            d_->dbus_error_free(&err);
            in_.erase(0, static_cast<std::size_t>(needed));
            if (m == nullptr) return;
            const bool go_on = handle(m);
            d_->dbus_message_unref(m);
            if (!go_on) return;
        }
    }

    bool handle(DBusMessage* m) {
        if (d_->dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_METHOD_CALL) return true;
        const char* member = d_->dbus_message_get_member(m);
        const std::string_view name = member != nullptr ? member : "";
        if (name == "Hello") return reply_string(m, script_.hello);
        if (name == "GetNameOwner") return reply_string(m, script_.owner);
        if (!d_->dbus_message_is_method_call(m, "org.freedesktop.portal.FileChooser", member)) return true;
        ++choosers_;
        if (!flood()) return false;
        if (script_.answer_chooser) return answer_chooser(m);
        return script_.ready_midway || ready();
    }
    bool ready() { return ::write(ready_[1], "x", 1) == 1; }

    bool reply_string(DBusMessage* call, const std::string& text) {
        DBusMessage* r = d_->dbus_message_new_method_return(call);
        DBusMessageIter it;
        d_->dbus_message_iter_init_append(r, &it);
        const char* s = text.c_str();
        d_->dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &s);
        return send_message(r, "org.freedesktop.DBus");
    }

    // Answers with a request path other than the one the token names, then responds there; or, to
    // respond first, responds at the path the token names and then answers with it.
    bool answer_chooser(DBusMessage* call) {
        const bool first = choosers_ == 1;
        std::string sender = script_.hello.substr(1);
        std::replace(sender.begin(), sender.end(), '.', '_');
        const std::string path = script_.respond_first
                                     ? "/org/freedesktop/portal/desktop/request/" + sender + "/" + token_of(call)
                                     : "/org/freedesktop/portal/desktop/request/scripted/1";
        DBusMessage* r = d_->dbus_message_new_method_return(call);
        DBusMessageIter it;
        d_->dbus_message_iter_init_append(r, &it);
        const char* p = path.c_str();
        d_->dbus_message_iter_append_basic(&it, DBUS_TYPE_OBJECT_PATH, &p);
        const std::string padding(first ? script_.huge_reply : 0, 'p');
        const char* pad = padding.c_str();
        if (!padding.empty()) d_->dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &pad);
        const std::string huge = first && script_.huge_uri > 0 ? "file:///" + std::string(script_.huge_uri, 'u') : "";
        DBusMessage* response = chosen(path, huge.empty() ? CHOSEN_URI : huge.c_str());
        // Both are marshalled (and so let go of) before either is sent, as the client may go after the first.
        std::string answer = marshal(r, script_.owner.c_str()), responded = marshal(response, script_.owner.c_str());
        if (first) {
            answer = with_field(std::move(answer), script_.huge_reply_field);
            responded = with_field(std::move(responded), script_.huge_response_field);
        }
        if (script_.respond_first) std::swap(answer, responded);
        return send_all(answer) && send_all(responded);
    }

    // The Response signal at `path` with one URI.
    DBusMessage* chosen(const std::string& path, const char* uri) {
        DBusMessage* s = d_->dbus_message_new_signal(path.c_str(), "org.freedesktop.portal.Request", "Response");
        DBusMessageIter args, dict, entry, variant, array;
        d_->dbus_message_iter_init_append(s, &args);
        const dbus_uint32_t code = 0;
        d_->dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &code);
        d_->dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &dict);
        d_->dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        const char* key = "uris";
        d_->dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
        d_->dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "as", &variant);
        d_->dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "s", &array);
        d_->dbus_message_iter_append_basic(&array, DBUS_TYPE_STRING, &uri);
        d_->dbus_message_iter_close_container(&variant, &array);
        d_->dbus_message_iter_close_container(&entry, &variant);
        d_->dbus_message_iter_close_container(&dict, &entry);
        d_->dbus_message_iter_close_container(&args, &dict);
        return s;
    }

    // The "handle_token" option of a chooser call (its third argument).
    std::string token_of(DBusMessage* call) {
        DBusMessageIter it, options, entry, value;
        d_->dbus_message_iter_init(call, &it);
        d_->dbus_message_iter_next(&it);
        d_->dbus_message_iter_next(&it);
        for (d_->dbus_message_iter_recurse(&it, &options);
             d_->dbus_message_iter_get_arg_type(&options) == DBUS_TYPE_DICT_ENTRY;
             d_->dbus_message_iter_next(&options)) {
            const char* key = nullptr;
            const char* token = nullptr;
            d_->dbus_message_iter_recurse(&options, &entry);
            d_->dbus_message_iter_get_basic(&entry, &key);
            d_->dbus_message_iter_next(&entry);
            d_->dbus_message_iter_recurse(&entry, &value);
            if (std::string_view(key) != "handle_token") continue;
            d_->dbus_message_iter_get_basic(&value, &token);
            return token;
        }
        return {};
    }

    // Signals and stale method returns from another peer, addressed to the client, then one huge
    // signal; waits until the client has read them all.
    bool flood() {
        if (script_.small_messages > 0) {
            std::string batch;
            const std::string noise = marshal(noise_signal(std::string(100, 'n')));
            const std::string returned = marshal(stale_return());
            for (std::size_t i = 0; i < 1000; ++i) batch += i % 4 == 3 ? returned : noise;
            for (std::size_t sent = 0; sent < script_.small_messages; sent += 1000) {
                if (!send_all(batch)) return false;
                if (script_.ready_midway && sent == script_.small_messages / 2 && !ready()) return false;
            }
        }
        if (script_.huge_bytes > 0 && !send_huge(script_.huge_bytes)) return false;
        if (script_.huge_field > 0 && !send_all(with_field(marshal(noise_signal("x")), script_.huge_field)))
            return false;
        if (script_.small_messages == 0 && script_.huge_bytes == 0 && script_.huge_field == 0) return true;
        // The client has read everything once the socket holds nothing unread.
        for (int unread = 1; unread > 0;) {
            if (stop_ || ::ioctl(client_, SIOCOUTQ, &unread) != 0) return false;
            if (unread > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    DBusMessage* noise_signal(const std::string& text) {
        DBusMessage* s = d_->dbus_message_new_signal("/noise", "org.example.Noise", "Tick");
        d_->dbus_message_set_destination(s, script_.hello.c_str());
        DBusMessageIter it;
        d_->dbus_message_iter_init_append(s, &it);
        const char* p = text.c_str();
        d_->dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &p);
        return s;
    }

    // A method return for a call the client never made.
    DBusMessage* stale_return() {
        DBusMessage* call = d_->dbus_message_new_method_call(script_.hello.c_str(), "/noise", "org.example.Noise", "X");
        d_->dbus_message_set_serial(call, 99);
        DBusMessage* r = d_->dbus_message_new_method_return(call);
        d_->dbus_message_unref(call);
        return r;
    }

    // One signal whose text is `size` bytes, streamed rather than built: a small one is marshalled
    // and its lengths made to tell of the large text that follows.
    bool send_huge(std::size_t size) {
        const std::string small = marshal(noise_signal("x"));
        // The body is the text's length, "x" and its NUL: 6 bytes at the end.
        std::string head = small.substr(0, small.size() - 6);
        const auto body = static_cast<std::uint32_t>(4 + size + 1);
        const auto text = static_cast<std::uint32_t>(size);
        std::memcpy(head.data() + 4, &body, 4);  // little-endian, as libdbus marshals here
        head.append(reinterpret_cast<const char*>(&text), 4);
        if (!send_all(head)) return false;
        const std::string chunk(1 << 20, 'h');
        for (std::size_t left = size; left > 0;) {
            const std::size_t n = std::min(left, chunk.size());
            if (!send_all(std::string_view(chunk).substr(0, n))) return false;
            left -= n;
        }
        return send_all(std::string_view("\0", 1));
    }

    // A marshalled message with one more header field first, a text of `size` bytes under a code the
    // bus does not use (which a reader passes over); the fields after it keep their alignment.
    static std::string with_field(std::string bytes, std::size_t size) {
        if (size == 0) return bytes;
        std::string field("\x60\x01s\0", 4);  // code, signature "s"; the text's length is aligned already
        const auto length = static_cast<std::uint32_t>(size);
        field.append(reinterpret_cast<const char*>(&length), 4);  // little-endian, as libdbus marshals here
        field.append(size, 'f');
        field.append(1, '\0');
        field.append((8 - field.size() % 8) % 8, '\0');
        std::uint32_t fields = 0;
        std::memcpy(&fields, bytes.data() + 12, 4);
        fields += static_cast<std::uint32_t>(field.size());
        std::memcpy(bytes.data() + 12, &fields, 4);
        bytes.insert(16, field);
        return bytes;
    }

    std::string marshal(DBusMessage* m, const char* sender = ":1.99") {
        d_->dbus_message_set_sender(m, sender);
        d_->dbus_message_set_serial(m, ++serial_);
        char* bytes = nullptr;
        int length = 0;
        d_->dbus_message_marshal(m, &bytes, &length);
        std::string out(bytes, static_cast<std::size_t>(length));
        d_->dbus_free(bytes);
        d_->dbus_message_unref(m);
        return out;
    }
    bool send_message(DBusMessage* m, const char* sender) { return send_all(marshal(m, sender)); }

    bool send_all(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
            pollfd p{client_, POLLOUT, 0};
            if (stop_) return false;
            ::poll(&p, 1, 20);
        }
        return true;
    }
    bool read_more() {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(client_, buffer, sizeof buffer, 0);
            if (n > 0) {
                in_.append(buffer, static_cast<std::size_t>(n));
                return true;
            }
            if (n == 0 || (errno != EAGAIN && errno != EINTR) || stop_) return false;
            pollfd p{client_, POLLIN, 0};
            ::poll(&p, 1, 20);
        }
    }
    bool read_line(std::string& line) {
        std::size_t end = 0;
        while ((end = in_.find("\r\n")) == std::string::npos)
            if (in_.size() > 4096 || !read_more()) return false;
        line = in_.substr(0, end);
        in_.erase(0, end + 2);
        return true;
    }

    const file_dialogs::dbus::Api* d_ = nullptr;
    Script script_;
    fs::path path_;
    int listener_ = -1, client_ = -1;
    int ready_[2] = {-1, -1};
    std::uint32_t serial_ = 0;
    std::size_t choosers_ = 0;  // chooser calls so far
    std::string in_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// How a forked child ended: its exit code, or 128 plus the signal that ended it (134: an abort),
// and what it wrote.
struct ChildEnd {
    int rc = -1;
    std::string report;
};

// Runs `f` in a forked child (which writes what `f` answers, then exits 0) and `forked` in this
// process once the child exists, killing the child after `watchdog`. Fork while no other thread runs.
// The child leads a process group of its own and dies with this thread: what it starts ends with it.
inline ChildEnd run_in_child(const std::function<std::string()>& f, const std::function<void()>& forked,
                             std::chrono::seconds watchdog) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(1);
        ::close(out[0]);
        const std::string report = f();
        (void)!::write(out[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(out[1]);
    if (pid > 0) ::setpgid(pid, pid);  // whichever of the two runs first
    if (pid > 0) forked();
    ChildEnd end;
    const auto deadline = std::chrono::steady_clock::now() + watchdog;
    char buffer[4096];
    for (pollfd p{out[0], POLLIN, 0}; pid > 0;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) == 0) {
            ::kill(pid, SIGKILL);
            end.report += "[killed by the watchdog]";
            break;
        }
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        end.report.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    const int status = pid > 0 ? base::testing::end_group(pid) : -1;
    if (WIFEXITED(status) || WIFSIGNALED(status))
        end.rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return end;
}

}  // namespace dialogs_test
