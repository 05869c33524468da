#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/test-host/plugin.h"

// Offline rendering of a note sequence through a plug-in, and the 32-bit float WAV format the
// render tool writes.
namespace test_host {

enum class Dialect { Clap, Midi };

// One held note: on at `on_frame`, off at `off_frame` (frames from the start of the render).
struct NoteSpan {
    std::uint32_t on_frame;
    std::uint32_t off_frame;
    std::int16_t key;
    double velocity;  // 0..1; MIDI sends round(velocity × 127), at least 1
};

// The short phrase the render tool plays: a rising four-note chord, 2.5 s in all.
std::vector<NoteSpan> demo_sequence(std::uint32_t sample_rate);
std::uint32_t demo_frames(std::uint32_t sample_rate);

// activate, start_processing, blocks of `block` frames carrying each note's on and off at its exact
// frame, stop_processing, deactivate. Answers interleaved stereo. Throws HostError when the plug-in
// refuses to activate or reports a processing error.
std::vector<float> render(PluginInstance& plugin, double sample_rate, std::span<const NoteSpan> notes,
                          std::uint32_t total_frames, std::uint32_t block = 256, Dialect dialect = Dialect::Clap);

// RIFF/WAVE, IEEE float (format 3), 32 bits, two channels, with a fact chunk.
std::vector<std::uint8_t> wav_f32_stereo(std::uint32_t sample_rate, std::span<const float> interleaved);
// Throws HostError when the file cannot be written.
void write_wav_f32_stereo(const std::string& path, std::uint32_t sample_rate, std::span<const float> interleaved);

// The qel7d-render command: MODULE OUTPUT.wav SAMPLE_RATE. Answers the process exit code; errors
// go to `err` as one line.
int render_main(int argc, const char* const* argv, std::string& err);

}  // namespace test_host
