/*
 * Tests that preset library text parses into a `Library` or a `Failure`, that files are read in
 * megabyte pieces, and that presets survive a trip through export and import. `read_library_job`
 * and `TextReader` read a file a step at a time, and the stepwise result must equal what
 * `parse_library` gives for the whole text. `export_library` turns a store into library text and
 * names each preset it leaves out. `import_library` writes a `Library` into a store, renaming
 * clashes and collecting problems for `summary()`. The helpers `error_of`, `parsed` and `exported`
 * unwrap the result variants, so each case can state its expectation as one value.
 */
#include "ondrel/presets/library.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>

#include "base/testing/scratch.h"
#include "ondrel/messages.h"
#include "ondrel/presets/tests/stores.h"
#include "ondrel/presets/text_reader.h"

namespace {

using namespace ondrel::library;
using ondrel::presets::Failure;
using ondrel::presets::MemoryStore;

// Turns success into the string "ok", so failing and passing texts can share one table column of
// expected messages.
std::string error_of(std::string_view text) {
    const auto r = parse_library(text);
    const auto* f = std::get_if<Failure>(&r);
    return f != nullptr ? f->message : "ok";
}

// A `Failure` is reported through ADD_FAILURE and an empty `Library` comes back, so the test goes
// on and its later checks fail. Calling `std::get` straight away would throw `bad_variant_access`
// instead.
Library parsed(std::string_view text) {
    auto r = parse_library(text);
    if (auto* f = std::get_if<Failure>(&r)) ADD_FAILURE() << f->message;
    return std::get_if<Library>(&r) != nullptr ? std::get<Library>(r) : Library{};
}

// `extra` lands between the name line and the parameter line. For example, preset("Old", "version
// = 0.0.9\n") gives "name = Old\nversion = 0.0.9\np1 = 0.5\n".
std::string preset(std::string_view name, std::string_view extra = "") {
    return fmt::format("name = {}\n{}p1 = 0.5\n", name, extra);
}

// A library file read a piece a step (a megabyte) and parsed as it comes is the library
// `parse_library` makes of the whole text, line endings split between pieces included; a file
// that is no library is its text; a stop at any step boundary imports nothing.
TEST(LibraryFile, ReadInStepsIsTheWholeParse) {
    base::testing::TempDir tmp;
    // The text opens with a blank CRLF line, which the header check accepts, and every line ends
    // in CRLF, so the stepwise reader has to handle "\r\n" across piece boundaries.
    std::string text = "\r\n# ondrel preset library\r\nlibrary = 1\r\n[Empty/]\r\n";
    // The loop grows the text past 5 << 19 bytes (2.5 MiB) in sections of 40 parameters, spread
    // over seven folders, so the text spans several megabyte pieces.
    for (int i = 0; text.size() < (std::size_t{5} << 19); ++i) {
        text += fmt::format("[F{}/P{}]\r\nname = P{}\r\n", i % 7, i, i);
        for (int p = 0; p < 40; ++p) text += fmt::format("p{} = 0.{}\r\n", p, (i + p) % 10);
    }
    // A line ending split between the first two pieces, and a last line without one.
    text.insert((std::size_t{1} << 20) - text.size() % 3 - 1, "[Split]\r\nname = Split\r");
    // The text already ends in "\r\n", so this adds an empty line and then a final preset whose
    // last line has no line ending.
    text += "\n[Last]\nname = Last";
    struct Case {
        const char* what;
        std::string text;
        // A `Library` when the file is a library, the plain string when it is no library (as the
        // preset case shows), or the `Failure` the read must end with.
        std::variant<Library, std::string, Failure> expected;
    };
    const Case cases[] = {
        {"a library of five pieces", text, parsed(text)},
        {"a preset", "name = Pad\n", std::string("name = Pad\n")},
        {"a library that passes the preset limit in a later piece", fmt::format("{0}\n{0}\n{0}\n{0}\n{0}", text),
         Failure{error_of(fmt::format("{0}\n{0}\n{0}\n{0}\n{0}", text))}},
        {"text that is not UTF-8 in its second piece", text.substr(0, 1 << 20) + "\xff\n",
         Failure{"big: " + std::string(ondrel::messages::NOT_UTF8)}},
    };
    const auto file = tmp.path() / "big";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The temporary stream is flushed and closed at the end of this statement, before the job
        // opens the file.
        std::ofstream(file, std::ios::binary) << c.text;
        auto job = read_library_job(AT_FDCWD, file.string(), false, "big");
        // `steps` counts every call, including the final one that returns true.
        std::size_t steps = 1;
        for (; !job->step(ondrel::presets::Budget::one_item()); ++steps) {
            // `done` rises by one per step but never past the file's count of whole megabytes,
            // while `total` is the size rounded up. At about 2.5 MiB, `total` is 3 and `done` goes
            // 1, 2, 2.
            EXPECT_EQ(job->progress().done, std::min(steps, c.text.size() >> 20));
            EXPECT_EQ(job->progress().total, (c.text.size() + (1 << 20) - 1) >> 20);
        }
        auto& result = job->result();
        if (const auto* e = std::get_if<Failure>(&result)) {
            // Failures are compared whole and skip the content checks. If a failure shows up where
            // the case expected success, `std::get` throws and the test fails.
            EXPECT_EQ(std::get<Failure>(c.expected), *e);
            continue;
        }
        // A successful read needs more steps than the file has whole megabytes: every piece costs
        // a step, and so does the finish.
        ASSERT_GT(steps, c.text.size() >> 20);
        const auto& content = std::get<LibraryFile>(result).content;
        if (const auto* lib = std::get_if<Library>(&content)) EXPECT_TRUE(std::get<Library>(c.expected) == *lib);
        else EXPECT_EQ(std::get<std::string>(content), std::get<std::string>(c.expected));
        // This cancels after every possible number of steps, from before the first up to just
        // before the last. The next step must then finish with only the stop message, never a
        // partial import.
        for (std::size_t stop = 0; stop < steps; ++stop) {
            auto stopped = read_library_job(AT_FDCWD, file.string(), false, "big");
            for (std::size_t i = 0; i < stop; ++i) ASSERT_FALSE(stopped->step(ondrel::presets::Budget::one_item()));
            stopped->cancel();
            ASSERT_TRUE(stopped->step(ondrel::presets::Budget::one_item()));
            EXPECT_EQ(stopped->result(),
                      (ondrel::presets::Result<LibraryFile>{Failure{"Stopped importing; nothing was imported"}}));
        }
    }
}

