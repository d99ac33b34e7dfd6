// The module's entry points; see mediamodule.h.
#include "mediamodule.h"

extern "C" {
// Default visibility keeps these names findable by dlsym; the caller owns the parentless object
// that each one returns.
__attribute__((visibility("default"))) TPcmOutput *tavuri_media_new_pcm_output() { return new TPcmOutput; }
__attribute__((visibility("default"))) TGstClip *tavuri_media_new_clip() { return new TGstClip; }
__attribute__((visibility("default"))) TAudioRecorder *tavuri_media_new_recorder() { return new TAudioRecorder; }
}
