#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "ondrel/presets/file_io.h"

// A file's text read a piece at a time, so that a large file is read over several steps, with the
// checks read_text_at makes. Any thread; nothing is shared.
namespace ondrel::presets {

// "file is larger than 64 MB": a size cap as messages give it.
std::string too_large(std::size_t max_bytes);

class TextReader {
public:
    TextReader(int dir_fd, const std::string& name, bool follow_links, std::string_view shown,
               std::size_t max_bytes = MAX_LIBRARY_BYTES);
    // Reads the next piece: true once the whole text is read, and checked; or why it can't be.
    [[nodiscard]] Result<bool> read();
    // What is read so far; whole lines of it are checked already.
    std::string_view text() const { return std::string_view(text_).substr(0, got_); }
    std::size_t size() const { return size_; }  // as the file said when it was opened
    std::string take() && {
        text_.resize(got_);
        return std::move(text_);
    }
    // The bytes of memory written so far, read or zeroed (tests).
    std::size_t filled() const { return filled_; }

private:
    Failure failed(std::string why) const;

    Fd fd_;
    std::string shown_;
    std::size_t max_bytes_;
    std::optional<Failure> failure_;  // met when opened
    std::string text_;
    std::size_t size_ = 0, got_ = 0, checked_ = 0, filled_ = 0;
};

}  // namespace ondrel::presets
