// The conversion run from the banner to the completion message.
#pragma once

// Starts the support layers in their order.
void StartConverter();
// The run; every end goes through dos::Terminate with its exit code.
[[noreturn]] void ConversionRun();
