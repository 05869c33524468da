#include "ondrel/presets/library.h"

#include <charconv>
#include <chrono>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "base/text.h"
#include "ondrel/messages.h"
#include "ondrel/presets/file_io.h"
#include "ondrel/presets/text_reader.h"

namespace ondrel::library {

namespace m = ondrel::messages;
using presets::Failure;

namespace {

// Calls f(line) for every line without its line ending ("\n" or "\r\n"); a last line without a line
// feed counts, an empty remainder after the final line feed does not.
template <class F>
bool each_line(std::string_view text, F&& f) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (next != end && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!f(line)) return false;
        pos = next;
    }
    return true;
}

struct Bracket {
    std::optional<std::string_view> folder;
    std::string_view name;
};

// A "[...]" line: its folder and name split at the first "/".
std::optional<Bracket> bracket(std::string_view line) {
    const std::string_view s = base::trim_end(line);
    if (s.size() < 2 || s.front() != '[' || s.back() != ']') return std::nullopt;
    const std::string_view inner = s.substr(1, s.size() - 2);
    const std::size_t slash = inner.find('/');
    if (slash == std::string_view::npos) return Bracket{std::nullopt, inner};
    return Bracket{inner.substr(0, slash), inner.substr(slash + 1)};
}

std::optional<std::uint32_t> format_number(std::string_view v) {
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty()) return std::nullopt;
    for (const char c : v)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint32_t n = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc{} || end != v.data() + v.size()) return std::nullopt;
    return n;
}

// A name as a summary quotes it: a control character (a NUL, a line break) shows as "�".
std::string printable(std::string_view name) {
    std::string out;
    for (std::size_t pos = 0; pos < name.size();) {
        const std::size_t from = pos;
        const char32_t c = base::decode_utf8(name, pos);
        if (presets::is_control(c)) out += "\ufffd";
        else out += name.substr(from, pos - from);
    }
    return out;
}

// Whether a store's message already quotes the preset, so a problem need not name it again.
bool names(std::string_view message, const PresetPath& path) {
    const std::string shown = path.display();
    return message.find(m::fill("\u201c{}\u201d", shown)) != std::string_view::npos ||
           message.find(m::fill("\"{}\"", shown)) != std::string_view::npos;
}

std::string_view strip_line_feeds(std::string_view s) {
    while (!s.empty() && s.front() == '\n') s.remove_prefix(1);
    while (!s.empty() && s.back() == '\n') s.remove_suffix(1);
    return s;
}

// One pass over a library's lines: "key = value" lines up to the first section, then sections
// whose lines are collected as the open preset's text. The text may come a piece at a time.
class LibraryParser {
public:
    // Parses the lines of `text` from where the last call ended: every whole line, and the last
    // one too once `ended`. `text` may have grown since (its start the same) and be elsewhere in
    // memory. False once a line stopped the pass; `error` then says why.
    bool feed(std::string_view text, bool ended) {
        text_ = text;
        std::size_t upto = text.size();
        if (!ended) {
            const std::size_t feed = text.rfind('\n');
            if (feed == std::string_view::npos || feed < parsed_) return true;
            upto = feed + 1;
        }
        const bool going =
            each_line(text.substr(parsed_, upto - parsed_), [this](std::string_view line) { return this->line(line); });
        parsed_ = upto;
        return going;
    }

    // False stops the pass; `error` then says why.
    bool line(std::string_view line) {
        ++number_;
        if (const auto b = bracket(line)) return section(*b);
        if (open_) {
            lines_.emplace_back(static_cast<std::size_t>(line.data() - text_.data()), line.size());
            return true;
        }
        return header(line);
    }

