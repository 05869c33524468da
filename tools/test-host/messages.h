/*
 * Fixed error texts thrown by the module loader, the plug-in wrapper and the render command, kept
 * as literals so a test can compare them exactly.
 */
#pragma once

// Error texts of the test host; tests compare them byte for byte. Most are followed by a detail.
namespace test_host::messages {

// Texts ending in a separator get a detail appended by the thrower: the dlerror text or the path,
// the wanted id, or the output path.
constexpr const char LOAD_FAILED[] = "could not load the module: ";
constexpr const char NO_ENTRY[] = "the module exports no clap_entry";
constexpr const char BAD_VERSION[] = "the module speaks an incompatible CLAP version";
constexpr const char INIT_FAILED[] = "the module's entry refused init";
constexpr const char NO_FACTORY[] = "the module offers no plug-in factory";
constexpr const char NO_PLUGIN[] = "the factory has no plug-in with id ";
constexpr const char CREATE_FAILED[] = "the factory could not create the plug-in";
constexpr const char PLUGIN_INIT_FAILED[] = "the plug-in refused init";
constexpr const char WAV_FAILED[] = "could not write the wav file: ";
constexpr const char RENDER_USAGE[] = "usage: qel7d-render MODULE OUTPUT.wav SAMPLE_RATE";
// The bounds match render_main's check, and both ends are allowed.
constexpr const char BAD_SAMPLE_RATE[] = "the sample rate must be a whole number from 8000 to 768000";
constexpr const char ACTIVATE_FAILED[] = "the plug-in refused to activate";
constexpr const char PROCESS_FAILED[] = "the plug-in reported a processing error";

}  // namespace test_host::messages
