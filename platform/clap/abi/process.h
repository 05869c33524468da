#pragma once
#include <cstdint>

#include "platform/clap/abi/events.h"

// Our declarations of the CLAP 1.2 C ABI. Audio buffers and the process call's data.
namespace clap_abi {

extern "C" {

// One port: either data32 or data64 carries channel_count channel pointers.
struct clap_audio_buffer {
    float** data32;
    double** data64;
    std::uint32_t channel_count;
    std::uint32_t latency;
    std::uint64_t constant_mask;  // bit i: channel i holds one value for the whole block
};

using clap_process_status = std::int32_t;
constexpr clap_process_status CLAP_PROCESS_ERROR = 0;
constexpr clap_process_status CLAP_PROCESS_CONTINUE = 1;
constexpr clap_process_status CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2;
constexpr clap_process_status CLAP_PROCESS_TAIL = 3;
constexpr clap_process_status CLAP_PROCESS_SLEEP = 4;

struct clap_process {
    std::int64_t steady_time;  // -1 when the host has no steady clock
    std::uint32_t frames_count;
    const clap_event_transport* transport;  // null when the host has none (free running)
    const clap_audio_buffer* audio_inputs;
    clap_audio_buffer* audio_outputs;
    std::uint32_t audio_inputs_count;
    std::uint32_t audio_outputs_count;
    const clap_input_events* in_events;
    const clap_output_events* out_events;
};

}  // extern "C"

static_assert(sizeof(clap_process) == 64);
static_assert(sizeof(clap_audio_buffer) == 32);

}  // namespace clap_abi