    // Ends the open preset, if any, with its text.
    void close() {
        if (!open_) return;
        std::string joined;
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            if (i != 0) joined += '\n';
            joined += text_.substr(lines_[i].first, lines_[i].second);
        }
        std::string body(strip_line_feeds(joined));
        body += '\n';
        lib_.presets.emplace_back(std::move(*open_), std::move(body));
        open_.reset();
        lines_.clear();
    }

    presets::Result<Library> finish() && {
        if (error_) return Failure{std::move(*error_)};
        close();
        if (!seen_version_) return Failure{std::string(m::LIBRARY_NO_VERSION)};
        return std::move(lib_);
    }

private:
    // "[folder/]" names a folder; "[name]" and "[folder/name]" open a preset.
    bool section(const Bracket& b) {
        close();
        if (b.folder && b.name.empty()) {
            lib_.folders.emplace_back(*b.folder);
        } else if (b.folder || !b.name.empty()) {
            if (lib_.presets.size() >= presets::MAX_LIBRARY_PRESETS) {
                error_ = m::fill(m::LIBRARY_TOO_MANY, presets::MAX_LIBRARY_PRESETS);
                return false;
            }
            open_ = PresetPath{std::string(b.name),
                               b.folder ? std::optional<std::string>(std::string(*b.folder)) : std::nullopt};
        }
        return true;
    }

    // A line before the first section: blank, a comment, or one of the three keys.
    bool header(std::string_view line) {
        const std::string_view content = base::trim(line.substr(0, line.find('#')));
        if (content.empty()) return true;
        const std::size_t eq = content.find('=');
        const std::string_view key = eq == std::string_view::npos ? content : base::trim(content.substr(0, eq));
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view{} : base::trim(content.substr(eq + 1));
        if (eq == std::string_view::npos || (key != "library" && key != "product" && key != "version")) {
            error_ = m::fill(m::LIBRARY_EXPECTED, number_, FORMAT_VERSION, content);
            return false;
        }
        if (key == "library") {
            const auto v = format_number(value);
            if (!v || *v != FORMAT_VERSION) {
                error_ = m::fill(m::LIBRARY_VERSION, number_, value, FORMAT_VERSION);
                return false;
            }
            seen_version_ = true;
        } else if (key == "product") {
            lib_.product = std::string(value);
        } else {
            lib_.version = std::string(value);
        }
        return true;
    }

    Library lib_;
    bool seen_version_ = false;
    std::optional<PresetPath> open_;
    std::string_view text_;                                   // what is read of the library so far
    std::vector<std::pair<std::size_t, std::size_t>> lines_;  // the open preset's, as places in text_
    std::size_t parsed_ = 0;                                  // where text_'s next line begins
    std::optional<std::string> error_;
    std::size_t number_ = 0;
};

}  // namespace

bool is_library(std::string_view text) {
    bool found = false;
    each_line(text, [&](std::string_view line) {
        const std::string_view t = base::trim(line);
        if (t.empty()) return true;
        found = t == m::LIBRARY_HEADER;
        return false;
    });
    return found;
}

presets::Result<Library> parse_library(std::string_view text) {
    if (text.size() > presets::MAX_LIBRARY_BYTES)
        return Failure{m::fill(m::LIBRARY_TOO_LARGE, presets::MAX_LIBRARY_BYTES >> 20)};
    if (!is_library(text)) return Failure{m::fill(m::NOT_A_LIBRARY, m::LIBRARY_HEADER)};

    LibraryParser parser;
    parser.feed(text, true);
    return std::move(parser).finish();
}

namespace {

// A library file read a piece an item, each piece's whole lines parsed as it comes: no step reads
// or parses the whole of a large library. A file that is no library is read whole as a preset's
// text.
class ReadJob final : public presets::Job<presets::Result<LibraryFile>> {
public:
    ReadJob(int dir_fd, const std::string& name, bool follow_links, std::string_view shown)
        : reader_(dir_fd, name, follow_links, shown) {}

