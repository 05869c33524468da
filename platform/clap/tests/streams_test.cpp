#include <cstring>
#include <deque>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clap/streams.h"

namespace clap_abi {
namespace {

// An input stream that answers each read with the next scripted count (capped to what is asked
// and to what is left unless the script says to lie), -1 for an error, 0 for the end.
struct ScriptedIStream {
    std::vector<std::uint8_t> data{};
    std::deque<std::int64_t> script{};  // empty: hand out everything asked for
    std::size_t pos = 0;
    std::vector<std::uint64_t> asked{};
    clap_istream stream{.ctx = this, .read = [](const clap_istream* s, void* buf, std::uint64_t size) {
                            auto* self = static_cast<ScriptedIStream*>(s->ctx);
                            self->asked.push_back(size);
                            std::int64_t n =
                                static_cast<std::int64_t>(std::min<std::uint64_t>(size, self->data.size() - self->pos));
                            if (!self->script.empty()) {
                                const std::int64_t step = self->script.front();
                                self->script.pop_front();
                                if (step < 0 || step > static_cast<std::int64_t>(size)) return step;
                                n = std::min(n, step);
                            }
                            std::memcpy(buf, self->data.data() + self->pos, static_cast<std::size_t>(n));
                            self->pos += static_cast<std::size_t>(n);
                            return n;
                        }};
};

std::vector<std::uint8_t> bytes(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return v;
}

TEST(StreamsTest, ReadAllGathersPartialReads) {
    ScriptedIStream in{.data = bytes(10), .script = {3, 1, 4, 2}};
    std::vector<std::uint8_t> out{9, 9};
    ASSERT_EQ(read_all(&in.stream, out), ReadStatus::Ok);
    EXPECT_EQ(out, bytes(10));
}

TEST(StreamsTest, ReadAllRefusesErrorsAndOverClaims) {
    ScriptedIStream failing{.data = bytes(10), .script = {4, -1}};
    std::vector<std::uint8_t> out;
    EXPECT_EQ(read_all(&failing.stream, out), ReadStatus::Failed);
    EXPECT_EQ(out.size(), 4u);

    ScriptedIStream lying{.data = bytes(10), .script = {std::int64_t{1} << 40}};
    EXPECT_EQ(read_all(&lying.stream, out), ReadStatus::Failed);

    EXPECT_EQ(read_all(nullptr, out), ReadStatus::Failed);
    clap_istream no_read{.ctx = nullptr, .read = nullptr};
    EXPECT_EQ(read_all(&no_read, out), ReadStatus::Failed);
}

TEST(StreamsTest, SizeCapAcceptsExactlyCapBytes) {
    std::vector<std::uint8_t> out;
    ScriptedIStream exact{.data = bytes(100)};
    EXPECT_EQ(read_all(&exact.stream, out, 100), ReadStatus::Ok);
    EXPECT_EQ(out.size(), 100u);

    ScriptedIStream over{.data = bytes(101)};
    EXPECT_EQ(read_all(&over.stream, out, 100), ReadStatus::TooLarge);
    // Never asks for more than one byte past the cap.
    for (const std::uint64_t a : over.asked) EXPECT_LE(a, 101u);
}

TEST(StreamsTest, ReadAllCrossesManyChunks) {
    ScriptedIStream big{.data = bytes(200000)};
    std::vector<std::uint8_t> out;
    ASSERT_EQ(read_all(&big.stream, out), ReadStatus::Ok);
    EXPECT_EQ(out, big.data);
}

// A stream handing its bytes over one per read costs each byte once. The stream leaves a mark in
// the room it was offered beyond its byte; a reader that prepares its buffer again before every
// read (a copy, a clear) wipes the mark, one that reads on into the same room finds it there.
// The same shape stops at the cap when the stream never ends.
struct OneByteStream {
    static constexpr std::uint8_t MARK = 0xA5;
    std::size_t size = 0;  // SIZE_MAX: never ends
    std::size_t pos = 0;
    std::size_t wiped = 0;  // reads that found the previous read's mark gone
    bool marked = false;
    clap_istream stream{.ctx = this, .read = [](const clap_istream* s, void* buf, std::uint64_t asked) {
                            auto* self = static_cast<OneByteStream*>(s->ctx);
                            auto* p = static_cast<std::uint8_t*>(buf);
                            if (self->marked && p[0] != MARK) ++self->wiped;
                            if (self->pos == self->size || asked == 0) return std::int64_t{0};
                            p[0] = static_cast<std::uint8_t>(self->pos++ * 7 + 1);
                            self->marked = asked > 1;
                            if (self->marked) p[1] = MARK;
                            return std::int64_t{1};
                        }};
};

TEST(StreamsTest, ReadAllTakesOneByteReadsInLinearTime) {
    constexpr std::size_t N = 20000;
    OneByteStream one{.size = N};
    std::vector<std::uint8_t> out;
    ASSERT_EQ(read_all(&one.stream, out), ReadStatus::Ok);
    EXPECT_EQ(out, bytes(N));
    EXPECT_LE(one.wiped, 16u) << "the buffer was prepared again before most of " << N << " reads";

    OneByteStream endless{.size = SIZE_MAX};
    EXPECT_EQ(read_all(&endless.stream, out, N), ReadStatus::TooLarge);
    EXPECT_EQ(out.size(), N);
    EXPECT_EQ(endless.pos, N + 1);
    EXPECT_LE(endless.wiped, 16u);
}

// An output stream answering with scripted counts; positive counts store that many bytes.
struct ScriptedOStream {
    std::deque<std::int64_t> script{};
    std::vector<std::uint8_t> stored{};
    clap_ostream stream{.ctx = this, .write = [](const clap_ostream* s, const void* buf, std::uint64_t size) {
                            auto* self = static_cast<ScriptedOStream*>(s->ctx);
                            std::int64_t n = static_cast<std::int64_t>(size);
                            if (!self->script.empty()) {
                                n = self->script.front();
                                self->script.pop_front();
                            }
                            if (n > 0 && static_cast<std::uint64_t>(n) <= size) {
                                const auto* p = static_cast<const std::uint8_t*>(buf);
                                self->stored.insert(self->stored.end(), p, p + n);
                            }
                            return n;
                        }};
};

TEST(StreamsTest, WriteAllContinuesAfterPartialWrites) {
    ScriptedOStream out{.script = {3, 1, 5}};
    const auto data = bytes(12);
    ASSERT_TRUE(write_all(&out.stream, data));
    EXPECT_EQ(out.stored, data);
}

TEST(StreamsTest, WriteAllFailsOnErrorNothingWrittenOrOverClaim) {
    const auto data = bytes(12);
    const struct {
        const char* name;
        std::deque<std::int64_t> script;
    } cases[] = {{"error", {4, -1}}, {"wrote nothing", {0}}, {"claims more", {13}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedOStream out{.script = c.script};
        EXPECT_FALSE(write_all(&out.stream, data));
    }
    EXPECT_FALSE(write_all(nullptr, data));
    ScriptedOStream never_called{.script = {-1}};
    EXPECT_TRUE(write_all(&never_called.stream, {}));
}

TEST(StreamsTest, MemoryStreamsRoundTripInSmallChunks) {
    const auto data = bytes(1000);
    VectorOStream out(7);
    ASSERT_TRUE(write_all(out.stream(), data));
    EXPECT_EQ(out.bytes(), data);

    BytesIStream in(out.bytes(), 13);
    std::vector<std::uint8_t> back;
    ASSERT_EQ(read_all(in.stream(), back), ReadStatus::Ok);
    EXPECT_EQ(back, data);
}

}  // namespace
}  // namespace clap_abi