// A large file's first read fills a piece of memory, not room for the whole file: the first call
// of an import costs the same whatever the file's size. A file over the cap is refused by its
// size in MB before any of it is read.
TEST(LibraryFile, AReadFillsAPieceACall) {
    base::testing::TempDir tmp;
    constexpr std::size_t MB = std::size_t{1} << 20;
    const auto file = tmp.path() / "big";
    std::string text;
    // The text is about 24.5 MiB of short parameter lines, so the read spans many pieces and ends
    // in a partial one.
    for (int i = 0; text.size() < 49 * MB / 2; ++i) text += fmt::format("p{} = 0.{}\n", i, i % 97);
    std::ofstream(file, std::ios::binary) << text;
    ondrel::presets::TextReader reader(AT_FDCWD, file.string(), false, "big");
    std::size_t calls = 0;
    for (bool ended = false; !ended; ++calls) {
        const std::size_t before = reader.filled();
        auto read = reader.read();
        ASSERT_TRUE(std::holds_alternative<bool>(read));
        ended = std::get<bool>(read);
        // No single call may add more than a megabyte to `filled()`, whatever the file's size.
        EXPECT_LE(reader.filled() - before, MB);
    }
    // Checks that a read takes two calls more than the file has whole megabytes: for about 24.5
    // MiB, that is 26 calls.
    EXPECT_EQ(calls, text.size() / MB + 2);
    EXPECT_TRUE(std::move(reader).take() == text);

    // At 65 MiB the file is past the 64 MB cap. `filled()` staying at 0 shows the refusal is
    // decided by size, before any byte is read.
    std::filesystem::resize_file(file, 65 * MB);
    // The display name, quotes included, is copied verbatim into the message.
    ondrel::presets::TextReader over(AT_FDCWD, file.string(), false, "“big”");
    EXPECT_EQ(over.read(), (ondrel::presets::Result<bool>{Failure{"“big”: file is larger than 64 MB"}}));
    EXPECT_EQ(over.filled(), 0u);
}