    bool step(presets::Budget budget) override {
        if (done()) return true;
        presets::Stepper stepper(budget);
        while (stepper.more()) {
            if (cancelled()) return finish(Failure{std::string(m::READ_CANCELLED)});
            auto read = reader_.read();
            if (auto* e = std::get_if<Failure>(&read)) return finish(std::move(*e));
            const bool ended = std::get<bool>(read);
            const std::string_view text = reader_.text();
            if (!library_) library_ = known(text, ended);
            if (library_ == true && !parser_.feed(text, ended)) return parsed();
            if (!ended) continue;
            if (library_ == true) return parsed();
            return finish(LibraryFile{std::move(reader_).take()});
        }
        return false;
    }
    // In megabytes: "12 of 58".
    presets::Progress progress() const override {
        constexpr std::size_t MB = std::size_t{1} << 20;
        return {reader_.text().size() / MB, (std::max(reader_.size(), MB) + MB - 1) / MB};
    }

private:
    bool parsed() {
        auto lib = std::move(parser_).finish();
        if (auto* e = std::get_if<Failure>(&lib)) return finish(std::move(*e));
        return finish(LibraryFile{std::move(std::get<Library>(lib))});
    }
    // Whether the text is a library, once its first line that is not blank is whole.
    static std::optional<bool> known(std::string_view text, bool ended) {
        const std::size_t start = text.find_first_not_of(" \t\r\n");
        if (start == std::string_view::npos) return ended ? std::optional<bool>(false) : std::nullopt;
        if (!ended && text.find('\n', start) == std::string_view::npos) return std::nullopt;
        return is_library(text);
    }

    presets::TextReader reader_;
    LibraryParser parser_;
    std::optional<bool> library_;
};

}  // namespace

presets::BoxedJob<presets::Result<LibraryFile>> read_library_job(int dir_fd, const std::string& name, bool follow_links,
                                                                 std::string_view shown) {
    return std::make_unique<ReadJob>(dir_fd, name, follow_links, shown);
}

std::optional<std::string> check_library(const Library& library, const AppVersion& app) {
    return app.accepts(library.product, library.version);
}

namespace {

// The store's listing for a long change, read some entries a step within the change's own steps.
class Listing {
public:
    // The store's tree once it is read.
    std::vector<presets::Folder>* read(const PresetStore& store, presets::Stepper& stepper) {
        if (!job_) job_ = store.tree_job();
        return job_->step(stepper.rest()) ? &job_->result() : nullptr;
    }
    void reset() { job_.reset(); }

private:
    presets::BoxedJob<std::vector<presets::Folder>> job_;
};

// What a preset's text adds to a library at most, and more: a stored preset is at most
// MAX_FILE_BYTES, and is written anew from its parsed values, one line each.
constexpr std::size_t TEXT_SLACK = 2 * presets::MAX_FILE_BYTES;

// The export: the header, then one folder line or stored preset an item, read and parsed. Only
// reads: stopped part-way, nothing was written.
class ExportJob final : public presets::Job<presets::Result<Exported>> {
public:
    ExportJob(const PresetStore& store, std::optional<AppVersion> app, ondrel_model::param::ParamTable specs)
        : store_(store), app_(std::move(app)), specs_(specs) {}

    bool step(presets::Budget budget) override {
        if (done()) return true;
        if (!listed_ && cancelled()) return finish(Failure{std::string(m::EXPORT_CANCELLED)});
        presets::Stepper stepper(budget);
        if (!listed_ && !list(stepper)) return false;
        for (; next_ < items_.size(); ++next_) {
            if (cancelled()) return finish(Failure{std::string(m::EXPORT_CANCELLED)});
            if (!stepper.more()) return false;
            if (auto failure = add(items_[next_])) return finish(std::move(*failure));
        }
        return finish(std::move(out_));
    }
    presets::Progress progress() const override { return {next_, items_.size()}; }

private:
    // A folder's line (no name: an empty folder) or a preset.
    struct Item {
        std::optional<std::string> folder;
        std::optional<std::string> name;
    };

