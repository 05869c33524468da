#include "qel7d/factory/factory.h"

// The rows come from the preset files (see CMakeLists.txt): each text is the file's bytes, written
// by the preset writer; the factory tests hold each preset's differences from the defaults and
// check every text against the writer and against its file byte for byte.
namespace qel7d::factory {

constexpr std::array<ondrel_model::preset::FactoryPreset, 15> FACTORY{{
#include "qel7d/factory/factory_rows.inc"
}};

}  // namespace qel7d::factory
