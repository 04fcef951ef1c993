// The conversion run from the banner to the completion message.
#pragma once

namespace convert {

// Starts the support layers in their order up to the console layer; the
// run starts the table engine on its own work areas, then the clock.
void StartConverter();
// The run; every end goes through dos::Terminate with its exit code.
[[noreturn]] void ConversionRun();

}  // namespace convert