    // The store's listing, read within the step's budget: true once it is read.
    bool list(presets::Stepper& stepper) {
        auto* tree = listing_.read(store_, stepper);
        if (tree == nullptr) return false;
        out_.text += fmt::format("{}\nlibrary = {}\n", m::LIBRARY_HEADER, FORMAT_VERSION);
        if (app_) out_.text += fmt::format("product = {}\nversion = {}\n", app_->product, app_->version);
        header_ = out_.text.size();
        for (auto& folder : *tree) {
            if (folder.presets.empty()) items_.push_back({std::move(folder.name), std::nullopt});
            for (auto& name : folder.presets) items_.push_back({folder.name, std::move(name)});
        }
        listing_.reset();
        return listed_ = true;
    }

    // Room for the next item's `more` bytes. Once a few hundred presets are in, room for the library
    // as it will be if every item left adds what a preset added on average so far: presets are
    // alike, so the text is claimed once, near its size, while it is small, and moves seldom after
    // (a move copies the whole of it in one call). Never past the largest library an import takes
    // and the preset that passes it.
    void make_room(std::size_t more) {
        constexpr std::size_t SAMPLE = 256;
        std::string& text = out_.text;
        const std::size_t need = text.size() + more;
        if (need <= text.capacity()) return;
        std::size_t wanted = 2 * text.capacity();
        if (out_.count >= SAMPLE) {
            const std::size_t each = (need - header_) / (out_.count + 1);
            const std::size_t expected = need + each * (items_.size() - next_ - 1);
            wanted = std::max(expected + expected / 8, text.capacity() + text.capacity() / 2);
        }
        text.reserve(std::max(need, std::min(wanted, presets::MAX_LIBRARY_BYTES + TEXT_SLACK)));
    }

    bool too_large() const { return out_.text.size() > presets::MAX_LIBRARY_BYTES; }
    static Failure refused_as_too_large() {
        return Failure{m::fill(m::EXPORT_TOO_LARGE, presets::MAX_LIBRARY_BYTES >> 20)};
    }

    std::optional<Failure> add(const Item& item) {
        if (!item.name) {
            if (item.folder) {
                make_room(item.folder->size() + 5);
                out_.text += fmt::format("\n[{}/]\n", *item.folder);
            }
            if (too_large()) return refused_as_too_large();
            return std::nullopt;
        }
        const PresetPath path{*item.name, item.folder};
        const auto text = store_.read(path);
        // Written from the parsed preset: a stored text's own lines could read as sections.
        const auto parsed = text ? ondrel_model::preset::parse(*text) : ondrel_model::preset::PresetParse{};
        const auto* preset = std::get_if<ondrel_model::preset::Preset>(&parsed);
        if (!text || preset == nullptr || std::holds_alternative<Failure>(presets::valid_path(path))) {
            // Listed, and not there now: another program deleted or renamed it meanwhile.
            (!text && !store_.exists(path) ? out_.gone : out_.left_out).push_back(path.display());
            return std::nullopt;
        }
        // The import of this library would skip it: a backup that cannot come back is none.
        if (app_)
            if (auto refused = app_->accepts(preset->product, preset->version)) {
                out_.refused.push_back({path.display(), std::move(*refused)});
                return std::nullopt;
            }
        if (out_.count == presets::MAX_LIBRARY_PRESETS)
            return Failure{m::fill(m::EXPORT_TOO_MANY, presets::MAX_LIBRARY_PRESETS)};
        const std::string display = path.display(), text_anew = preset->to_text(specs_);
        make_room(display.size() + text_anew.size() + 4);
        out_.text.append("\n[").append(display).append("]\n").append(text_anew);
        if (too_large()) return refused_as_too_large();
        ++out_.count;
        return std::nullopt;
    }

    const PresetStore& store_;
    std::optional<AppVersion> app_;
    ondrel_model::param::ParamTable specs_;
    Exported out_;
    Listing listing_;
    std::vector<Item> items_;
    std::size_t next_ = 0;
    std::size_t header_ = 0;  // the text's lines before the first item
    bool listed_ = false;
};

}  // namespace

