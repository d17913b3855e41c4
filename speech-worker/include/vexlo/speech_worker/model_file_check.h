#pragma once
// The walk over a ggml whisper model file that runs before whisper.cpp sees
// it. The library trusts the file: it divides by the head counts, sizes its
// buffers from the hyper-parameters, writes up to four tensor dimensions into
// a fixed array, and asserts on an unknown weight type. A corrupt or hostile
// file must get an error reply, never a signal, so every field the library
// divides, allocates or indexes by is checked here: in range, consistent with
// the others, and consistent with the file's size.

#include <cstdint>
#include <istream>

namespace vexlo::speech_worker {

// True when the whole file (magic, hyper-parameters, mel filters, vocabulary
// and every tensor record up to the exact end) has the layout the library
// reads safely. `in` is positioned at byte 0; `size` is the file's size.
bool whisper_model_layout_is_sound(std::istream& in, std::uint64_t size);

}  // namespace vexlo::speech_worker
