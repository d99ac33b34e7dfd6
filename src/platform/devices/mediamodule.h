#pragma once
// The devices that need Qt Multimedia or GStreamer live in a module of their own,
// libtavuri_media.so, loaded when a program first plays or records: linked in, the two and
// the sixty libraries they bring cost every start several milliseconds before main. The
// devices' methods are virtual, so a program calls them without linking either library.
// The module is looked for beside the program, then in the run folder of the build that
// made the program.
#include "audiorecorder.h"
#include "gstclip.h"
#include "pcmoutput.h"

#include <functional>
#include <memory>
#include <thread>

namespace mediamodule {

// Qt Multimedia's FFmpeg backend crashes here: Qt stays on its GStreamer backend for the
// sound devices it gives us. Set on the GUI thread before the first multimedia object and
// before the module is loaded on another thread (the environment is no place for races).
void ChooseBackend();

// Loads the module on a thread of its own, so that the GUI thread does not wait for it,
// then calls loaded on that thread (also when it failed: the first device made reports
// the failure). The thread is joined as the returned object goes. Call on the GUI thread.
std::jthread LoadAhead(std::function<void()> loaded);

// Each throws EMCIDeviceError with a clear text when the module cannot be loaded.
std::unique_ptr<TPcmOutput> NewPcmOutput();
std::unique_ptr<TGstClip> NewClip();
std::unique_ptr<TAudioRecorder> NewRecorder();

// The module's entry points, by these names.
extern "C" {
using NewPcmOutputFn = TPcmOutput *();
using NewClipFn = TGstClip *();
using NewRecorderFn = TAudioRecorder *();
}
constexpr const char *FileName = "libtavuri_media.so";
constexpr const char *NewPcmOutputName = "tavuri_media_new_pcm_output";
constexpr const char *NewClipName = "tavuri_media_new_clip";
constexpr const char *NewRecorderName = "tavuri_media_new_recorder";

} // namespace mediamodule