presets::BoxedJob<presets::Result<Exported>> export_job(const PresetStore& store, std::optional<AppVersion> app,
                                                        ondrel_model::param::ParamTable specs) {
    return std::make_unique<ExportJob>(store, std::move(app), specs);
}

presets::Result<Exported> export_library(const PresetStore& store, const std::optional<AppVersion>& app,
                                         ondrel_model::param::ParamTable specs) {
    return presets::run(*export_job(store, app, specs));
}

std::optional<std::string> Exported::left_out_notice() const {
    constexpr std::size_t NAMED = 3;
    const auto named = [](std::size_t count, const auto& path_of) {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < count && i < NAMED; ++i) names.push_back(m::fill("“{}”", path_of(i)));
        if (count > NAMED) names.emplace_back("…");
        return fmt::format("{}", fmt::join(names, ", "));
    };
    std::vector<std::string> parts;
    for (const auto& part : {std::pair{m::LEFT_OUT, &left_out}, std::pair{m::LEFT_OUT_GONE, &gone}}) {
        const std::vector<std::string>& paths = *part.second;
        if (!paths.empty())
            parts.push_back(m::fill(part.first, paths.size(), paths.size() == 1 ? "" : "s",
                                    named(paths.size(), [&](std::size_t i) { return paths[i]; })));
    }
    if (!refused.empty())
        parts.push_back(m::fill(m::LEFT_OUT_REFUSED, refused.size(), refused.size() == 1 ? "" : "s",
                                named(refused.size(), [&](std::size_t i) { return refused[i].path; }),
                                refused.front().why));
    if (parts.empty()) return std::nullopt;
    return fmt::format("{}", fmt::join(parts, ". "));
}

namespace {

// The import's view of the store: its folders with the lower-case forms of their preset names,
// and the trouble of each folder it cannot write to.
class Working {
public:
    explicit Working(const std::vector<presets::Folder>& tree) {
        if (tree.empty() || tree.front().name) entries_.emplace_back();
        for (const auto& f : tree) {
            Entry& e = entries_.emplace_back();
            e.name = f.name;
            for (const auto& p : f.presets) e.lower.insert(base::to_lower(p));
            if (f.name) by_lower_.emplace(base::to_lower(*f.name), entries_.size() - 1);
        }
    }

    // The entry of a store folder that matches, if any: no folder is made.
    std::optional<std::size_t> existing(const std::optional<std::string>& name) const {
        if (!name) return std::size_t{0};
        auto v = presets::valid_folder_name(*name);
        if (std::holds_alternative<Failure>(v)) return std::nullopt;
        const auto found = by_lower_.find(base::to_lower(std::get<std::string>(v)));
        if (found == by_lower_.end()) return std::nullopt;
        return found->second;
    }

    // The entry for a folder, creating the folder in the store when none matches. A folder that
    // cannot be made (or named) is an entry with its trouble, so it is tried once.
    std::size_t folder_index(PresetStore& store, const std::optional<std::string>& name) {
        if (const auto found = existing(name)) return *found;
        auto v = presets::valid_folder_name(*name);
        if (auto* e = std::get_if<Failure>(&v)) {
            const auto [at, made] = invalid_.try_emplace(*name, entries_.size());
            if (made)
                entries_.push_back({*name, {}, {}, m::fill(m::IMPORT_FOLDER_PROBLEM, printable(*name), e->message)});
            return at->second;
        }
        auto& trimmed = std::get<std::string>(v);
        Entry& e = entries_.emplace_back();
        if (auto failed = store.add_folder(trimmed)) e.trouble = m::fill(m::IMPORT_FOLDER_PROBLEM, *name, *failed);
        e.name = trimmed;
        by_lower_.emplace(base::to_lower(trimmed), entries_.size() - 1);
        return entries_.size() - 1;
    }

