#include "platform/dialogs/bus_socket.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

namespace file_dialogs::detail {

namespace {

// A listener whose backlog is full refuses at once; we try again this often until the deadline.
constexpr int CONNECT_RETRY_MS = 10;
// The server's lines during authentication are short; anything longer is not a bus.
constexpr std::size_t MAX_AUTH_LINE = 4096;
constexpr std::size_t READ_CHUNK = 4096;
// What the dialogs read is small (a name, a path, one URI); a larger message is passed over as it
// streams in, never held.
constexpr int MAX_MESSAGE = 1 << 20;

// Milliseconds until `t` for poll, rounded up so a wait never ends just before its deadline.
int ms_until(Clock::time_point t) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(t - Clock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
}

// Our effective user id in the form the EXTERNAL mechanism asks for: its decimal digits in hex.
std::string external_identity() {
    std::string hex;
    for (const char c : std::to_string(::geteuid())) hex += fmt::format("{:02x}", static_cast<unsigned>(c));
    return hex;
}

}  // namespace

int Message::type() const {
    if (m_ != nullptr) return d_->dbus_message_get_type(m_);
    return unread_ ? unread_->type : DBUS_MESSAGE_TYPE_INVALID;
}
std::uint32_t Message::reply_serial() const {
    if (m_ != nullptr) return d_->dbus_message_get_reply_serial(m_);
    return unread_ ? unread_->reply_serial : 0;
}
const char* Message::path() const {
    return m_ != nullptr ? d_->dbus_message_get_path(m_) : unread_field(&Header::path);
}
const char* Message::interface() const {
    return m_ != nullptr ? d_->dbus_message_get_interface(m_) : unread_field(&Header::interface);
}
const char* Message::member() const {
    return m_ != nullptr ? d_->dbus_message_get_member(m_) : unread_field(&Header::member);
}
const char* Message::sender() const {
    return m_ != nullptr ? d_->dbus_message_get_sender(m_) : unread_field(&Header::sender);
}
const char* Message::unread_field(std::string Header::*field) const {
    return unread_ && !((*unread_).*field).empty() ? ((*unread_).*field).c_str() : nullptr;
}

std::optional<BusSocket::Address> BusSocket::unix_address(const dbus::Api& d, DBusAddressEntry* entry) {
    const char* method = d.dbus_address_entry_get_method(entry);
    if (method == nullptr || std::string_view(method) != "unix") return std::nullopt;
    const char* path = d.dbus_address_entry_get_value(entry, "path");
    const char* abstract = d.dbus_address_entry_get_value(entry, "abstract");
    const char* name = path != nullptr ? path : abstract;
    if (name == nullptr) return std::nullopt;
    Address a;
    a.addr.sun_family = AF_UNIX;
    // An abstract name follows a NUL; a path ends with one.
    const std::size_t start = path != nullptr ? 0 : 1;
    const std::size_t length = std::strlen(name);
    if (start + length >= sizeof a.addr.sun_path) return std::nullopt;
    std::memcpy(a.addr.sun_path + start, name, length);
    a.size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + start + length + (path != nullptr ? 1 : 0));
    return a;
}

BusSocket::Status BusSocket::open(const std::string& address, Clock::time_point deadline) {
    DBusAddressEntry** entries = nullptr;
    int count = 0;
    DBusError err;
    d_.dbus_error_init(&err);
    const bool parsed = d_.dbus_parse_address(address.c_str(), &entries, &count, &err);
    d_.dbus_error_free(&err);
    if (!parsed) return Status::Lost;
    Status status = Status::Lost;
    for (int i = 0; i < count && status == Status::Lost; ++i)
        if (const auto to = unix_address(d_, entries[i])) status = connect(*to, deadline);
    d_.dbus_address_entries_free(entries);
    return status == Status::Ok ? authenticate(deadline) : status;
}

BusSocket::Status BusSocket::connect(const Address& to, Clock::time_point deadline) {
    close();
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return Status::Lost;
    for (;;) {
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&to.addr), to.size) == 0 || errno == EISCONN)
            return Status::Ok;
        if (errno != EAGAIN && errno != EINTR && errno != EINPROGRESS && errno != EALREADY) return Status::Lost;
        if (Clock::now() >= deadline) return Status::TimedOut;
        if (const Status s = pause(CONNECT_RETRY_MS); s != Status::Ok) return s;
    }
}

// The EXTERNAL mechanism (the bus knows us by the socket's credentials), then BEGIN: from there
// on the socket carries messages. BEGIN goes out with the first message.
BusSocket::Status BusSocket::authenticate(Clock::time_point deadline) {
    out_.assign(1, '\0');
    out_ += "AUTH EXTERNAL " + external_identity() + "\r\n";
    std::string line;
    if (const Status s = read_line(line, deadline); s != Status::Ok) return s;
    if (line.rfind("OK ", 0) != 0) return Status::Lost;
    out_ += "BEGIN\r\n";
    return Status::Ok;
}

