#pragma once
#include <string>
#include <vector>

// Where user presets live. The editor's browser works through this interface; the shell only
// creates a store and hands it on. Main thread.
namespace ondrel::presets {

struct Folder {
    std::string name;                  // empty for the root
    std::vector<std::string> presets;  // preset names
};

class PresetStore {
public:
    virtual ~PresetStore() = default;
    // Every folder, the root first.
    virtual std::vector<Folder> tree() const = 0;
};

// A store in memory: used when no user data folder can be found, and by tests.
class MemoryStore final : public PresetStore {
public:
    std::vector<Folder> tree() const override { return folders_; }

private:
    std::vector<Folder> folders_{Folder{}};
};

}  // namespace ondrel::presets