    const std::optional<std::string>& name(std::size_t index) const { return entries_[index].name; }

    // A folder's trouble makes every preset that goes there skipped; it is told once.
    void trouble(std::size_t index, std::string problem) { entries_[index].trouble = std::move(problem); }
    bool troubled(std::size_t index) const { return entries_[index].trouble.has_value(); }
    std::optional<std::string> untold(std::size_t index) {
        Entry& e = entries_[index];
        if (!e.trouble || e.told) return std::nullopt;
        e.told = true;
        return e.trouble;
    }

    // The trimmed name, or "<name> <n>" with the smallest n from 2 whose lower-case form is free.
    std::string free_name(std::size_t index, const std::string& name) {
        Entry& e = entries_[index];
        const std::string lower = base::to_lower(name);
        if (!e.lower.contains(lower)) return name;
        // Names are only ever added, so the smallest free number never goes down.
        std::uint64_t& n = e.next[lower];
        if (n < 2) n = 2;
        for (;; ++n) {
            std::string candidate = fmt::format("{} {}", name, n);
            if (!e.lower.contains(base::to_lower(candidate))) return candidate;
        }
    }

    void take(std::size_t index, const std::string& name) { entries_[index].lower.insert(base::to_lower(name)); }

private:
    struct Entry {
        std::optional<std::string> name;
        std::unordered_set<std::string> lower;
        std::unordered_map<std::string, std::uint64_t> next;
        std::optional<std::string> trouble;  // why nothing can be written there
        bool told = false;
    };
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t> by_lower_;
    std::unordered_map<std::string, std::size_t> invalid_;  // names no folder can have, as written
};

}  // namespace

namespace {

// The import, all in one batch of the store's from its first step to its last: the preset folder's
// lock, the store's listing (some entries a step), then one folder at a time: its lock (the folder
// made where it is new), then its presets, one an item, each written under a private name. At the
// folder's end, and after half a second of writing, what was written is flushed, named and its
// folder flushed, some files a step, and only then counted: no preset is counted before it is on
// the disk under its name. Stopped part-way (cancelled or destroyed), it ends the batch, so what it
// wrote is on the disk under the presets' own names and every lock is let go of.
class ImportJob final : public presets::Job<LibraryImport> {
public:
    ImportJob(PresetStore& store, Library library, std::optional<AppVersion> app)
        : store_(store), library_(std::move(library)), app_(std::move(app)) {
        result_.total = library_.presets.size();
    }
    ImportJob(const ImportJob&) = delete;
    ImportJob& operator=(const ImportJob&) = delete;
    ~ImportJob() override {
        if (begun_ && !done()) (void)store_.end_batch();
    }

    bool step(presets::Budget budget) override {
        if (done()) return true;
        if (cancelled()) return end(true);
        presets::Stepper stepper(budget);
        if (!begun_) {
            begun_ = true;
            store_.begin_batch();
            if (auto trouble = store_.hold_for_batch(std::nullopt)) root_trouble_ = std::move(*trouble);
            if (!stepper.more()) return false;
        }
        if (!working_ && !begin(stepper)) return false;
        while (group_ < groups_.size()) {
            if (!flushing_ && !write(stepper)) return false;
            flushing_ = true;
            const auto flushed = store_.step_batch(stepper, true);
            if (const auto* e = std::get_if<Failure>(&flushed)) {
                disk_error_ = e->message;
                count(false);
                return end(done_ < library_.presets.size());
            }
            if (!std::get<bool>(flushed)) return false;
            count(true);
            flushing_ = false;
            if (at_ == groups_[group_].presets.size()) {
                ++group_;
                at_ = 0;
                index_.reset();
            }
        }
        return end(false);
    }
    presets::Progress progress() const override { return {done_, library_.presets.size()}; }

private:
    // The presets that go to one folder, as the library names it (none: the preset folder).
    struct Group {
        std::optional<std::string> folder;
        std::vector<std::size_t> presets;
        bool listed = false;  // the library has the folder's own line
    };
    struct Written {
        PresetPath path;
        bool renamed;
    };
    // Writing goes on this long before what was written is flushed and counted.
    static constexpr std::chrono::milliseconds CHUNK{500};