// A read costs what the file holds: all calls together fill its size and the one byte that tells
// a grown file, whatever the size; a file that grew after it was opened is still read whole.
TEST(LibraryFile, AReadFillsWhatTheFileHolds) {
    base::testing::TempDir tmp;
    constexpr std::size_t MB = std::size_t{1} << 20;
    const auto file = tmp.path() / "preset";
    // The sizes cover an empty file, one byte, and one byte below, at and above a megabyte.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{2300}, MB - 1, MB, MB + 1, 3 * MB}) {
        SCOPED_TRACE(size);
        const std::string text(size, 'a');
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        ondrel::presets::TextReader reader(AT_FDCWD, file.string(), false, "preset");
        for (bool ended = false; !ended;) {
            auto read = reader.read();
            ASSERT_TRUE(std::holds_alternative<bool>(read));
            ended = std::get<bool>(read);
        }
        // `size + 1` allows the single extra byte read past the expected end, which shows whether
        // the file grew.
        EXPECT_LE(reader.filled(), size + 1);
        EXPECT_TRUE(std::move(reader).take() == text);
    }

    std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(2300, 'a');
    ondrel::presets::TextReader reader(AT_FDCWD, file.string(), false, "preset");
    // The file grows after the reader opened it but before its first read, and the expected text
    // includes the appended bytes.
    std::ofstream(file, std::ios::binary | std::ios::app) << std::string(MB + 7, 'b');
    for (bool ended = false; !ended;) {
        auto read = reader.read();
        ASSERT_TRUE(std::holds_alternative<bool>(read));
        ended = std::get<bool>(read);
    }
    EXPECT_TRUE(std::move(reader).take() == std::string(2300, 'a') + std::string(MB + 7, 'b'));
}

