#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ondrel/messages.h"
#include "ondrel/presets/store_job.h"

// A long preset change under way (a folder delete or its question, a folder renamed preset by
// preset, a library import or export): its job, stepped on the editor's timer (or on the store
// thread, the timer's steps then only looking whether it ended), what the notice line says
// meanwhile, and what it does with its outcome once it ends. Editor thread only.
namespace ondrel::editor {

class PresetSession;
class Sound;

struct PresetWork {
    std::string_view form;              // "Deleting “{}”: {} of {}", or a form without the folder
    std::optional<std::string> folder;  // the folder it changes, as the form names it
    std::function<bool(presets::Budget)> step;
    std::function<presets::Progress()> progress;
    std::function<void()> cancel;
    std::function<void(PresetSession&, Sound&)> end;  // once, after the last step
    // Run on the store thread: a step only looks whether it ended there, and a stop is not waited for.
    bool elsewhere = false;

    // What the notice line shows: "Deleting “Pads”: 4,000 of 20,000"; "Deleting “Pads”…" while it
    // cannot yet tell how much there is (the folder is still being read).
    std::string notice() const {
        const auto [done, total] = progress();
        if (total == 0) {
            const std::string_view doing = form.substr(0, form.rfind(": {}"));
            return (folder ? messages::fill(doing, *folder) : std::string(doing)) + "…";
        }
        if (!folder) return messages::fill(form, presets::thousands(done), presets::thousands(total));
        return messages::fill(form, *folder, presets::thousands(done), presets::thousands(total));
    }

    // A job's work: `end(outcome, session, sound)` once it ends. `keep` lives as long as the job
    // (the store handle a job refers to).
    template <class T, class End>
    static PresetWork of(presets::BoxedJob<T> job, std::string_view form, std::optional<std::string> folder, End end,
                         std::shared_ptr<void> keep = {}) {
        return of(std::shared_ptr<presets::Job<T>>(std::move(job)), form, std::move(folder), std::move(end),
                  std::move(keep));
    }
    template <class T, class End>
    static PresetWork of(std::shared_ptr<presets::Job<T>> job, std::string_view form, std::optional<std::string> folder,
                         End end, std::shared_ptr<void> keep = {}) {
        struct Held {
            std::shared_ptr<void> keep;  // outlives the job: declared first
            std::shared_ptr<presets::Job<T>> job;
        };
        const bool elsewhere = job->elsewhere();
        auto held = std::make_shared<Held>(Held{std::move(keep), std::move(job)});
        return {form,
                std::move(folder),
                [held](presets::Budget budget) { return held->job->step(budget); },
                [held] { return held->job->progress(); },
                [held] { held->job->cancel(); },
                [held, end = std::move(end)](PresetSession& session, Sound& sound) {
                    end(std::move(held->job->result()), session, sound);
                },
                elsewhere};
    }
};

// Steps a job once within the editor's budget: its outcome when that ended it, so that a quick
// change (most are) ends within the call that asked for it.
template <class T>
std::optional<T> done_now(presets::Job<T>& job, presets::Budget budget) {
    if (!job.step(budget)) return std::nullopt;
    return std::move(job.result());
}

}  // namespace ondrel::editor
