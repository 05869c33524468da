#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/clap/streams.h"

// Reading a host's state stream whole, handed over in pieces of every size down to one byte.
namespace {

using namespace clap_abi;

void BM_ReadState(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes(std::size_t{256} << 10, 0x5a);
    const auto chunk = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        BytesIStream in(bytes, chunk);
        if (read_all(in.stream(), out) != ReadStatus::Ok) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReadState)->Arg(1)->Arg(7)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

}  // namespace
