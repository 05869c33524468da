/*
 * Checks the WAV writer byte by byte, rendering over the fake module in both note dialects, and
 * the render_main command's argument checks and output file. Offsets follow a 58-byte header: RIFF
 * (12), an 18-byte fmt chunk (26), fact (12) and the data header (8). Samples follow as
 * interleaved left/right 32-bit floats.
 */
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "testkit-plugin/module_path.h"
#include "tools/test-host/messages.h"
#include "tools/test-host/render.h"

namespace test_host {
namespace {

// Reads little-endian bytes. The top byte is widened to uint32 before the 24-bit shift because a
// promoted int shifted by 24 overflows when the byte is 0x80 or more.
std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

std::uint16_t u16_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

TEST(WavTest, FloatStereoLayout) {
    const std::vector<float> samples{0.5f, -0.25f, 1.0f, 0.0f};
    const std::vector<std::uint8_t> b = wav_f32_stereo(44100, samples);
    // Two frames × two channels × 4 bytes = 16 bytes of samples after the header.
    ASSERT_EQ(b.size(), 58u + 16u);
    EXPECT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
    // The RIFF size counts every byte after its own 8-byte header.
    EXPECT_EQ(u32_at(b, 4), b.size() - 8);
    EXPECT_EQ(std::memcmp(b.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(u32_at(b, 16), 18u);
    EXPECT_EQ(u16_at(b, 20), 3u);  // IEEE float
    EXPECT_EQ(u16_at(b, 22), 2u);  // channels
    EXPECT_EQ(u32_at(b, 24), 44100u);
    // The byte rate is 44100 frames × 8 bytes per stereo float frame.
    EXPECT_EQ(u32_at(b, 28), 44100u * 8);
    EXPECT_EQ(u16_at(b, 32), 8u);
    EXPECT_EQ(u16_at(b, 34), 32u);
    EXPECT_EQ(std::memcmp(b.data() + 38, "fact", 4), 0);
    EXPECT_EQ(u32_at(b, 46), 2u);  // frames
    EXPECT_EQ(std::memcmp(b.data() + 50, "data", 4), 0);
    EXPECT_EQ(u32_at(b, 54), 16u);
    float second;
    // Samples are interleaved, so byte 62 holds the right channel of frame 0.
    std::memcpy(&second, b.data() + 62, 4);
    EXPECT_EQ(second, -0.25f);
}

// Notes land on their exact frames in both dialects, also in the middle of a block.
TEST(RenderTest, NotesStartAtTheirFramesInBothDialects) {
    TESTKIT_REQUIRE_MODULE(path, "QEL7D_FAKE_MODULE");
    const Module module(path);
    TestHost host;
    // Each span reads as start frame, end frame, key and velocity, matching the expectations
    // below.
    const std::vector<NoteSpan> notes{{100, 300, 60, 1.0}, {300, 400, 62, 0.5}};
    for (const Dialect d : {Dialect::Clap, Dialect::Midi}) {
        SCOPED_TRACE(d == Dialect::Clap ? "clap" : "midi");
        PluginInstance plugin(module, host);
        // 512 frames in 64-frame blocks gives 1024 interleaved samples. Frame 100 falls at offset
        // 36 of block 1 and frame 300 at offset 44 of block 4, so both land mid-block.
        const std::vector<float> s = render(plugin, 48000.0, notes, 512, 64, d);
        ASSERT_EQ(s.size(), 1024u);
        const auto left = [&](std::size_t frame) { return s[2 * frame]; };
        EXPECT_EQ(left(99), 0.0f);
        EXPECT_EQ(left(100), 1.0f);
        EXPECT_EQ(left(299), 1.0f);
        // Only near: in the MIDI dialect a velocity of 0.5 travels as 7 bits, for example 64/127 ≈
        // 0.504.
        EXPECT_NEAR(left(300), 0.5f, 0.005f);
        EXPECT_EQ(left(400), 0.0f);
        // render leaves the instance deactivated.
        EXPECT_FALSE(plugin.active());
    }
    EXPECT_TRUE(host.record().logs.empty());
}

TEST(RenderTest, CommandChecksItsArguments) {
    std::string err;
    const char* too_few[] = {"qel7d-render", "a.clap"};
    EXPECT_EQ(render_main(2, too_few, err), 2);
    EXPECT_EQ(err, messages::RENDER_USAGE);
    // Each rate is either non-numeric, empty, or just outside the accepted range, and each one is
    // a usage error (exit 2).
    for (const char* rate : {"44.1k", "7999", "768001", ""}) {
        SCOPED_TRACE(rate);
        const char* argv[] = {"qel7d-render", "a.clap", "out.wav", rate};
        EXPECT_EQ(render_main(4, argv, err), 2);
        EXPECT_EQ(err, messages::BAD_SAMPLE_RATE);
    }
    const char* missing[] = {"qel7d-render", "/nonexistent.clap", "out.wav", "48000"};
    // A module that cannot be loaded is a run failure (exit 1), not a usage error.
    EXPECT_EQ(render_main(4, missing, err), 1);
    EXPECT_EQ(err.rfind(messages::LOAD_FAILED, 0), 0u);
}

TEST(RenderTest, CommandWritesTheDemoPhrase) {
    TESTKIT_REQUIRE_MODULE(path, "QEL7D_FAKE_MODULE");
    const std::string out =
        (std::filesystem::temp_directory_path() / ("qel7d_render_" + std::to_string(::getpid()) + ".wav")).string();
    std::string err;
    const char* argv[] = {"qel7d-render", path.c_str(), out.c_str(), "22050"};
    ASSERT_EQ(render_main(4, argv, err), 0) << err;
    std::ifstream f(out, std::ios::binary);
    const std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(f)), {});
    // The file is removed before any assertion, so a failed check leaves nothing behind.
    std::filesystem::remove(out);
    ASSERT_EQ(b.size(), 58u + demo_frames(22050) * 8u);
    EXPECT_EQ(u32_at(b, 24), 22050u);
    float first_left;
    std::memcpy(&first_left, b.data() + 58, 4);
    // The first float after the 58-byte header is the left channel of frame 0.
    EXPECT_EQ(first_left, 0.8f);  // the first note starts at frame 0
}

}  // namespace
}  // namespace test_host
