#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "ondrel/preset_store.h"

// Whole-file reads and replacing writes for preset files, libraries and exchanged files. Reads take
// only regular files of at most MAX_FILE_BYTES holding UTF-8; writes go through an exclusive hidden
// temporary file in the same folder that is flushed and renamed over the target. Failures are
// "<path>: <system error>" texts. Any thread; nothing is shared.
namespace ondrel::presets {

// An open file descriptor, closed on destruction.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) noexcept : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();
    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    int release() noexcept;

private:
    int fd_ = -1;
};

// Test seam: asked before each piece is written with the bytes written so far; a non-zero errno
// fails the write there.
using WriteFault = std::function<int(std::size_t written)>;

// "<shown>: <description of err>", or the description alone when shown is empty.
std::string system_error(std::string_view shown, int err);

// Reads `name` in the folder `dir_fd` (AT_FDCWD for a path). A link as the last component is
// refused unless follow_links. `shown` names the file in messages (empty: not named).
[[nodiscard]] Result<std::string> read_text_at(int dir_fd, const std::string& name, bool follow_links,
                                               std::string_view shown);

// Writes text as `name` in the folder `dir_fd` through a temporary file; the target is replaced in
// one rename. Failures name the temporary or target file under `dir_shown`, or only describe the
// error when `dir_shown` is none. The temporary file never survives.
[[nodiscard]] Status replace_file_at(int dir_fd, std::optional<std::string_view> dir_shown, const std::string& name,
                                     std::string_view text, const WriteFault& fault = {});

}  // namespace ondrel::presets

namespace ondrel::presets {

// Writes text into the file `name` in the folder `dir_fd` itself (the exchange's chosen file),
// creating it when missing: a link is followed, and the file keeps its mode, owner and links; a
// file that exists needs no write permission on its folder. Room for the text is taken before the
// old text is overwritten, and the text is flushed before success. Only regular files are
// written; a file made here is removed again when writing fails. Failures are "<shown>: <cause>".
[[nodiscard]] Status write_in_place_at(int dir_fd, const std::string& name, std::string_view text,
                                       std::string_view shown, const WriteFault& fault = {});

}  // namespace ondrel::presets