    // The store's listing, read within the step's budget: true once it is read, and the library's
    // presets grouped by the folder they go to, each folder once whatever case the library gives it.
    bool begin(presets::Stepper& stepper) {
        const auto* tree = listing_.read(store_, stepper);
        // A large listing may have taken the step: the folders are held in the next.
        if (tree == nullptr || stepper.rest().time == std::chrono::nanoseconds::zero()) return false;
        working_.emplace(*tree);
        listing_.reset();
        if (root_trouble_) working_->trouble(0, std::move(*root_trouble_));
        std::unordered_map<std::string, std::size_t> by_key;
        const auto group = [&](const std::optional<std::string>& folder) -> Group& {
            std::string key = "r";
            if (folder) {
                const auto v = presets::valid_folder_name(*folder);
                const auto* valid = std::get_if<std::string>(&v);
                key = valid ? fmt::format("v{}", base::to_lower(*valid)) : fmt::format("i{}", *folder);
            }
            const auto [at, made] = by_key.try_emplace(std::move(key), groups_.size());
            if (made) groups_.push_back({folder, {}, false});
            return groups_[at->second];
        };
        for (const auto& folder : library_.folders) group(folder).listed = true;
        for (std::size_t i = 0; i < library_.presets.size(); ++i)
            group(library_.presets[i].first.folder).presets.push_back(i);
        return true;
    }

    // Writes the folder's presets while the stepper allows: true once what was written is to be
    // flushed (the folder's end, or half a second of writing).
    bool write(presets::Stepper& stepper) {
        const Group& g = groups_[group_];
        if (g.listed && !index_) {
            if (!stepper.more()) return false;
            if (auto trouble = working_->untold(open(g.folder))) result_.problems.push_back(std::move(*trouble));
        }
        while (at_ < g.presets.size()) {
            if (!written_.empty() && Clock::now() - since_ >= CHUNK) return true;
            if (!stepper.more()) return false;
            add(library_.presets[g.presets[at_++]]);
            ++done_;
        }
        return true;
    }

    // The folder's entry, its lock held (the folder made where none matches) once its first
    // preset is written, or its line met; one it cannot have is skipped whole and named.
    std::size_t open(const std::optional<std::string>& folder) {
        if (index_) return *index_;
        if (const auto found = working_->existing(folder)) {
            index_ = *found;
            if (folder && !working_->troubled(*found))
                if (auto trouble = store_.hold_for_batch(*working_->name(*found)))
                    working_->trouble(*found, m::fill(m::IMPORT_FOLDER_PROBLEM, *working_->name(*found), *trouble));
        } else {
            index_ = working_->folder_index(store_, folder);
        }
        return *index_;
    }

    // Counts what the last flush named: all of it, or where the flush failed, what is there.
    void count(bool all) {
        for (const auto& w : written_)
            if (all || store_.exists(w.path)) {
                ++result_.imported;
                if (w.renamed) ++result_.renamed;
            }
        written_.clear();
    }

    // Ends the batch (flushing and naming what is left, then letting go of every lock) and the
    // import; `stopped` before every preset was tried.
    bool end(bool stopped) {
        result_.stopped = stopped;
        if (begun_) {
            auto failed = store_.end_batch();
            count(!failed);
            if (failed && !disk_error_) disk_error_ = std::move(failed);
        }
        // What was written and named stays listed: the disk may not keep it, which the summary says.
        if (disk_error_) result_.disk_error = std::move(disk_error_);
        return finish(std::move(result_));
    }

