#pragma once
#include <string>

// A shared library opened at run time by its file name. Symbols are looked up by name; a missing
// library or symbol is an answer (null, with the loader's reason), never a failure to load the
// module that asked.
namespace platform_dl {

class Library {
public:
    Library() = default;
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    Library(Library&& o) noexcept;
    Library& operator=(Library&& o) noexcept;

    // Opens `file` (a plain file name is searched for the way the system loader searches).
    // Closed, with error() telling why, when it cannot be opened.
    static Library open(const char* file);

    bool is_open() const noexcept { return handle_ != nullptr; }
    const std::string& error() const noexcept { return error_; }

    // The symbol's address, or null (and error() tells which symbol) when it is missing.
    void* symbol(const char* name);
    // Fills `fn` with the named function; false when it is missing.
    template <class F>
    bool bind(F*& fn, const char* name) {
        fn = reinterpret_cast<F*>(symbol(name));
        return fn != nullptr;
    }

private:
    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace platform_dl
