// Inside the platform: the signals that end a run remove its temporary
// files first. Their handlers are set once the first temporary file exists,
// so until then (and in a host that took the signals for itself, as the
// fuzzer does) every signal keeps the disposition the process started with.
#pragma once

namespace ending {

// Gives every signal whose default action ends the process, and that still
// has that action, the handler that removes the temporary files and then
// ends the process by the same signal. Once per process; later calls do
// nothing.
void arm();

}  // namespace ending