TEST(LibraryParse, Failures) {
    struct Case {
        const char* text;
        const char* error;
    };
    // The header line must match exactly (a double space fails), but blank lines before it,
    // surrounding spaces and CRLF are accepted. The version accepts "+1" and "01". It rejects
    // "-1", a bare "+", an empty value and 4294967297, which is above the 32-bit range, and quotes
    // the value as written. A trailing "# ..." comment after a value is allowed.
    const Case cases[] = {
        {"#  ondrel preset library\nlibrary = 1\n",
         "not a preset library (its first line isn't \"# ondrel preset library\")"},
        {"", "not a preset library (its first line isn't \"# ondrel preset library\")"},
        {"\n  \n  # ondrel preset library  \r\nlibrary = 1\n", "ok"},
        {"# ondrel preset library\n[Pad]\nname = Pad\n", "no `library = ...` line"},
        {"# ondrel preset library\nlibrary = 2\n",
         "line 2: preset library version \"2\" is not supported (this build reads version 1)"},
        {"# ondrel preset library\nlibrary = +1\n", "ok"},
        {"# ondrel preset library\nlibrary = 01\n", "ok"},
        {"# ondrel preset library\nlibrary = -1\n",
         "line 2: preset library version \"-1\" is not supported (this build reads version 1)"},
        {"# ondrel preset library\nlibrary = +\n",
         "line 2: preset library version \"+\" is not supported (this build reads version 1)"},
        {"# ondrel preset library\nlibrary = 4294967297\n",
         "line 2: preset library version \"4294967297\" is not supported (this build reads version 1)"},
        {"# ondrel preset library\nlibrary =\n",
         "line 2: preset library version \"\" is not supported (this build reads version 1)"},
        {"# ondrel preset library\nlibrary = 1\ncolour = red # no\n",
         "line 3: expected `library = 1` or a `[folder/name]` section, found \"colour = red\""},
        {"# ondrel preset library\nlibrary = 1 # current\n", "ok"},
        {"# ondrel preset library\nlibrary = 1\njust words\n",
         "line 3: expected `library = 1` or a `[folder/name]` section, found \"just words\""},
        {"# ondrel preset library\nlibrary = 1\n[Keys/] trailing\n",
         "line 3: expected `library = 1` or a `[folder/name]` section, found \"[Keys/] trailing\""},
        {"# ondrel preset library\nlibrary = 1\n[Keys/]\nstray\n",
         "line 4: expected `library = 1` or a `[folder/name]` section, found \"stray\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(error_of(c.text), c.error);
    }
    // An oversized text is refused by size before its first line is checked: it is all '#', not a
    // header.
    EXPECT_EQ(error_of(std::string(ondrel::presets::MAX_LIBRARY_BYTES + 1, '#')), "the library is larger than 64 MB");
    std::string many = "# ondrel preset library\nlibrary = 1\n";
    // Exactly the limit parses. One more section header, even one with no body, is refused.
    for (std::size_t i = 0; i < ondrel::presets::MAX_LIBRARY_PRESETS; ++i) many += "[P]\nname = P\n";
    EXPECT_EQ(parsed(many).presets.size(), ondrel::presets::MAX_LIBRARY_PRESETS);
    EXPECT_EQ(error_of(many + "[Q]\n"), "the library holds more than 20000 presets");
}

TEST(LibraryParse, SectionGrammar) {
    // The expectations below show the grammar. For `product` and `version`, the last line wins,
    // even one that follows a folder section. A bracket is split at its first '/', so [a/b/c] is
    // folder "a" with preset "b/c". [Keys/] with trailing spaces is a folder, and "[]" yields no
    // preset. A body drops its leading and trailing blank lines and its CRs, keeps indentation,
    // trailing spaces and comments, and its last line gains a newline.
    const Library lib = parsed(
        "# ondrel preset library\n"
        "library = 1\r\n"
        "product = qel-7d\n"
        "product = other # later wins\n"
        "version = 0.1.4\n"
        "\n"
        "[Warm Pad]\n"
        "\n"
        "  name = Warm Pad   \r\n"
        "# kept\n"
        "\n\n"
        "[a/b/c]\n"
        "x\n"
        "[Keys/]  \n"
        "version = 9.9.9\n"
        "[]\n"
        "[Bass/Deep Sub]\n"
        "y");
    EXPECT_EQ(lib.product, "other");
    EXPECT_EQ(lib.version, "9.9.9");
    EXPECT_EQ(lib.folders, (std::vector<std::string>{"Keys"}));
    ASSERT_EQ(lib.presets.size(), 3u);
    EXPECT_EQ(lib.presets[0].first, (PresetPath{"Warm Pad", std::nullopt}));
    EXPECT_EQ(lib.presets[0].second, "  name = Warm Pad   \n# kept\n");
    EXPECT_EQ(lib.presets[1].first, (PresetPath{"b/c", "a"}));
    EXPECT_EQ(lib.presets[1].second, "x\n");
    EXPECT_EQ(lib.presets[2].first, (PresetPath{"Deep Sub", "Bass"}));
    EXPECT_EQ(lib.presets[2].second, "y\n");
}

TEST(LibraryParse, ManyEmptySectionsParseInOnePass) {
    std::string text = "# ondrel preset library\nlibrary = 1\n";
    // There are 20000 "[]" and "[x]" pairs. Only the [x] sections become presets, and with no
    // `name =` line each one fails on import as a problem, with nothing imported.
    for (int i = 0; i < 20000; ++i) text += "[]\n[x]\n";
    const Library lib = parsed(text);
    EXPECT_EQ(lib.presets.size(), 20000u);
    MemoryStore store;
    const auto result = import_library(store, lib, std::nullopt);
    EXPECT_EQ(result.imported, 0u);
    EXPECT_EQ(result.problems.size(), 20000u);
    EXPECT_EQ(result.problems.front(), "\u201cx\u201d: no `name = ...` line");
}

Exported exported(const ondrel::presets::PresetStore& store, const std::optional<AppVersion>& app) {
    auto r = export_library(store, app);
    if (auto* f = std::get_if<Failure>(&r)) ADD_FAILURE() << f->message;
    return std::get_if<Exported>(&r) != nullptr ? std::get<Exported>(r) : Exported{};
}

// The export puts this header before every preset body, as the expected texts below show.
constexpr std::string_view PRESET_HEAD = "# ondrel preset\nformat = 1\n";

TEST(LibraryExport, ByteExact) {
    MemoryStore store;
    // The trailing spaces and blank line of this text are gone in the export.
    ASSERT_FALSE(store.write({"Warm Pad", std::nullopt}, "name = Warm Pad\np1 = 0.5  \n\n"));
    ASSERT_FALSE(store.write({"Deep Sub", "Bass"}, "name = Deep Sub\n"));
    ASSERT_FALSE(store.add_folder("Keys"));
    const AppVersion app{"qel-7d", "0.1.4"};
    const auto out = exported(store, app);
    // Each section is preceded by a blank line. A folder with no preset goes after the presets as
    // "[Keys/]". `product` and `version` lines come from the app.
    EXPECT_EQ(out.text, fmt::format("# ondrel preset library\nlibrary = 1\nproduct = qel-7d\nversion = 0.1.4\n"
                                    "\n[Warm Pad]\n{0}name = Warm Pad\np1 = 0.5\n"
                                    "\n[Bass/Deep Sub]\n{0}name = Deep Sub\n"
                                    "\n[Keys/]\n",
                                    PRESET_HEAD));
    // `count` counts presets only: the folder is not included.
    EXPECT_EQ(out.count, 2u);
    EXPECT_TRUE(out.left_out.empty());

    MemoryStore empty;
    // Without an app there are no product or version lines, and an empty store still yields the
    // two header lines.
    EXPECT_EQ(exported(empty, std::nullopt).text, "# ondrel preset library\nlibrary = 1\n");
    EXPECT_EQ(exported(empty, app).count, 0u);
}

TEST(LibraryExport, RoundTripThroughImport) {
    MemoryStore store;
    // The stray blank lines and trailing spaces are dropped on export, so the parsed body is the
    // header plus the preset text alone.
    ASSERT_FALSE(store.write({"Warm Pad", std::nullopt}, "\n\n" + preset("Warm Pad") + "  \n"));
    ASSERT_FALSE(store.write({"Deep Sub", "Bass"}, preset("Deep Sub")));
    ASSERT_FALSE(store.add_folder("Keys"));
    const AppVersion app{"qel-7d", "0.1.4"};
    const auto first = exported(store, app);
    const Library lib = parsed(first.text);
    EXPECT_EQ(lib.folders, (std::vector<std::string>{"Keys"}));
    ASSERT_EQ(lib.presets.size(), 2u);
    EXPECT_EQ(lib.presets[0].second, std::string(PRESET_HEAD) + preset("Warm Pad"));
    // A falsy result from `check_library` means it found nothing to refuse for this app.
    EXPECT_FALSE(check_library(lib, app));

    MemoryStore fresh;
    const auto result = import_library(fresh, lib, app);
    EXPECT_EQ(result.summary(), "Imported 2 presets");
    EXPECT_EQ(fresh.tree(), store.tree());
    // A second export of the imported store is byte for byte the first one.
    EXPECT_EQ(exported(fresh, app).text, first.text);
}

// Stored texts are outside input too (written by hand or by another program): the export writes
// what their presets mean, never their lines, and names what it could not take.
TEST(LibraryExport, EveryExportImportsAgain) {
    MemoryStore store;
    // Brackets inside a value line are harmless. In "Broken" the lines themselves start with '[',
    // so they would read as section headers in the library, and that preset is left out and named
    // by folder and name.
    ASSERT_FALSE(store.write({"Odd", std::nullopt}, "name = Odd\ncomment = [Keys/] [] [x]\np1 = 0.5\n"));
    ASSERT_FALSE(store.write({"Broken", "Keys"}, "name = Broken\n[Keys/]\n[]\n[x]\n"));
    ASSERT_FALSE(store.write({"Fine", "Keys"}, preset("Fine")));
    const auto out = exported(store, std::nullopt);
    EXPECT_EQ(out.count, 2u);
    EXPECT_EQ(out.left_out, (std::vector<std::string>{"Keys/Broken"}));
    EXPECT_EQ(out.left_out_notice(), "Left out 1 preset that can't be read: “Keys/Broken”");
    const Library lib = parsed(out.text);
    ASSERT_EQ(lib.presets.size(), 2u);
    MemoryStore fresh;
    EXPECT_EQ(import_library(fresh, lib, std::nullopt).summary(), "Imported 2 presets");
    EXPECT_EQ(exported(fresh, std::nullopt).text, out.text);
}

// What the import would refuse is refused by the export already, with the reason.
TEST(LibraryExport, RefusesWhatTheImportWouldRefuse) {
    namespace p = ondrel::presets;
    MemoryStore many;
    for (std::size_t i = 0; i <= p::MAX_LIBRARY_PRESETS; ++i)
        ASSERT_FALSE(many.write({fmt::format("P{}", i), std::nullopt}, "name = x\n"));
    auto r = export_library(many, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<Failure>(r));
    EXPECT_EQ(std::get<Failure>(r).message, "the library would hold more than 20000 presets");

    MemoryStore large;
    const std::string comment(p::MAX_FILE_BYTES - 64, 'c');
    for (int i = 0; i < 17; ++i)
        ASSERT_FALSE(large.write({fmt::format("P{}", i), std::nullopt}, "name = x\ncomment = " + comment + "\n"));
    r = export_library(large, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<Failure>(r));
    EXPECT_EQ(std::get<Failure>(r).message, "the library would be larger than 64 MB");
    ASSERT_FALSE(large.remove({"P16", std::nullopt}));
    const auto out = exported(large, std::nullopt);  // 16 of 4 MiB: just under the cap, and imports
    EXPECT_EQ(out.count, 16u);
    EXPECT_EQ(parsed(out.text).presets.size(), 16u);

    // Folder lines count too: "\n[<name>/]\n" filling the room to the byte, and one byte more.
    const std::size_t room = p::MAX_LIBRARY_BYTES - out.text.size();
    ASSERT_GT(room, 5u);
    ASSERT_FALSE(large.add_folder(std::string(room - 5, 'f')));
    EXPECT_EQ(exported(large, std::nullopt).text.size(), p::MAX_LIBRARY_BYTES);
    ASSERT_FALSE(large.rename_folder(std::string(room - 5, 'f'), std::string(room - 4, 'f')));
    r = export_library(large, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<Failure>(r));
    EXPECT_EQ(std::get<Failure>(r).message, "the library would be larger than 64 MB");
}

// What an export says, as its notice or failure shows it. A preset another program deleted or
// renamed while the export read the store is named as such, not as unreadable, and is not in the
// file under any name; a library that would pass the size limit is refused, in megabytes, as soon as
// the presets read pass it, the rest unread.
TEST(LibraryExport, SaysWhatWentMeanwhileAndRefusesAtTheLimit) {
    namespace p = ondrel::presets;
    // Runs `meanwhile` before the first preset is read, and counts the reads.
    struct Churning : ondrel_test::Forwarding {
        using Forwarding::Forwarding;
        // `meanwhile` runs only on the first read, because exchange clears it, and every read is
        // counted.
        std::optional<std::string> read(const PresetPath& path) const override {
            ++reads;
            if (meanwhile) std::exchange(meanwhile, nullptr)();
            return Forwarding::read(path);
        }
        mutable std::function<void()> meanwhile;
        mutable std::size_t reads = 0;
    };
    // 3 MiB: 21 of them fit a library, 22 do not.
    const std::string huge = "name = x\ncomment = " + std::string(std::size_t{3} << 20, 'c') + "\n";
    struct Case {
        const char* name;
        std::function<void(p::PresetStore& other)> meanwhile;
        std::size_t presets;  // "Pads/P0000<n>" from 1 on: the large text where `large`, else a preset
        bool large;
        std::string says;
        std::size_t reads;
    };
    const Case cases[] = {
        {"one deleted and one renamed",
         [](p::PresetStore& other) {
             EXPECT_FALSE(other.remove({"P00002", "Pads"}));
             EXPECT_FALSE(other.rename({"P00003", "Pads"}, "P00099"));
         },
         4, false, "Left out 2 presets deleted or renamed meanwhile: “Pads/P00002”, “Pads/P00003”", 4},
        {"one unreadable and one deleted",
         [](p::PresetStore& other) {
             EXPECT_FALSE(other.write({"P00001", "Pads"}, "name = Broken\n[x]\n"));
             EXPECT_FALSE(other.remove({"P00004", "Pads"}));
         },
         4, false,
         "Left out 1 preset that can't be read: “Pads/P00001”. Left out 1 preset deleted or renamed meanwhile: "
         "“Pads/P00004”",
         4},
        {"their folder renamed", [](p::PresetStore& other) { EXPECT_FALSE(other.rename_folder("Pads", "Keys")); }, 4,
         false, "Left out 4 presets deleted or renamed meanwhile: “Pads/P00001”, “Pads/P00002”, “Pads/P00003”, …", 4},
        {"past the size limit at the 22nd of 30", nullptr, 30, true, "the library would be larger than 64 MB", 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        base::testing::TempDir tmp;
        const auto root = tmp.path() / "presets";
        // Large cases use memory, so nothing that big is written to disk. The others use a
        // directory store, so that `other`, a second store on the same folder, can change files
        // behind this one's back.
        Churning store(c.large ? std::unique_ptr<p::PresetStore>(std::make_unique<MemoryStore>())
                               : std::make_unique<p::DirStore>(root));
        for (std::size_t i = 1; i <= c.presets; ++i)
            ASSERT_FALSE(store.write({fmt::format("P{:05}", i), "Pads"}, c.large ? huge : preset("P")));
        p::DirStore other(root);
        // The change runs after the export has listed the presets and before it reads the first
        // one.
        if (c.meanwhile) store.meanwhile = [&] { c.meanwhile(other); };
        const auto r = export_library(store, std::nullopt);
        const auto* made = std::get_if<Exported>(&r);
        // Exports that succeed are compared by notice, with an empty string when there is none,
        // and refusals by message.
        EXPECT_EQ(made ? made->left_out_notice().value_or("") : std::get<Failure>(r).message, c.says);
        // When the size limit is passed, reading stops at the 22nd preset: the other 8 are never
        // read.
        EXPECT_EQ(store.reads, c.reads);
        if (made) {
            // The preset renamed to P00099 while the export ran must not appear under its new
            // name.
            EXPECT_EQ(made->text.find("P00099"), std::string::npos);
        }
    }
}

// Presets of another version or product are left out of an export the running program makes, as
// its import would refuse them, and the notice names them with the reason.
TEST(LibraryExport, LeavesOutAndNamesWhatTheImportWouldRefuse) {
    MemoryStore store;
    // With app version 0.1.4, this preset at 0.0.9 is left out while "Fine" at 0.1.2 is kept. The
    // product mismatch of "Theirs" is likewise left out.
    ASSERT_FALSE(store.write({"Old", "Keys"}, preset("Old", "version = 0.0.9\n")));
    ASSERT_FALSE(store.write({"Theirs", std::nullopt}, preset("Theirs", "product = elsewhere\n")));
    ASSERT_FALSE(store.write({"Fine", std::nullopt}, preset("Fine", "version = 0.1.2\n")));
    ASSERT_FALSE(store.write({"Broken", std::nullopt}, "name = Broken\n[x]\n"));
    const AppVersion app{"qel-7d", "0.1.4"};
    const auto out = exported(store, app);
    EXPECT_EQ(out.count, 1u);
    // Unreadable presets are listed first, in their own sentence, and the reason is stated once
    // for those that can't be imported again.
    EXPECT_EQ(out.left_out_notice(),
              "Left out 1 preset that can't be read: \u201cBroken\u201d. Left out 2 presets that can't be imported "
              "again: \u201cTheirs\u201d, \u201cKeys/Old\u201d (it is a elsewhere preset, not qel-7d)");
    MemoryStore fresh;
    EXPECT_EQ(import_library(fresh, parsed(out.text), app).summary(), "Imported 1 preset");
    // Without an app only the unreadable preset is left out.
    EXPECT_EQ(exported(store, std::nullopt).count, 3u);  // nothing to judge by
}

// A store's failure that quotes a long preset's name, cut as every notice cuts it, still names
// that preset: the problem does not name it again.
TEST(LibraryImport, AProblemNamesALongPresetOnce) {
    const std::string name(300, 'p');
    const Library lib = parsed(fmt::format("# ondrel preset library\nlibrary = 1\n[{}]\n{}", name, preset(name)));
    struct Refuses : ondrel_test::OverMemory {
        // Every write fails with the store's own message, which quotes the display name of the
        // preset.
        Status write(const PresetPath& p, std::string_view) override {
            return ondrel::messages::fill(ondrel::messages::SAVE_FAILED, p.display(), "the disk is on fire");
        }
    } refuses;
    // The problem is the store's message alone. The name is cut to 256 characters plus an ellipsis
    // and is not repeated as a prefix.
    EXPECT_EQ(import_library(refuses, lib, std::nullopt).problems,
              (std::vector<std::string>{"Couldn't save \u201c" + std::string(256, 'p') +
                                        "\u2026\u201d: the disk is on fire"}));
}

TEST(LibraryImport, RenamesClashesAndReportsProblems) {
    const Library lib = parsed(
        fmt::format("# ondrel preset library\nlibrary = 1\n"
                    "[Pad]\n{}[Pad]\n{}[bass/Low]\n{}[uncategorised/Pad]\n{}[a/b/c]\n{}[Other]\n{}[Uncategorised/]\n",
                    preset("Pad"), preset("Pad"), preset("Low"), preset("Pad"), preset("c"),
                    preset("Other", "product = elsewhere\n")));
    MemoryStore store;
    ASSERT_FALSE(store.add_folder("Bass"));
    const AppVersion app{"qel-7d", "0.1.4"};
    // The first "Pad" is taken and the second becomes "Pad 2". "bass" matches the existing "Bass"
    // folder. The "uncategorised" and "Uncategorised" folders are refused as the root's name.
    // "b/c" is refused as a name, and "Other" is refused for its product. That leaves 3 imported,
    // 1 renamed and 3 presets skipped.
    auto result = import_library(store, lib, app);
    EXPECT_EQ(result.imported, 3u);
    EXPECT_EQ(result.renamed, 1u);
    ASSERT_EQ(result.problems.size(), 4u);
    EXPECT_EQ(result.problems[0],
              "folder \u201cUncategorised\u201d: \"Uncategorised\" is the root's name; choose another");
    // Presets are imported a folder at a time, so problems come in the folders' order. A folder's
    // trouble is the folder's, told once for what it keeps out; presets are counted.
    EXPECT_EQ(result.problems[1], "\u201cOther\u201d: it is a elsewhere preset, not qel-7d");
    EXPECT_EQ(result.problems[2],
              "folder \u201cuncategorised\u201d: \"uncategorised\" is the root's name; choose another");
    EXPECT_EQ(result.problems[3], "\u201ca/b/c\u201d: \"b/c\" can't be a preset name (no / \\ : or leading dot)");
    // The empty refused folder adds a problem but skips no preset, so the skip count is 3. Only
    // the first problem is quoted in the summary.
    EXPECT_EQ(result.summary(), "Imported 3 presets (1 renamed, 3 skipped: " + result.problems[0] + ")");
    EXPECT_TRUE(store.exists({"Pad 2", std::nullopt}));
    EXPECT_EQ(store.read({"Low", "Bass"}), preset("Low"));  // "bass" lands in "Bass"

    // A second import of the same library with no app takes "Other" and renames every clash: Pad
    // 3, Pad 4 and Low 2.
    result = import_library(store, lib, std::nullopt);
    EXPECT_EQ(result.imported, 4u);  // another product is taken without an app
    EXPECT_EQ(result.renamed, 3u);
    EXPECT_TRUE(store.exists({"Pad 3", std::nullopt}));
    EXPECT_TRUE(store.exists({"Pad 4", std::nullopt}));
    EXPECT_TRUE(store.exists({"Low 2", "Bass"}));
    EXPECT_TRUE(store.exists({"Other", std::nullopt}));
    EXPECT_EQ(store.read({"Pad 4", std::nullopt}), preset("Pad"));  // the text keeps its own name
}

TEST(LibraryImport, Summaries) {
    struct Case {
        std::size_t imported, renamed, skipped;
        std::vector<std::string> problems;
        const char* text;
    };
    // One preset is singular. Skipped and renamed counts appear only when nonzero, and only the
    // first problem is quoted. A problem with nothing skipped still shows in brackets on its own.
    const Case cases[] = {
        {1, 0, 0, {}, "Imported 1 preset"},
        {0, 0, 0, {}, "Imported 0 presets"},
        {5,
         1,
         2,
         {"\u201cA\u201d: x", "\u201cB\u201d: y"},
         "Imported 5 presets (1 renamed, 2 skipped: \u201cA\u201d: x)"},
        {0, 0, 1, {"p"}, "Imported 0 presets (1 skipped: p)"},
        {2, 2, 0, {}, "Imported 2 presets (2 renamed)"},
        // A folder's trouble counts the presets it kept out; a folder no preset went to counts none.
        {0, 0, 20, {"folder \u201cImp2\u201d: x"}, "Imported 0 presets (20 skipped: folder \u201cImp2\u201d: x)"},
        {3, 0, 0, {"folder \u201cE\u201d: x"}, "Imported 3 presets (folder \u201cE\u201d: x)"},
    };
    for (const auto& c : cases) {
        LibraryImport result;
        result.problems = c.problems;
        result.imported = c.imported;
        result.renamed = c.renamed;
        result.skipped = c.skipped;
        EXPECT_EQ(result.summary(), c.text);
    }
}

}  // namespace