BusSocket::Status BusSocket::read_line(std::string& line, Clock::time_point deadline) {
    for (;;) {
        if (const auto end = in_.find("\r\n"); end != std::string::npos) {
            line = in_.substr(0, end);
            in_.erase(0, end + 2);
            return Status::Ok;
        }
        if (in_.size() > MAX_AUTH_LINE) return Status::Lost;
        if (const Status s = wait(deadline); s != Status::Ok) return s;
    }
}

std::uint32_t BusSocket::send(const Message& message) {
    if (message.get() == nullptr || fd_ < 0) return 0;
    const std::uint32_t serial = ++serial_;
    d_.dbus_message_set_serial(message.get(), serial);
    char* bytes = nullptr;
    int length = 0;
    if (!d_.dbus_message_marshal(message.get(), &bytes, &length)) return 0;
    out_.append(bytes, static_cast<std::size_t>(length));
    d_.dbus_free(bytes);
    return serial;
}

std::optional<Message> BusSocket::pop() {
    int needed = 0;
    for (;;) {
        const std::size_t passed = std::min(skip_, in_.size());
        in_.erase(0, passed);
        skip_ -= passed;
        if (skip_ > 0) return std::nullopt;
        if (!long_) {
            needed =
                d_.dbus_message_demarshal_bytes_needed(in_.data(),
                                                       static_cast<int>(std::min<std::size_t>(in_.size(), INT_MAX)));
            if (needed <= MAX_MESSAGE) break;
            long_.emplace(LongMessage{static_cast<std::size_t>(needed), HeaderStream(MAX_MESSAGE)});
        }
        // Too large to hold, but its header may say it is what the dialog waits for: the header is
        // read as it streams in (however large, a text too long to compare passed over), and only
        // the body passed over whole.
        in_.erase(0, long_->header.read(in_));
        const auto state = long_->header.state();
        if (state == HeaderStream::State::Reading) return std::nullopt;
        const LongMessage m = std::move(*long_);
        long_.reset();
        if (state == HeaderStream::State::Bad) {
            broken_ = true;
            return std::nullopt;
        }
        skip_ = m.size - std::min(m.size, m.header.fields_end());
        return std::optional<Message>(std::in_place, d_, m.header.header());
    }
    if (needed < 0) broken_ = true;
    if (needed <= 0 || static_cast<std::size_t>(needed) > in_.size()) return std::nullopt;
    DBusError err;
    d_.dbus_error_init(&err);
    DBusMessage* m = d_.dbus_message_demarshal(in_.data(), needed, &err);
    d_.dbus_error_free(&err);
    in_.erase(0, static_cast<std::size_t>(needed));
    if (m == nullptr) broken_ = true;
    return m == nullptr ? std::nullopt : std::optional<Message>(std::in_place, d_, m);
}

BusSocket::Status BusSocket::wait(std::optional<Clock::time_point> deadline) {
    for (;;) {
        if (stop_.requested()) return Status::Stopped;
        if (fd_ < 0 || broken_ || !write_some()) return Status::Lost;
        const short events = static_cast<short>(POLLIN | (out_.empty() ? 0 : POLLOUT));
        pollfd fds[2] = {{fd_, events, 0}, {stop_.fd, POLLIN, 0}};
        const int n = ::poll(fds, 2, deadline ? ms_until(*deadline) : -1);
        if (n < 0 && errno != EINTR) return Status::Lost;
        if (n == 0) return Status::TimedOut;
        if (n > 0 && fds[1].revents != 0) return Status::Stopped;
        if ((fds[0].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) != 0) return read_some();
    }
}

void BusSocket::flush(Clock::time_point until) {
    while (fd_ >= 0 && write_some() && !out_.empty()) {
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, ms_until(until)) <= 0) return;
    }
}

// Waits `ms` unless the dialog is stopped meanwhile.
BusSocket::Status BusSocket::pause(int ms) const {
    pollfd wake{stop_.fd, POLLIN, 0};
    if (::poll(&wake, 1, ms) > 0 || stop_.requested()) return Status::Stopped;
    return Status::Ok;
}

// Writes what the socket takes now; false when the bus is gone.
bool BusSocket::write_some() {
    while (!out_.empty()) {
        const ssize_t n = ::send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            out_.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

BusSocket::Status BusSocket::read_some() {
    char buffer[READ_CHUNK];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
        in_.append(buffer, static_cast<std::size_t>(n));
        return Status::Ok;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return Status::Ok;
    return Status::Lost;
}

void BusSocket::close() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    skip_ = 0;
    long_.reset();
    in_.clear();
    out_.clear();
}

}  // namespace file_dialogs::detail
