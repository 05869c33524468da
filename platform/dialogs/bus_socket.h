#pragma once
#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/dialogs/bus_header.h"
#include "platform/dialogs/dbus_api.h"
#include "platform/dialogs/runners.h"

// The session bus over a socket of our own. libdbus builds and reads the messages, but the socket
// is connected, authenticated, read and written here without ever blocking, and every wait also
// watches the dialog's stop: libdbus's own connect waits as long as the bus's listener lets it
// (a full backlog that is never accepted), which no drop could cut short.
namespace file_dialogs::detail {

using Clock = std::chrono::steady_clock;

// An owned message, or one too large to read, known by its header alone.
class Message {
public:
    Message(const dbus::Api& d, DBusMessage* m) : d_(&d), m_(m) {}
    Message(const dbus::Api& d, Header unread) : d_(&d), m_(nullptr), unread_(std::move(unread)) {}
    Message(Message&& o) noexcept : d_(o.d_), m_(std::exchange(o.m_, nullptr)), unread_(std::move(o.unread_)) {}
    Message& operator=(Message&& o) noexcept {
        std::swap(d_, o.d_);
        std::swap(m_, o.m_);
        std::swap(unread_, o.unread_);
        return *this;
    }
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
    ~Message() {
        if (m_ != nullptr) d_->dbus_message_unref(m_);
    }
    // Null for one too large to read.
    DBusMessage* get() const noexcept { return m_; }
    bool too_large() const noexcept { return unread_.has_value(); }

    int type() const;
    std::uint32_t reply_serial() const;
    // Null when the message has no such field.
    const char* path() const;
    const char* interface() const;
    const char* member() const;
    const char* sender() const;

private:
    const char* unread_field(std::string Header::*field) const;

    const dbus::Api* d_;
    DBusMessage* m_;
    std::optional<Header> unread_;
};

class BusSocket {
public:
    enum class Status : std::uint8_t { Ok, Stopped, Lost, TimedOut };

    BusSocket(const dbus::Api& d, const Stop& stop) : d_(d), stop_(stop) {}
    BusSocket(const BusSocket&) = delete;
    BusSocket& operator=(const BusSocket&) = delete;
    ~BusSocket() { close(); }

    // Connects to the first unix socket of a bus address that takes the connection, and
    // authenticates; other transports are not used.
    Status open(const std::string& address, Clock::time_point deadline);
    // Queues a message under the next serial; answers the serial, or 0 when it cannot be sent.
    std::uint32_t send(const Message& message);
    // The next message that has arrived, if any. One too large for the dialogs is passed over as it
    // streams in and answered by its header alone, which is read as it comes, however large.
    std::optional<Message> pop();
    // Writes what is queued and reads what arrives, until something arrived (Ok), the deadline
    // passed, the bus went away or the dialog is stopped.
    Status wait(std::optional<Clock::time_point> deadline);
    // Hands what is queued to the bus until `until` at most; the first write is tried whatever the
    // clock says, so a thread that was scheduled late still sends what it must.
    void flush(Clock::time_point until);

private:
    struct Address {
        sockaddr_un addr{};
        socklen_t size = 0;
    };
    static std::optional<Address> unix_address(const dbus::Api& d, DBusAddressEntry* entry);
    Status connect(const Address& to, Clock::time_point deadline);
    Status authenticate(Clock::time_point deadline);
    Status read_line(std::string& line, Clock::time_point deadline);
    Status pause(int ms) const;
    bool write_some();
    Status read_some();
    void close() noexcept;

    const dbus::Api& d_;
    const Stop& stop_;
    int fd_ = -1;
    bool broken_ = false;  // the bus sent what is not a message
    std::uint32_t serial_ = 0;
    // A message too large to hold, whose header is being read: its size, and its header so far.
    struct LongMessage {
        std::size_t size;
        HeaderStream header;
    };
    std::size_t skip_ = 0;  // bytes of a message too large to hold still to pass over
    std::optional<LongMessage> long_;
    std::string out_, in_;
};

}  // namespace file_dialogs::detail
