# What the production code may write outside a call, as data: each
# module's (a .cpp and its header) one named state object, and the
# constants built once at start (a table worked out, a setting read from
# the environment, the host's own calls) that nothing changes after. The
# build compares every writable object of the compiled code with this list
# (check_state.cmake), so a loose global, a second state object in a module
# or a stale entry stops it. Names are as the compiler gives them
# (objdump -t -C): a function's static as Function()::name.
#
# SUITE_MODULE_STATE: pairs of module and its state object; one per module.
# SUITE_MODULE_CONSTANTS: pairs of module and a constant built at start.

set(SUITE_MODULE_STATE
  platform/host/host.cpp "platform::host::HostTable()::state"
  platform/int53/int53_client.cpp "int53::(anonymous namespace)::client"
  platform/dos/dos_exec.cpp "dos::(anonymous namespace)::child_handover"
  platform/dos/dos_exit.cpp "dos::(anonymous namespace)::exiting"
  platform/dos/dos_files.cpp "dos::(anonymous namespace)::Files()::state"
  platform/dos/dos_image.cpp "dos::image::(anonymous namespace)::State()::images"
  platform/dos/dos_listing.cpp "dos::detail::(anonymous namespace)::Kept()::listings"
  platform/dos/dos_names.cpp "dos::(anonymous namespace)::Stored()::state"
  platform/dos/dos_system.cpp "dos::(anonymous namespace)::system_state"
  platform/dos/dos_tree.cpp "dos::tree::(anonymous namespace)::Openat2()::state"
  platform/screen/bios_data.cpp "bios::Data()::area"
  platform/screen/crt.cpp "crt::(anonymous namespace)::state"
  platform/screen/keys.cpp "platform::keys::(anonymous namespace)::plain"
  platform/screen/screen_encoder.cpp "terminal::(anonymous namespace)::Collection()::collection"
  platform/screen/terminal.cpp "terminal::(anonymous namespace)::State()::state"
  platform/screen/text_page.cpp "text_page::(anonymous namespace)::Page()::page"
  support/command_line.cpp "support::(anonymous namespace)::output_watch"
  support/country.cpp "support::Country()::settings"
  support/errors.cpp "support::Errors()::state"
  dbase/commands.cpp "dbase::(anonymous namespace)::Commands()::state"
  dbase/engine_signal.cpp "dbase::(anonymous namespace)::signalling"
  console/console_state.cpp "console::State()::state"
  console/screen.cpp "console::Settings()::settings"
  convert/chunk_workers.cpp "convert::RunChunkWorkers()::workers"
  convert/periods.cpp "convert::Periods()::table"
  convert/run.cpp "convert::(anonymous namespace)::Copies()::state"
  convert/work_files.cpp "convert::(anonymous namespace)::WorkFiles()::state"
  unzip/entry_data.cpp "unzip::(anonymous namespace)::ThePieces()::pieces"
  unzip/extract.cpp "unzip::(anonymous namespace)::Extraction()::state"
  runtime/daemon.cpp "runtime::(anonymous namespace)::server"
  runtime/program_place.cpp "runtime::(anonymous namespace)::own"
  runtime/service_log.cpp "runtime::service_log::(anonymous namespace)::log"
  runtime/serving.cpp "runtime::(anonymous namespace)::serving"
  stewcheck/program.cpp "stewcheck::Listing()::listing"
)

set(SUITE_MODULE_CONSTANTS
  platform/host/host.cpp "platform::host::RealHost()::real"
  platform/int53/int53_wire.cpp "int53::wire::LookBeforeWaiting()::others"
  platform/screen/bios_video.cpp "bios::VideoMode()::mode"
  platform/screen/codeset.cpp "codeset::CharacterText(unsigned char, codeset::Codeset)::ascii"
  platform/screen/cp437.cpp "cp437::(anonymous namespace)::Utf8Table()::table"
  platform/screen/terminal_libraries.cpp "terminal::libraries::LoadTermkey()::calls"
  platform/screen/terminal_libraries.cpp "terminal::libraries::LoadTerminfo()::calls"
  convert/run.cpp "convert::(anonymous namespace)::kRule"
  unzip/archive_library.cpp "unzip::LoadArchiveLibrary()::calls"
  unzip/zlib_library.cpp "unzip::LoadZlibLibrary()::calls"
  unzip/entry_names.cpp "unzip::(anonymous namespace)::Terminal()::kTerminal"
  unzip/extract.cpp "unzip::(anonymous namespace)::WorkName(int)::kOwnNumber"
  unzip/main.cpp "(anonymous namespace)::kProgram"
)