    void add(const std::pair<PresetPath, std::string>& entry) {
        const PresetPath& path = entry.first;
        const std::string& text = entry.second;
        const auto problem = [&](std::string_view message) {
            result_.problems.push_back(m::fill(m::IMPORT_PRESET_PROBLEM, printable(path.display()), message));
            ++result_.skipped;
        };
        auto name = presets::valid_name(path.name);
        if (auto* e = std::get_if<Failure>(&name)) return problem(e->message);
        // The store would not read it back.
        if (text.size() > presets::MAX_FILE_BYTES)
            return problem(m::fill(m::PRESET_TOO_LARGE, presets::MAX_FILE_BYTES >> 20));
        const auto parsed = ondrel_model::preset::parse(text);
        if (const auto* e = std::get_if<ondrel_model::preset::PresetError>(&parsed)) return problem(e->message);
        if (app_) {
            const auto& preset = std::get<ondrel_model::preset::Preset>(parsed);
            if (auto refused = app_->accepts(preset.product, preset.version)) return problem(*refused);
        }
        const std::size_t at = open(path.folder);
        if (working_->troubled(at)) {
            // The folder's trouble, told once, stands for every preset it keeps out.
            if (auto trouble = working_->untold(at)) result_.problems.push_back(std::move(*trouble));
            ++result_.skipped;
            return;
        }
        const auto& trimmed = std::get<std::string>(name);
        std::string chosen = working_->free_name(at, trimmed);
        // Never over a preset saved since the listing: that one is the user's, not a clash.
        PresetPath target{chosen, working_->name(at)};
        if (auto failed = store_.write_new(target, text)) {
            if (!names(*failed, target)) return problem(*failed);
            result_.problems.push_back(std::move(*failed));
            ++result_.skipped;
            return;
        }
        if (written_.empty()) since_ = Clock::now();
        written_.push_back({std::move(target), chosen != trimmed});
        working_->take(at, chosen);
    }

    using Clock = std::chrono::steady_clock;
    PresetStore& store_;
    Library library_;
    std::optional<AppVersion> app_;
    Listing listing_;
    std::optional<Working> working_;
    LibraryImport result_;
    bool begun_ = false;
    std::optional<std::string> root_trouble_;  // why the preset folder cannot be written to
    std::vector<Group> groups_;
    std::size_t group_ = 0;             // the folder being imported
    std::size_t at_ = 0;                // its next preset
    std::optional<std::size_t> index_;  // its entry, once open
    std::vector<Written> written_;      // written since the last flush, not yet counted
    Clock::time_point since_;           // when the first of them was written
    bool flushing_ = false;
    std::size_t done_ = 0;        // presets tried
    presets::Status disk_error_;  // a flush failed: the batch's failure
};

}  // namespace

presets::BoxedJob<LibraryImport> import_job(PresetStore& store, Library library, std::optional<AppVersion> app) {
    return std::make_unique<ImportJob>(store, std::move(library), std::move(app));
}

LibraryImport import_library(PresetStore& store, const Library& library, const std::optional<AppVersion>& app) {
    return presets::run(*import_job(store, library, app));
}

std::string LibraryImport::summary() const {
    std::string out;
    if (stopped) {
        out = m::fill(m::IMPORT_CANCELLED, presets::thousands(imported), presets::thousands(total));
    } else {
        out = m::fill(m::SUMMARY, imported, imported == 1 ? "" : "s");
        std::vector<std::string> parts;
        if (renamed != 0) parts.push_back(m::fill(m::SUMMARY_RENAMED, renamed));
        // A folder that could not be made skips no preset when none was to go there.
        if (skipped != 0) parts.push_back(m::fill(m::SUMMARY_SKIPPED, skipped, problems.front()));
        else if (!problems.empty()) parts.push_back(problems.front());
        if (!parts.empty()) out += fmt::format(" ({})", fmt::join(parts, ", "));
    }
    if (disk_error) out = m::fill(m::SUMMARY_DISK_ERROR, out, *disk_error);
    return out;
}

}  // namespace ondrel::library
