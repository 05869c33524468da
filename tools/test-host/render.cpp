/*
 * Renders a note sequence offline through a plug-in in fixed-size blocks, placing each note's on
 * and off events at their offset inside the block. The interleaved result is packed as a 32-bit
 * float stereo WAV. render_main ties these together from the command-line arguments.
 */
#include "tools/test-host/render.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>

#include "tools/test-host/messages.h"

namespace test_host {

using namespace clap_abi;

namespace {

// The CLAP dialect sends note events with the velocity as given and an off velocity of 0. The MIDI
// dialect sends three-byte messages on the first channel, with the key masked to seven bits.
void add_note(EventList& events, Dialect dialect, std::uint32_t time, const NoteSpan& n, bool on) {
    if (dialect == Dialect::Clap) {
        if (on) events.note_on(time, n.key, n.velocity);
        else events.note_off(time, n.key, 0.0);
        return;
    }
    const auto key = static_cast<std::uint8_t>(n.key & 0x7F);
    // Velocity 0.8 gives lround(101.6) = 102. Velocity 0.0 would give 0 and is clamped to 1, so a
    // note-on is never read as a release.
    const long v = std::clamp(std::lround(n.velocity * 127.0), 1L, 127L);
    events.midi(time, on ? 0x90 : 0x80, key, on ? static_cast<std::uint8_t>(v) : 0);
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_tag(std::vector<std::uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag[i]));
}

}  // namespace

std::vector<NoteSpan> demo_sequence(std::uint32_t sample_rate) {
    const auto at = [&](double seconds) { return static_cast<std::uint32_t>(seconds * sample_rate); };
    return {{at(0.0), at(1.5), 60, 0.8},
            {at(0.25), at(1.5), 64, 0.7},
            {at(0.5), at(1.5), 67, 0.7},
            {at(0.75), at(1.75), 72, 0.9}};
}

// Two and a half seconds: 48000 Hz gives 120000 frames, and the demo's last note-off at 1.75 s
// falls inside.
std::uint32_t demo_frames(std::uint32_t sample_rate) { return sample_rate * 5 / 2; }

std::vector<float> render(PluginInstance& plugin, double sample_rate, std::span<const NoteSpan> notes,
                          std::uint32_t total_frames, std::uint32_t block, Dialect dialect) {
    if (!plugin.activate(sample_rate, 1, block)) throw HostError(messages::ACTIVATE_FAILED);
    (void)plugin.start_processing();
    std::vector<float> out;
    out.reserve(std::size_t{total_frames} * 2);
    EventList events;
    OutputList sink;
    // With 120000 frames and block 256, the render runs 468 full blocks and a final block of 192
    // frames.
    for (std::uint32_t start = 0; start < total_frames; start += block) {
        const std::uint32_t frames = std::min(block, total_frames - start);
        events.clear();
        sink.clear();
        for (const NoteSpan& n : notes) {
            // A note whose frame lies in [start, start + frames) lands in this block at its
            // offset. For example, frame 11025 with block 256 lands in the block starting at
            // 11008, at offset 17. A frame at or beyond total_frames is never sent.
            if (n.on_frame >= start && n.on_frame < start + frames)
                add_note(events, dialect, n.on_frame - start, n, true);
            if (n.off_frame >= start && n.off_frame < start + frames)
                add_note(events, dialect, n.off_frame - start, n, false);
        }
        // steady_time is the block's first frame, so it counts frames from the start of the
        // render.
        const ProcessResult r = plugin.process(frames, events, sink, nullptr, start);
        // On a processing error the plug-in is stopped and deactivated before the throw, leaving
        // its wrapper nothing to unwind.
        if (r.status == CLAP_PROCESS_ERROR) {
            plugin.stop_processing();
            plugin.deactivate();
            throw HostError(messages::PROCESS_FAILED);
        }
        for (std::uint32_t i = 0; i < frames; ++i) {
            out.push_back(r.left[i]);
            out.push_back(r.right[i]);
        }
    }
    plugin.stop_processing();
    plugin.deactivate();
    return out;
}

std::vector<std::uint8_t> wav_f32_stereo(std::uint32_t sample_rate, std::span<const float> interleaved) {
    const auto frames = static_cast<std::uint32_t>(interleaved.size() / 2);
    const std::uint32_t data_bytes = frames * 8;
    std::vector<std::uint8_t> out;
    // The header is 58 bytes: 12 for RIFF and WAVE, 26 for fmt, 12 for fact and 8 for the data
    // header. Two frames give a RIFF size of 66 and a 74-byte file.
    out.reserve(58 + data_bytes);
    put_tag(out, "RIFF");
    put_u32(out, 4 + (8 + 18) + (8 + 4) + (8 + data_bytes));
    put_tag(out, "WAVE");
    put_tag(out, "fmt ");
    put_u32(out, 18);
    put_u16(out, 3);  // IEEE float
    put_u16(out, 2);
    put_u32(out, sample_rate);
    put_u32(out, sample_rate * 8);  // bytes per second
    put_u16(out, 8);                // bytes per frame
    put_u16(out, 32);
    put_u16(out, 0);  // no extension
    put_tag(out, "fact");
    put_u32(out, 4);
    put_u32(out, frames);
    put_tag(out, "data");
    put_u32(out, data_bytes);
    for (std::size_t i = 0; i < std::size_t{frames} * 2; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, &interleaved[i], 4);
        put_u32(out, bits);
    }
    return out;
}

void write_wav_f32_stereo(const std::string& path, std::uint32_t sample_rate, std::span<const float> interleaved) {
    const std::vector<std::uint8_t> bytes = wav_f32_stereo(sample_rate, interleaved);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Checking after close catches a failed open, write or flush alike.
    file.close();
    if (!file) throw HostError(std::string(messages::WAV_FAILED) + path);
}

int render_main(int argc, const char* const* argv, std::string& err) {
    if (argc != 4) {
        err = messages::RENDER_USAGE;
        // Exit code 2 marks argument errors, and 1 marks a failure while loading, rendering or
        // writing.
        return 2;
    }
    const std::string_view rate_text = argv[3];
    std::uint32_t rate = 0;
    // from_chars accepts no sign or leading space, and the end check rejects trailing text such as
    // "44100Hz" or "44100.5".
    const auto [end, ec] = std::from_chars(rate_text.data(), rate_text.data() + rate_text.size(), rate);
    if (ec != std::errc() || end != rate_text.data() + rate_text.size() || rate < 8000 || rate > 768000) {
        err = messages::BAD_SAMPLE_RATE;
        return 2;
    }
    try {
        const Module module(argv[1]);
        TestHost host;
        std::vector<float> samples;
        {
            PluginInstance plugin(module, host);
            const std::vector<NoteSpan> notes = demo_sequence(rate);
            samples = render(plugin, rate, notes, demo_frames(rate));
        }
        write_wav_f32_stereo(argv[2], rate, samples);
    } catch (const std::exception& e) {
        err = e.what();
        return 1;
    }
    return 0;
}

}  // namespace test_host
